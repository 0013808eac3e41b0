package zandorix.bench;

import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.Timestamp;

/** The plain JDBC loop the agent's fetch is measured against. */
public final class PlainFetch {
    private PlainFetch() {
    }

    /** Reads every row of sql (int, bigint, varchar, timestamp); returns the nanoseconds taken. */
    public static long loop(Connection c, String sql) throws Exception {
        long t0 = System.nanoTime();
        long sum = 0;
        try (PreparedStatement ps = c.prepareStatement(sql); ResultSet rs = ps.executeQuery()) {
            while (rs.next()) {
                sum += rs.getInt(1);
                sum += rs.getLong(2);
                String v = rs.getString(3);
                sum += v == null ? 0 : v.length();
                Timestamp ts = rs.getTimestamp(4);
                sum += ts == null ? 0 : ts.getNanos();
            }
        }
        long t = System.nanoTime() - t0;
        if (sum == 42) System.out.print("");
        return t;
    }
}
