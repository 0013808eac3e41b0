package zandorix.test;

import java.io.PrintWriter;
import java.sql.SQLException;
import java.sql.SQLFeatureNotSupportedException;
import java.util.logging.Logger;
import javax.sql.XAConnection;
import javax.sql.XADataSource;

/** An XA data source that hands out a scripted XA connection. */
public class BeanXADataSource implements XADataSource {
    /** The XA connection the next getXAConnection hands out (once). */
    public static Object nextXAConnection;

    public void setServerName(String v) {
    }

    public XAConnection getXAConnection() throws SQLException {
        return getXAConnection(null, null);
    }

    public XAConnection getXAConnection(String user, String password) throws SQLException {
        Object c = nextXAConnection;
        nextXAConnection = null;
        if (c == null) {
            throw new SQLException("no XA connection scripted", "08001", 0);
        }
        return (XAConnection) c;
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
}
