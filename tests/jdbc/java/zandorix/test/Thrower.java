package zandorix.test;

import java.sql.SQLException;
import java.sql.SQLWarning;
import javax.transaction.xa.XAException;

/** Throws one kind of exception per call, for the error reporting tests. */
public class Thrower {
    public static Throwable make(int kind) {
        switch (kind) {
        case 0: return new SQLException("Violation of PRIMARY KEY constraint", "23000", 2627);
        case 1: return new SQLException("no state", null, 7);
        case 2: return new SQLException("generic", "HY000", 1);
        case 3: return new SQLException("link down", "08S01", 0);
        case 4: return new SQLException("no access", "42000", 229);
        case 5: return new SQLWarning("just a warning", "01000", 5);
        case 6: return new IllegalStateException("not SQL");
        case 7: {
            StringBuilder b = new StringBuilder();
            for (int i = 0; i < 3000; i++) {
                b.append((char) ('a' + i % 26));
            }
            return new SQLException(b.toString(), "S1000", 3);
        }
        case 8: return new SQLException("tab\there\nline caf\u00e9 \u00fcber", "22001", 8);
        case 9: return new XAException(XAException.XAER_NOTA);
        case 10: return new SQLException("short state", "HY", 10);
        case 11: return new SQLException(null, "40001", 11);
        case 12: return new SQLException("I/O error", "08006", 0);
        case 13: return new SQLException("refused", "08001", 0);
        case 14: return new java.sql.SQLNonTransientConnectionException("already closed", "90121", 90121);
        case 15: return new SQLException("state of a success", "00000", 15);
        // Causes: one the message does not give, one whose message it gives,
        // one it gives whole, a chain that loops, a long one.
        case 16: return new SQLException("The connection attempt failed.", "08001",
                new java.net.SocketTimeoutException("Read timed out"));
        case 17: return new SQLException("Network error IOException: Connection refused", "08S01",
                new java.net.ConnectException("Connection refused"));
        case 18: return new RuntimeException(new java.io.IOException("disk full"));
        case 19: {
            Exception a = new SQLException("outer", "HY000", 19);
            Exception b = new IllegalStateException("inner");
            a.initCause(b);
            b.initCause(a);
            return a;
        }
        case 20: {
            StringBuilder b = new StringBuilder();
            for (int i = 0; i < 3000; i++) {
                b.append('\u00e9');
            }
            return new SQLException("failed", "HY000", 20, new RuntimeException(b.toString(),
                    new java.io.IOException("deepest")));
        }
        default: return new RuntimeException("kind " + kind);
        }
    }

    /** The options the VM was started with, in order. */
    public static String vmArguments() {
        return java.lang.management.ManagementFactory.getRuntimeMXBean().getInputArguments().toString();
    }

    public void raise(int kind) throws Throwable {
        throw make(kind);
    }
}
