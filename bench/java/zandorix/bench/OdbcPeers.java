package zandorix.bench;

import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.Statement;
import java.sql.Timestamp;
import java.time.LocalDateTime;

/**
 * The plain JDBC loops the ODBC-level benchmark runs beside the drivers, each
 * in a Java process of its own:
 *   java zandorix.bench.OdbcPeers fetch URL USER PASSWORD SQL FETCHSIZE ROUNDS
 *   java zandorix.bench.OdbcPeers first URL USER PASSWORD SQL FETCHSIZE ROUNDS
 *   java zandorix.bench.OdbcPeers insert URL USER PASSWORD TABLE ROWS BATCH ROUNDS
 *   java zandorix.bench.OdbcPeers short URL USER PASSWORD FORM RUNS KEYS ROUNDS [SETUP]
 * print one line "seconds=S" per round ("first": the time to the first row). The first rounds warm the loop up
 * until the JIT has compiled it; the caller takes the best of the later ones.
 *   java zandorix.bench.OdbcPeers read URL USER PASSWORD COUNTSPORT ONLY (NAME SQL ROUNDS FETCHSIZE)...
 * reads each result whole (see readOnce), autocommit on and then inside a transaction, printing
 * "NAME/on/jdbc seconds=S" (and "NAME/off/jdbc ...") per round, and for the last round of each, when COUNTSPORT
 * is not 0, "... trips=N" and "... bytes=B" as the proxy counted them; ONLY, when not empty, runs only the cases
 * whose names hold it.
 */
public final class OdbcPeers {
    private OdbcPeers() {
    }

    private static long sink;

    /**
     * Reads every row of sql once with the getters the ODBC driver's block
     * reader uses (getInt, getLong, getString, getObject as LocalDateTime),
     * streamed by the fetch size inside a transaction; the nanoseconds taken.
     */
    static long fetchOnce(Connection c, String sql, int fetchSize) throws Exception {
        long t0 = System.nanoTime();
        long sum = 0;
        try (PreparedStatement ps = c.prepareStatement(sql)) {
            ps.setFetchSize(fetchSize);
            try (ResultSet rs = ps.executeQuery()) {
                while (rs.next()) sum += row(rs);
            }
        }
        c.commit();
        long t = System.nanoTime() - t0;
        sink += sum;
        return t;
    }

    /**
     * Executes sql streamed by the fetch size inside a transaction and reads
     * its first row; the nanoseconds until that row, the rest not read.
     */
    static long firstOnce(Connection c, String sql, int fetchSize) throws Exception {
        long t;
        long sum = 0;
        long t0 = System.nanoTime();
        try (PreparedStatement ps = c.prepareStatement(sql)) {
            ps.setFetchSize(fetchSize);
            try (ResultSet rs = ps.executeQuery()) {
                if (rs.next()) sum += rs.getInt(1);
                t = System.nanoTime() - t0;
            }
        }
        c.commit();
        sink += sum;
        return t;
    }

    // One row's values, kept apart so that the JIT compiles it on its own.
    private static long row(ResultSet rs) throws Exception {
        long sum = rs.getInt(1);
        sum += rs.getLong(2);
        String v = rs.getString(3);
        sum += v == null ? 0 : v.length();
        LocalDateTime ts = rs.getObject(4, LocalDateTime.class);
        sum += ts == null ? 0 : ts.getSecond();
        return sum;
    }

    /** Inserts rows (integer, bigint, varchar, timestamp) in batches, autocommit on; the nanoseconds. */
    static long insertOnce(Connection c, String table, int rows, int batch) throws Exception {
        try (PreparedStatement t = c.prepareStatement("TRUNCATE " + table)) {
            t.execute();
        }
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

    /**
     * Runs one short statement anew `runs` times, as the ODBC benchmark's
     * forms do (see shortForm in bench_odbc.cpp): "select" and "select-tx" a
     * PreparedStatement made anew per statement with the key set, in
     * autocommit mode or inside one transaction; "pyodbc" one
     * PreparedStatement executed again with each key, as pyodbc's cursor
     * executes its text; "literal" and "literal-tx"
     * one Statement with the key in the text; "insert" and "update" (and
     * "insert-tx", "update-tx" inside one transaction) a PreparedStatement
     * made anew per statement. A form ending "+timeout" gives each
     * statement a query timeout of 30 seconds. The nanoseconds taken.
     */
    static long shortOnce(Connection c, String form, int runs, int keys, int round) throws Exception {
        final boolean tx = form.endsWith("-tx");
        final int timeout = form.endsWith("+timeout") ? 30 : 0;
        if (tx) c.setAutoCommit(false);
        final String select = "SELECT i, bi, v, ts FROM zb_fetch WHERE i = ";
        long sum = 0;
        long t0 = System.nanoTime();
        try (Statement st = c.createStatement();
             PreparedStatement again = c.prepareStatement(select + "?")) {
            st.setQueryTimeout(timeout);
            again.setQueryTimeout(timeout);
            for (int k = 0; k < runs; k++) {
                final int key = 1 + k * 7919 % keys;
                if (form.startsWith("pyodbc")) {
                    again.setInt(1, key);
                    try (ResultSet rs = again.executeQuery()) {
                        if (rs.next()) sum += row(rs);
                    }
                } else if (form.startsWith("literal")) {
                    try (ResultSet rs = st.executeQuery(select + key)) {
                        if (rs.next()) sum += row(rs);
                    }
                } else if (form.startsWith("select")) {
                    try (PreparedStatement ps = c.prepareStatement(select + "?")) {
                        ps.setQueryTimeout(timeout);
                        ps.setInt(1, key);
                        try (ResultSet rs = ps.executeQuery()) {
                            if (rs.next()) sum += row(rs);
                        }
                    }
                } else if (form.startsWith("insert")) {
                    try (PreparedStatement ps = c.prepareStatement("INSERT INTO zb_short_insert VALUES (?, ?, ?, ?)")) {
                        final int i = round * runs + k;
                        ps.setInt(1, i);
                        ps.setLong(2, i * 1000003L);
                        ps.setString(3, "row " + i);
                        ps.setTimestamp(4, new Timestamp(1577836800000L + i * 1000L));
                        sum += ps.executeUpdate();
                    }
                } else {
                    try (PreparedStatement ps = c.prepareStatement("UPDATE zb_fetch SET bi = ? WHERE i = ?")) {
                        ps.setQueryTimeout(timeout);
                        ps.setLong(1, key * 1000003L + round);
                        ps.setInt(2, key);
                        sum += ps.executeUpdate();
                    }
                }
            }
        }
        if (tx) {
            c.commit();
            c.setAutoCommit(true);
        }
        long t = System.nanoTime() - t0;
        sink += sum;
        return t;
    }

    /**
     * Reads a result to its end as a careful user would: with autocommit on,
     * as the JDBC driver reads a result there (whole at the execute); inside
     * a transaction, with the fetch size given (about 4 MB of its rows), then
     * commits. Each column by the getter of its type; the nanoseconds taken.
     */
    static long readOnce(Connection c, String sql, int fetchSize) throws Exception {
        final boolean tx = !c.getAutoCommit();
        long sum = 0;
        long t0 = System.nanoTime();
        try (Statement st = c.createStatement()) {
            if (tx) st.setFetchSize(fetchSize);
            try (ResultSet rs = st.executeQuery(sql)) {
                final int n = rs.getMetaData().getColumnCount();
                final boolean[] text = new boolean[n];
                for (int k = 0; k < n; k++) text[k] = rs.getMetaData().getColumnType(k + 1) == java.sql.Types.VARCHAR;
                while (rs.next()) {
                    for (int k = 0; k < n; k++) {
                        if (text[k]) {
                            String v = rs.getString(k + 1);
                            sum += v == null ? 0 : v.length();
                        } else {
                            sum += rs.getInt(k + 1);
                        }
                    }
                }
            }
        }
        if (tx) c.commit();
        long t = System.nanoTime() - t0;
        sink += sum;
        return t;
    }

    /** The round trips and bytes the proxy counted so far, asked at its counting port. */
    private static long[] proxyCounts(int port) throws Exception {
        try (java.net.Socket s = new java.net.Socket("127.0.0.1", port)) {
            java.io.BufferedReader in = new java.io.BufferedReader(
                    new java.io.InputStreamReader(s.getInputStream(), "US-ASCII"));
            String[] w = in.readLine().trim().split(" ");
            return new long[] {Long.parseLong(w[0]), Long.parseLong(w[1])};
        }
    }

    private static void read(Connection c, String[] args) throws Exception {
        final int countsPort = Integer.parseInt(args[4]);
        final String only = args[5];
        for (String mode : new String[] {"on", "off"}) {
            c.setAutoCommit(mode.equals("on"));
            for (int i = 6; i + 3 < args.length; i += 4) {
                final String name = args[i] + "/" + mode + "/jdbc";
                if (!only.isEmpty() && !name.contains(only)) continue;
                final int rounds = Integer.parseInt(args[i + 2]);
                for (int r = 0; r < rounds; r++) {
                    final boolean counted = countsPort > 0 && r == rounds - 1;
                    final long[] before = counted ? proxyCounts(countsPort) : null;
                    final long ns = readOnce(c, args[i + 1], Integer.parseInt(args[i + 3]));
                    System.out.println(name + " seconds=" + ns / 1e9);
                    if (counted) {
                        final long[] after = proxyCounts(countsPort);
                        System.out.println(name + " trips=" + (after[0] - before[0]));
                        System.out.println(name + " bytes=" + (after[1] - before[1]));
                    }
                }
            }
        }
    }

    /** The process's CPU time in nanoseconds (every thread's), or 0 where the VM does not tell it. */
    private static long processCpu(java.lang.management.OperatingSystemMXBean os) {
        return os instanceof com.sun.management.OperatingSystemMXBean
                ? ((com.sun.management.OperatingSystemMXBean) os).getProcessCpuTime() : 0;
    }

    public static void main(String[] args) throws Exception {
        try (Connection c = DriverManager.getConnection(args[1], args[2], args[3])) {
            if (args[0].equals("read")) {
                read(c, args);
            } else if (args[0].equals("short")) {
                int runs = Integer.parseInt(args[5]);
                int keys = Integer.parseInt(args[6]);
                int rounds = Integer.parseInt(args[7]);
                if (args.length > 8) {
                    try (Statement st = c.createStatement()) {
                        for (String sql : args[8].split(";")) st.execute(sql);
                    }
                }
                for (int i = 0; i < rounds; i++) {
                    System.out.println("seconds=" + shortOnce(c, args[4], runs, keys, i) / 1e9);
                }
            } else if (args[0].equals("first")) {
                c.setAutoCommit(false);
                int fetchSize = Integer.parseInt(args[5]);
                int rounds = Integer.parseInt(args[6]);
                for (int i = 0; i < rounds; i++) {
                    System.out.println("seconds=" + firstOnce(c, args[4], fetchSize) / 1e9);
                }
            } else if (args[0].equals("fetch")) {
                c.setAutoCommit(false);
                int fetchSize = Integer.parseInt(args[5]);
                int rounds = Integer.parseInt(args[6]);
                java.lang.management.OperatingSystemMXBean os =
                        java.lang.management.ManagementFactory.getOperatingSystemMXBean();
                for (int i = 0; i < rounds; i++) {
                    long cpu0 = processCpu(os);
                    System.out.println("seconds=" + fetchOnce(c, args[4], fetchSize) / 1e9);
                    long cpu1 = processCpu(os);
                    System.out.println("cpu=" + (cpu1 - cpu0) / 1e9);
                }
            } else {
                int rows = Integer.parseInt(args[5]);
                int batch = Integer.parseInt(args[6]);
                int rounds = Integer.parseInt(args[7]);
                for (int i = 0; i < rounds; i++) {
                    System.out.println("seconds=" + insertOnce(c, args[4], rows, batch) / 1e9);
                }
            }
        }
        if (sink == 42) System.out.print("");
    }
}
