package zandorix.e2e;

import java.lang.reflect.InvocationHandler;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.SQLException;
import java.sql.SQLFeatureNotSupportedException;

/**
 * Connections to a real database whose transactions take no savepoint, as
 * many drivers refuse them inside distributed transactions: setSavepoint
 * fails, everything else goes to the database's own connection.
 */
public class NoSavepointDataSource extends StandInDataSource {
    public Connection getConnection(String user, String password) throws SQLException {
        final Connection real = DriverManager.getConnection(url, user, password);
        InvocationHandler h = new InvocationHandler() {
            public Object invoke(Object proxy, Method m, Object[] args) throws Throwable {
                if (m.getName().equals("setSavepoint")) {
                    throw new SQLFeatureNotSupportedException("Savepoints are not available in this transaction",
                                                              "0A000");
                }
                try {
                    return m.invoke(real, args);
                } catch (InvocationTargetException e) {
                    throw e.getCause();
                }
            }
        };
        return (Connection) Proxy.newProxyInstance(NoSavepointDataSource.class.getClassLoader(),
                                                   new Class<?>[] {Connection.class}, h);
    }
}
