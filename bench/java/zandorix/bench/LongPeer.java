package zandorix.bench;

import java.io.FileWriter;
import java.io.InputStream;
import java.io.Reader;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;

/**
 * The plain JDBC peer of the long-value benchmark, in a Java process of its
 * own: a row of a bytea and a text value of the same size, written as
 * streams and read back as streams in pieces, as a Java application does it.
 *   java zandorix.bench.LongPeer insert|read URL USER PASSWORD TABLE BYTES PIECE
 * prints "seconds=S", "peak_kb=K" (the resident size's peak above the
 * connected process) and "ok=1" when every byte read back was the one
 * written. The values are the same functions of the offset the ODBC peers
 * write (LongValues in bench_longdata.cpp).
 */
public final class LongPeer {
    private LongPeer() {
    }

    static int byteAt(long i) {
        return (int) ((i * 131 + (i >> 11)) & 0xFF);
    }

    static char charAt(long i) {
        return (char) ('a' + (i * 7 + i / 1000) % 26);
    }

    static long statusKb(String field) throws Exception {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith(field)) return Long.parseLong(line.substring(field.length()).trim().split("\\s+")[0]);
        }
        return 0;
    }

    // Forgets the peak resident size so far (VmHWM starts again from VmRSS).
    static void resetPeak() throws Exception {
        try (FileWriter w = new FileWriter("/proc/self/clear_refs")) {
            w.write("5");
        }
    }

    static final class Bytes extends InputStream {
        private final long size;
        private long at;

        Bytes(long size) {
            this.size = size;
        }

        @Override
        public int read() {
            return at < size ? byteAt(at++) : -1;
        }

        @Override
        public int read(byte[] b, int off, int len) {
            if (at >= size) return -1;
            final int n = (int) Math.min(len, size - at);
            for (int k = 0; k < n; k++) b[off + k] = (byte) byteAt(at++);
            return n;
        }
    }

    static final class Text extends Reader {
        private final long size;
        private long at;

        Text(long size) {
            this.size = size;
        }

        @Override
        public int read(char[] c, int off, int len) {
            if (at >= size) return -1;
            final int n = (int) Math.min(len, size - at);
            for (int k = 0; k < n; k++) c[off + k] = charAt(at++);
            return n;
        }

        @Override
        public void close() {
        }
    }

    public static void main(String[] args) throws Exception {
        final String what = args[0];
        final String table = args[4];
        final int size = Integer.parseInt(args[5]);
        final int piece = Integer.parseInt(args[6]);
        boolean ok = true;
        try (Connection c = DriverManager.getConnection(args[1], args[2], args[3])) {
            final long base = statusKb("VmRSS:");
            resetPeak();
            final long t0 = System.nanoTime();
            if (what.equals("insert")) {
                try (PreparedStatement d = c.prepareStatement("DELETE FROM " + table)) {
                    d.execute();
                }
                try (PreparedStatement ps = c.prepareStatement("INSERT INTO " + table + " VALUES (1, ?, ?)")) {
                    ps.setBinaryStream(1, new Bytes(size), size);
                    ps.setCharacterStream(2, new Text(size), size);
                    ps.execute();
                }
            } else {
                try (PreparedStatement ps = c.prepareStatement("SELECT b, t FROM " + table + " WHERE id = 1");
                     ResultSet rs = ps.executeQuery()) {
                    ok = rs.next();
                    long at = 0;
                    final byte[] b = new byte[piece];
                    try (InputStream in = rs.getBinaryStream(1)) {
                        for (int n; (n = in.read(b)) > 0;) {
                            for (int k = 0; k < n; k++) ok &= (b[k] & 0xFF) == byteAt(at++);
                        }
                    }
                    ok &= at == size;
                    at = 0;
                    final char[] t = new char[piece];
                    try (Reader in = rs.getCharacterStream(2)) {
                        for (int n; (n = in.read(t)) > 0;) {
                            for (int k = 0; k < n; k++) ok &= t[k] == charAt(at++);
                        }
                    }
                    ok &= at == size;
                }
            }
            final double seconds = (System.nanoTime() - t0) / 1e9;
            System.out.println("seconds=" + seconds);
            System.out.println("peak_kb=" + (statusKb("VmHWM:") - base));
        }
        System.out.println("ok=" + (ok ? 1 : 0));
    }
}
