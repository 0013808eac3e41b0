package zandorix.test;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.FilterOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PushbackInputStream;
import java.lang.reflect.Proxy;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.sql.Connection;
import java.sql.DatabaseMetaData;
import java.util.ArrayList;
import java.util.List;

import org.postgresql.core.BaseConnection;
import zandorix.support.TripGuards;

/**
 * The guard's install against the insides of PostgreSQL's JDBC driver in
 * each shape it meets, without the driver's jar: a connection whose query
 * executor holds the stream of its socket, as 42.5.5 has it (its output a
 * BufferedOutputStream), as 42.7.4 and later have it (a buffered stream of
 * the driver's own, and GSS encryption), and shapes the guard must refuse
 * (no way to hand the driver a socket, one that fails half way, a
 * GSS-encrypted connection, bytes read ahead of the guard). Installed, the
 * driver's streams are built anew over the guard's and messages pass both
 * ways; refused, the connection is exactly as it was, and the connect is
 * told why. Prints "ok" or what is wrong, a line a shape; exits 1 on any.
 */
public final class GuardShapes {
    // ---- the driver's insides, by the names the guard reaches ----

    /** 42.5.5's stream: an OutputStream field. */
    public static class Stream425 {
        Socket connection;
        InputStream pgInput;
        OutputStream pgOutput;

        Stream425(Socket s) throws IOException {
            connection = s;
            pgInput = new BufferedInputStream(s.getInputStream(), 8192);
            pgOutput = new BufferedOutputStream(s.getOutputStream(), 8192);
        }

        public Socket getSocket() {
            return connection;
        }

        public void changeSocket(Socket s) throws IOException {
            connection = s;
            pgInput = new BufferedInputStream(s.getInputStream(), 8192);
            pgOutput = new BufferedOutputStream(s.getOutputStream(), 8192);
        }
    }

    /** 42.7.4's buffered output, which a field of the stream's names by its own type. */
    public static final class PgBufferedOutputStream extends FilterOutputStream {
        private final byte[] buf = new byte[8192];
        private int count;

        PgBufferedOutputStream(OutputStream out) {
            super(out);
        }

        @Override
        public void write(int b) throws IOException {
            if (count == buf.length) flushBuffer();
            buf[count++] = (byte) b;
        }

        @Override
        public void write(byte[] b, int off, int len) throws IOException {
            for (int i = 0; i < len; i++) write(b[off + i]);
        }

        private void flushBuffer() throws IOException {
            out.write(buf, 0, count);
            count = 0;
        }

        @Override
        public void flush() throws IOException {
            flushBuffer();
            out.flush();
        }
    }

    /** 42.7.4's stream. */
    public static class Stream427 {
        Socket connection;
        InputStream pgInput;
        PgBufferedOutputStream pgOutput;
        boolean gss;

        Stream427(Socket s) throws IOException {
            changeSocket(s);
        }

        public Socket getSocket() {
            return connection;
        }

        public boolean isGssEncrypted() {
            return gss;
        }

        public void changeSocket(Socket s) throws IOException {
            connection = s;
            pgInput = new BufferedInputStream(s.getInputStream(), 8192);
            pgOutput = new PgBufferedOutputStream(s.getOutputStream());
        }
    }

    /** A stream the guard cannot hand a socket. */
    public static final class StreamFixed {
        Socket connection;
        InputStream pgInput;
        OutputStream pgOutput;

        StreamFixed(Socket s) throws IOException {
            connection = s;
            pgInput = new BufferedInputStream(s.getInputStream(), 8192);
            pgOutput = new BufferedOutputStream(s.getOutputStream(), 8192);
        }

        public Socket getSocket() {
            return connection;
        }
    }

    /** A stream whose first change fails half way. */
    public static final class StreamFails extends Stream425 {
        private boolean failed;

        StreamFails(Socket s) throws IOException {
            super(s);
        }

        @Override
        public void changeSocket(Socket s) throws IOException {
            connection = s;
            if (!failed) {
                failed = true;
                throw new IOException("failed half way");
            }
            super.changeSocket(s);
        }
    }

    public static final class Mode {
        private final String value;

        Mode(String value) {
            this.value = value;
        }

        public String value() {
            return value;
        }
    }

    /** The query executor. */
    public static final class Executor {
        final Object pgStream;
        boolean cleanupSavePoints = true;

        Executor(Object stream) {
            pgStream = stream;
        }

        public Object getAutoSave() {
            return "ALWAYS";
        }

        public Object getPreferQueryMode() {
            return new Mode("extended");
        }
    }

    static Connection connection(final Executor executor) {
        final ClassLoader loader = GuardShapes.class.getClassLoader();
        final DatabaseMetaData md = (DatabaseMetaData) Proxy.newProxyInstance(loader,
                new Class<?>[] {DatabaseMetaData.class}, (p, m, a) -> "getDriverVersion".equals(m.getName())
                        ? "fixture" : null);
        return (Connection) Proxy.newProxyInstance(loader, new Class<?>[] {Connection.class, BaseConnection.class},
                (p, m, a) -> {
                    switch (m.getName()) {
                    case "getQueryExecutor":
                        return executor;
                    case "isWrapperFor":
                        return ((Class<?>) a[0]).isInstance(p);
                    case "unwrap":
                        return p;
                    case "getMetaData":
                        return md;
                    case "hashCode":
                        return System.identityHashCode(p);
                    case "equals":
                        return p == a[0];
                    default:
                        return null;
                    }
                });
    }

    // ---- the cases ----

    interface Make {
        Object make(Socket s) throws IOException;
    }

    static final List<String> wrong = new ArrayList<String>();

    static Object field(Object o, String name) throws Exception {
        for (Class<?> k = o.getClass(); k != null; k = k.getSuperclass()) {
            try {
                final java.lang.reflect.Field f = k.getDeclaredField(name);
                f.setAccessible(true);
                return f.get(o);
            } catch (NoSuchFieldException e) {
                // its superclass's
            }
        }
        throw new NoSuchFieldException(name);
    }

    // Installs the guard over a stream made by `make` on one end of a
    // loopback connection; `refusedFor`: null where the guard must go in
    // place, else a word of the warning it must give.
    static void shape(String name, Make make, String refusedFor, boolean gss, boolean readAhead) throws Exception {
        try (ServerSocket server = new ServerSocket(0, 1, InetAddress.getLoopbackAddress());
             Socket client = new Socket(InetAddress.getLoopbackAddress(), server.getLocalPort());
             Socket peer = server.accept()) {
            final Object stream = make.make(client);
            if (gss) ((Stream427) stream).gss = true;
            if (readAhead) {
                final PushbackInputStream in = new PushbackInputStream(client.getInputStream());
                in.unread('N');
                setField(stream, "pgInput", in);
            }
            final Object socketBefore = field(stream, "connection");
            final Object inBefore = field(stream, "pgInput");
            final Object outBefore = field(stream, "pgOutput");
            final String said = TripGuards.install(connection(new Executor(stream)), -1);
            if (refusedFor == null) {
                if (said != null) wrong.add(name + ": refused: " + said);
                if (!"TripSocket".equals(field(stream, "connection").getClass().getSimpleName()))
                    wrong.add(name + ": the driver's socket is not the guard's");
                // A simple query passes the guard, and its answer comes back.
                final byte[] q = "Q\0\0\0\u000bSELECT\0".getBytes(StandardCharsets.ISO_8859_1);
                final OutputStream out = (OutputStream) field(stream, "pgOutput");
                out.write(q);
                out.flush();
                final byte[] got = new byte[q.length];
                readFully(peer.getInputStream(), got);
                if (!new String(got, StandardCharsets.ISO_8859_1).equals(new String(q, StandardCharsets.ISO_8859_1)))
                    wrong.add(name + ": the server got other bytes");
                final byte[] answer = "C\0\0\0\u000bSELECT\0Z\0\0\0\u0005I".getBytes(StandardCharsets.ISO_8859_1);
                peer.getOutputStream().write(answer);
                peer.getOutputStream().flush();
                final byte[] back = new byte[answer.length];
                readFully((InputStream) field(stream, "pgInput"), back);
                if (!new String(back, StandardCharsets.ISO_8859_1).equals(new String(answer, StandardCharsets.ISO_8859_1)))
                    wrong.add(name + ": the driver read other bytes");
            } else {
                if (said == null || !said.contains("not guarded") || !said.contains(refusedFor))
                    wrong.add(name + ": no warning of " + refusedFor + ": " + said);
                // As it was: the same socket, and streams over its own.
                if (field(stream, "connection") != socketBefore) wrong.add(name + ": its socket changed");
                final boolean same = field(stream, "pgInput") == inBefore && field(stream, "pgOutput") == outBefore;
                if (!same && !(stream instanceof StreamFails)) wrong.add(name + ": its streams changed");
                if (stream instanceof StreamFails && field(stream, "pgInput") == inBefore)
                    wrong.add(name + ": not handed its own socket back");
            }
        }
    }

    static void setField(Object o, String name, Object v) throws Exception {
        for (Class<?> k = o.getClass(); k != null; k = k.getSuperclass()) {
            try {
                final java.lang.reflect.Field f = k.getDeclaredField(name);
                f.setAccessible(true);
                f.set(o, v);
                return;
            } catch (NoSuchFieldException e) {
                // its superclass's
            }
        }
    }

    static void readFully(InputStream in, byte[] b) throws IOException {
        int n = 0;
        while (n < b.length) {
            final int k = in.read(b, n, b.length - n);
            if (k < 0) throw new IOException("ended after " + n + " bytes");
            n += k;
        }
    }

    public static void main(String[] args) throws Exception {
        shape("42.5.5", Stream425::new, null, false, false);
        shape("42.7.4", Stream427::new, null, false, false);
        shape("no changeSocket", StreamFixed::new, "insides", false, false);
        shape("changeSocket failing", StreamFails::new, "handed", false, false);
        shape("GSS-encrypted", Stream427::new, "GSS", true, false);
        shape("bytes read ahead", Stream425::new, "more than its answers", false, true);
        for (String w : wrong) System.out.println(w);
        System.out.println(wrong.isEmpty() ? "ok" : "wrong");
        System.exit(wrong.isEmpty() ? 0 : 1);
    }
}
