package zandorix.e2e;

import java.lang.reflect.Method;
import java.sql.Connection;
import java.sql.SQLException;

/**
 * A data source whose connects wait at the gate of their URL, whatever login
 * timeout they were given, until the test opens it; then they connect to
 * the database of that URL. It counts the connections it handed out that
 * were closed.
 */
public class GateDataSource extends StandInDataSource {
    private static final Object gate = new Object();
    private static final java.util.Set<String> open = new java.util.HashSet<String>();
    private static int closed;

    public static void openGate(String url) {
        synchronized (gate) {
            open.add(url);
            gate.notifyAll();
        }
    }

    public static int closedCount() {
        synchronized (gate) {
            return closed;
        }
    }

    public Connection getConnection(String user, String password) throws SQLException {
        synchronized (gate) {
            while (!open.contains(url)) {
                try {
                    gate.wait();
                } catch (InterruptedException e) {
                    throw new SQLException("interrupted");
                }
            }
        }
        return super.getConnection(user, password);
    }

    protected SQLException refusal(Method m) {
        if (m.getName().equals("close")) {
            synchronized (gate) {
                closed++;
            }
        }
        return null;
    }
}
