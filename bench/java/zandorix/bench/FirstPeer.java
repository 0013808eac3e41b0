package zandorix.bench;

import java.math.BigDecimal;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;

/**
 * The plain JDBC side of the first-second and mixed-read benchmarks, a Java
 * process of its own:
 *   java zandorix.bench.FirstPeer first URL USER PASSWORD SQL KEYS RUNS
 * connects, runs SQL with the key 1 bound and reads its row, prints "row" and
 * "first_cpu=" (the process's CPU seconds so far), then runs it RUNS times
 * more with keys 1..KEYS and prints "short_s=" and "peak_kb=";
 *   java zandorix.bench.FirstPeer mixed URL USER PASSWORD SQL FETCHSIZE ROUNDS
 * reads every row of SQL inside a transaction with the getter of each
 * column's type (getInt, getLong, getBigDecimal, getDouble, getString,
 * getDate, getTimestamp, getBoolean), ROUNDS times, printing "seconds=S".
 */
public final class FirstPeer {
    private FirstPeer() {
    }

    private static long sink;

    /** The CPU seconds of this process (all its threads), from /proc. */
    static double cpuSeconds() throws Exception {
        String stat = new String(Files.readAllBytes(Paths.get("/proc/self/stat")));
        String[] f = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
        return (Long.parseLong(f[11]) + Long.parseLong(f[12])) / 100.0;
    }

    /** The java.sql.Types of the result's columns, once per result. */
    static int[] typesOf(ResultSet rs) throws Exception {
        int[] types = new int[rs.getMetaData().getColumnCount()];
        for (int i = 0; i < types.length; i++) types[i] = rs.getMetaData().getColumnType(i + 1);
        return types;
    }

    static long readRow(ResultSet rs, int[] types) throws Exception {
        long sum = 0;
        for (int i = 1; i <= types.length; i++) {
            switch (types[i - 1]) {
            case java.sql.Types.INTEGER: sum += rs.getInt(i); break;
            case java.sql.Types.BIGINT: sum += rs.getLong(i); break;
            case java.sql.Types.NUMERIC: {
                BigDecimal d = rs.getBigDecimal(i);
                sum += d == null ? 0 : d.scale();
                break;
            }
            case java.sql.Types.DOUBLE: sum += (long) rs.getDouble(i); break;
            case java.sql.Types.DATE: {
                java.sql.Date d = rs.getDate(i);
                sum += d == null ? 0 : 1;
                break;
            }
            case java.sql.Types.TIMESTAMP: {
                java.sql.Timestamp t = rs.getTimestamp(i);
                sum += t == null ? 0 : t.getNanos();
                break;
            }
            case java.sql.Types.BIT:
            case java.sql.Types.BOOLEAN: sum += rs.getBoolean(i) ? 1 : 0; break;
            default: {
                String s = rs.getString(i);
                sum += s == null ? 0 : s.length();
            }
            }
        }
        return sum;
    }

    public static void main(String[] args) throws Exception {
        try (Connection c = DriverManager.getConnection(args[1], args[2], args[3])) {
            if (args[0].equals("first")) {
                int keys = Integer.parseInt(args[5]);
                int runs = Integer.parseInt(args[6]);
                try (PreparedStatement ps = c.prepareStatement(args[4])) {
                    ps.setInt(1, 1);
                    try (ResultSet rs = ps.executeQuery()) {
                        rs.next();
                        sink += readRow(rs, typesOf(rs));
                    }
                    System.out.println("row");
                    System.out.println("first_cpu=" + cpuSeconds());
                    System.out.flush();
                    long t0 = System.nanoTime();
                    for (int i = 0; i < runs; i++) {
                        ps.setInt(1, 1 + i % keys);
                        try (ResultSet rs = ps.executeQuery()) {
                            int[] types = typesOf(rs);
                            while (rs.next()) sink += readRow(rs, types);
                        }
                    }
                    System.out.println("short_s=" + (System.nanoTime() - t0) / 1e9);
                }
                for (String line : Files.readAllLines(Paths.get("/proc/self/status")))
                    if (line.startsWith("VmHWM:")) System.out.println("peak_kb=" + line.replaceAll("[^0-9]", ""));
                return;
            }
            c.setAutoCommit(false);
            int fetch = Integer.parseInt(args[5]);
            for (int round = Integer.parseInt(args[6]); round > 0; round--) {
                long t0 = System.nanoTime();
                try (PreparedStatement ps = c.prepareStatement(args[4])) {
                    ps.setFetchSize(fetch);
                    try (ResultSet rs = ps.executeQuery()) {
                        int[] types = typesOf(rs);
                        while (rs.next()) sink += readRow(rs, types);
                    }
                }
                c.commit();
                System.out.println("seconds=" + (System.nanoTime() - t0) / 1e9);
            }
        }
        if (sink == 42) System.out.println("sink");
    }
}
