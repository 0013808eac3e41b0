package zandorix.test;

import java.io.PrintWriter;
import java.sql.Connection;
import java.sql.SQLException;
import java.sql.SQLFeatureNotSupportedException;
import java.util.logging.Logger;
import javax.sql.DataSource;

/** A data source whose setters record what the driver set on it. */
public class BeanDataSource implements DataSource {
    public static String calls = "";
    /** When set, the next getConnection hands out this object (once). */
    public static Object nextConnection;

    public BeanDataSource() {
        calls = "";
    }

    public void setServerName(String v) {
        calls += "ServerName=" + v + ";";
    }

    public void setPortNumber(int v) {
        calls += "PortNumber=" + v + ";";
    }

    public void setFlag(boolean v) {
        calls += "Flag=" + v + ";";
    }

    public void setVerbose() {
        calls += "Verbose;";
    }

    public void setBroken(String v) throws SQLException {
        throw new SQLException("setter refused " + v, "HY024", 4);
    }

    public Connection getConnection() throws SQLException {
        return getConnection(null, null);
    }

    public Connection getConnection(String user, String password) throws SQLException {
        calls += "user=" + user + ";password=" + password + ";";
        if ("wrong".equals(password)) {
            throw new SQLException("Login failed for user '" + user + "'", "28000", 18456);
        }
        if (nextConnection != null) {
            Object c = nextConnection;
            nextConnection = null;
            return (Connection) c;
        }
        try {
            return (Connection) Recorder.proxy("java.sql.Connection", new Recorder());
        } catch (ClassNotFoundException e) {
            throw new SQLException(e);
        }
    }

    public PrintWriter getLogWriter() {
        return null;
    }

    public void setLogWriter(PrintWriter out) {
    }

    public void setLoginTimeout(int seconds) {
    }

    public int getLoginTimeout() {
        return 0;
    }

    public Logger getParentLogger() throws SQLFeatureNotSupportedException {
        throw new SQLFeatureNotSupportedException();
    }

    public <T> T unwrap(Class<T> iface) throws SQLException {
        throw new SQLException("not a wrapper");
    }

    public boolean isWrapperFor(Class<?> iface) {
        return false;
    }
}
