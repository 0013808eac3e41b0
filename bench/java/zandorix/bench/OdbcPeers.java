package zandorix.bench;

import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.Timestamp;

/** The plain JDBC loops the ODBC-level benchmark runs beside the drivers. */
public final class OdbcPeers {
    private OdbcPeers() {
    }

    /** Reads every row of sql on a connection of its own; the nanoseconds of the read. */
    public static long fetch(String url, String user, String password, String sql) throws Exception {
        try (Connection c = DriverManager.getConnection(url, user, password)) {
            return PlainFetch.loop(c, sql);
        }
    }

    /**
     * Inserts rows (integer, bigint, varchar, timestamp) into table in batches of
     * batch rows, with autocommit; the nanoseconds of the inserts.
     */
    public static long insert(String url, String user, String password, String table, int rows, int batch)
            throws Exception {
        try (Connection c = DriverManager.getConnection(url, user, password)) {
            long t0 = System.nanoTime();
            try (PreparedStatement ps = c.prepareStatement("INSERT INTO " + table + " VALUES (?, ?, ?, ?)")) {
                for (int i = 0; i < rows; i++) {
                    ps.setInt(1, i);
                    ps.setLong(2, i * 1000003L);
                    ps.setString(3, "row " + i);
                    ps.setTimestamp(4, new Timestamp(1577836800000L + i * 1000L));
                    ps.addBatch();
                    if ((i + 1) % batch == 0) ps.executeBatch();
                }
                ps.executeBatch();
            }
            return System.nanoTime() - t0;
        }
    }
}
