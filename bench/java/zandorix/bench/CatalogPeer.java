package zandorix.bench;

import java.sql.Connection;
import java.sql.DatabaseMetaData;
import java.sql.DriverManager;
import java.sql.ResultSet;

/**
 * The plain JDBC peer of the catalog benchmark, in a Java process of its own:
 *   java zandorix.bench.CatalogPeer URL USER PASSWORD SCHEMA PREFIX TABLES ROUNDS
 * asks DatabaseMetaData for the columns (getColumns) and the primary key
 * (getPrimaryKeys) of each of the TABLES tables PREFIX0001 ... of SCHEMA, and for
 * the columns of all of them at once, reading every row; prints
 * "columns seconds=S", "keys seconds=S" and "all seconds=S" per round.
 */
public final class CatalogPeer {
    private CatalogPeer() {
    }

    private static long sink;

    private static long readAll(ResultSet rs) throws Exception {
        long n = 0;
        try (ResultSet r = rs) {
            while (r.next()) n += r.getString(4).length();
        }
        return n;
    }

    public static void main(String[] args) throws Exception {
        final String schema = args[3];
        final String prefix = args[4];
        final int tables = Integer.parseInt(args[5]);
        final int rounds = Integer.parseInt(args[6]);
        try (Connection c = DriverManager.getConnection(args[0], args[1], args[2])) {
            DatabaseMetaData md = c.getMetaData();
            for (int r = 0; r < rounds; r++) {
                long t0 = System.nanoTime();
                for (int t = 1; t <= tables; t++) sink += readAll(md.getColumns(null, schema, table(prefix, t), "%"));
                System.out.println("columns seconds=" + (System.nanoTime() - t0) / 1e9);
                t0 = System.nanoTime();
                for (int t = 1; t <= tables; t++) sink += readAll(md.getPrimaryKeys(null, schema, table(prefix, t)));
                System.out.println("keys seconds=" + (System.nanoTime() - t0) / 1e9);
                t0 = System.nanoTime();
                sink += readAll(md.getColumns(null, schema, "%", "%"));
                System.out.println("all seconds=" + (System.nanoTime() - t0) / 1e9);
            }
        }
        if (sink == 42) System.out.print("");
    }

    static String table(String prefix, int t) {
        return String.format("%s%04d", prefix, t);
    }
}
