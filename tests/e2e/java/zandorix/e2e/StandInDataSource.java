package zandorix.e2e;

import java.io.PrintWriter;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.SQLException;
import java.sql.SQLFeatureNotSupportedException;
import java.util.logging.Logger;
import javax.sql.DataSource;

/**
 * Connections to a real database (named by the URL) whose Connection refuses
 * what the subclass says and passes everything else to the database's own.
 */
public abstract class StandInDataSource implements DataSource {
    protected String url;
    private int loginTimeout;

    /**
     * Called before each call on a connection: the exception the call throws,
     * or null to make the call.
     */
    protected SQLException refusal(Method m) {
        return null;
    }

    /**
     * Called before each call on a statement of a connection: the exception
     * the call throws, or null to make the call. Statements are the
     * database's own unless a subclass refuses something of theirs.
     */
    protected SQLException statementRefusal(Method m, Object[] args) {
        return null;
    }

    protected boolean refusesStatementCalls() {
        return false;
    }

    private Object statementOf(final Object real, Class<?> iface) {
        InvocationHandler h = new InvocationHandler() {
            public Object invoke(Object proxy, Method m, Object[] args) throws Throwable {
                SQLException refused = statementRefusal(m, args);
                if (refused != null) {
                    throw refused;
                }
                try {
                    return m.invoke(real, args);
                } catch (InvocationTargetException e) {
                    throw e.getCause();
                }
            }
        };
        return Proxy.newProxyInstance(StandInDataSource.class.getClassLoader(), new Class<?>[] {iface}, h);
    }

    public void setURL(String v) {
        url = v;
    }

    public Connection getConnection() throws SQLException {
        return getConnection(null, null);
    }

    public Connection getConnection(String user, String password) throws SQLException {
        final Connection real = DriverManager.getConnection(url, user, password);
        InvocationHandler h = new InvocationHandler() {
            public Object invoke(Object proxy, Method m, Object[] args) throws Throwable {
                SQLException refused = refusal(m);
                if (refused != null) {
                    throw refused;
                }
                try {
                    Object made = m.invoke(real, args);
                    Class<?> type = m.getReturnType();
                    if (made != null && refusesStatementCalls() && java.sql.Statement.class.isAssignableFrom(type)) {
                        return statementOf(made, type);
                    }
                    return made;
                } catch (InvocationTargetException e) {
                    throw e.getCause();
                }
            }
        };
        return (Connection) Proxy.newProxyInstance(StandInDataSource.class.getClassLoader(),
                                                   new Class<?>[] {Connection.class}, h);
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
