package zandorix.e2e;

import java.io.PrintWriter;
import java.sql.SQLException;
import java.sql.SQLFeatureNotSupportedException;
import java.util.logging.Logger;
import javax.sql.DataSource;

/** What the tests' stand-in data sources share: a URL and the bean's plumbing. */
public abstract class StandInDataSource implements DataSource {
    protected String url;
    private int loginTimeout;

    public void setURL(String v) {
        url = v;
    }

    public java.sql.Connection getConnection() throws SQLException {
        return getConnection(null, null);
    }

    public PrintWriter getLogWriter() {
        return null;
    }

    public void setLogWriter(PrintWriter out) {}

    public void setLoginTimeout(int seconds) {
        loginTimeout = seconds;
    }

    public int getLoginTimeout() {
        return loginTimeout;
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
