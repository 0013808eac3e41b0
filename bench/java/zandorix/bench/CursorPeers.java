package zandorix.bench;

import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.Statement;
import java.util.Random;

/** The scroll work of the cursor benchmark done with a scrollable JDBC result set. */
public final class CursorPeers {
    private CursorPeers() {
    }

    private static long sum;

    /** Reads up to n rows from the current row on (id, v, n columns). */
    private static void rowset(ResultSet rs, int n) throws Exception {
        for (int i = 0; i < n; i++) {
            sum += rs.getInt(1);
            String v = rs.getString(2);
            sum += v == null ? 0 : v.length();
            if (i + 1 < n && !rs.next()) break;
        }
    }

    /**
     * A scroll-insensitive result over sql: the first rowset, the last rowset,
     * then 1000 rowsets at random absolute rows of 1 .. last - rowset; the
     * nanoseconds of each of the three steps.
     */
    public static long[] scroll(String url, String user, String password, String sql, int rowset, long seed)
            throws Exception {
        try (Connection c = DriverManager.getConnection(url, user, password)) {
            c.setAutoCommit(false);
            long t0 = System.nanoTime();
            try (Statement s = c.createStatement(ResultSet.TYPE_SCROLL_INSENSITIVE, ResultSet.CONCUR_READ_ONLY);
                 ResultSet rs = s.executeQuery(sql)) {
                rs.absolute(1);
                rowset(rs, rowset);
                long first = System.nanoTime() - t0;
                t0 = System.nanoTime();
                rs.absolute(-rowset);
                rowset(rs, rowset);
                long last = System.nanoTime() - t0;
                rs.last();
                int rows = rs.getRow();
                Random r = new Random(seed);
                t0 = System.nanoTime();
                for (int i = 0; i < 1000; i++) {
                    rs.absolute(1 + r.nextInt(rows - rowset));
                    rowset(rs, rowset);
                }
                long absolute = System.nanoTime() - t0;
                return new long[] {first, last, absolute};
            }
        }
    }

    /** Opens a result over sql and reads it forward; the nanoseconds of the open and of the read. */
    public static long[] forward(String url, String user, String password, String sql) throws Exception {
        try (Connection c = DriverManager.getConnection(url, user, password)) {
            c.setAutoCommit(false);
            long t0 = System.nanoTime();
            try (Statement s = c.createStatement(ResultSet.TYPE_SCROLL_INSENSITIVE, ResultSet.CONCUR_READ_ONLY);
                 ResultSet rs = s.executeQuery(sql)) {
                long open = System.nanoTime() - t0;
                t0 = System.nanoTime();
                while (rs.next()) rowset(rs, 1);
                return new long[] {open, System.nanoTime() - t0};
            }
        }
    }
}
