package zandorix.support;

import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.net.Socket;
import java.sql.Connection;
import java.util.Collections;
import java.util.Map;
import java.util.WeakHashMap;

/**
 * The guards of PostgreSQL connections' round trips (TripGuard), as the
 * driver calls them: put in place at connect, asked about and told by the
 * statements of each connection.
 */
public final class TripGuards {
    private TripGuards() {
    }

    /**
     * Puts a guard between the JDBC driver of c and its socket, where c is
     * PostgreSQL's and reaches its socket as the guard knows: null when it
     * did, with nothing to tell; else what the connect should warn of (the
     * guard stepped aside, the connection left as it was, or it holds
     * results whole in the heap by its query mode).
     *
     * What it reaches of the JDBC driver (tried with 42.5.5, 42.7.4 and
     * 42.7.13): BaseConnection.getQueryExecutor() and the executor's
     * getAutoSave() and getPreferQueryMode(), public; the executor's field
     * pgStream and the stream's field pgInput (read only), and the field
     * cleanupSavePoints, private; the stream's public getSocket(),
     * changeSocket(Socket) (which builds the driver's buffered streams anew
     * over the socket's) and isGssEncrypted(). Where anything of that is
     * not so, the guard steps aside.
     */
    public static String install(Connection c, long tempLimit) {
        final Object stream;
        final Socket socket;
        final Method changeSocket;
        final Object executor;
        try {
            final ClassLoader loader = c.getClass().getClassLoader();
            final Class<?> baseClass = Class.forName("org.postgresql.core.BaseConnection", false, loader);
            if (!c.isWrapperFor(baseClass)) return null;
            final Object base = c.unwrap(baseClass);
            executor = baseClass.getMethod("getQueryExecutor").invoke(base);
            stream = field(executor.getClass(), "pgStream").get(executor);
            try {
                if (Boolean.TRUE.equals(stream.getClass().getMethod("isGssEncrypted").invoke(stream))) {
                    return refused(c, "the connection is GSS-encrypted, which the JDBC driver does below the guard's place");
                }
            } catch (NoSuchMethodException e) {
                // (A driver without GSS encryption.)
            }
            // Nothing read ahead of the guard: it sees every message from its
            // first byte.
            final InputStream input = (InputStream) field(stream.getClass(), "pgInput").get(stream);
            if (input.available() != 0) return refused(c, "the server had sent more than its answers");
            socket = (Socket) stream.getClass().getMethod("getSocket").invoke(stream);
            changeSocket = stream.getClass().getMethod("changeSocket", Socket.class);
        } catch (Exception | LinkageError e) {
            return refused(c, "its insides are not as the guard knows them (" + e + ")");
        }
        final TripGuard guard;
        try {
            guard = new TripGuard(new TripPump(socket.getInputStream(), tempLimit));
            // (The JDBC driver's buffer is above the guard, which writes a
            // message in parts: its own buffer keeps them in one packet.)
            guard.output = new TripGuardOutput(guard, new java.io.BufferedOutputStream(socket.getOutputStream(), 8192));
            changeSocket.invoke(stream, new TripSocket(socket, guard, guard.output));
        } catch (Exception | LinkageError e) {
            // Back to the socket's own streams, as the driver had them.
            try {
                changeSocket.invoke(stream, socket);
            } catch (Exception | LinkageError again) {
                // (It could not change its socket either way: left as it was.)
            }
            return refused(c, "its socket could not be handed to it anew (" + e + ")");
        }
        try {
            // Whether the driver sends its savepoint with every statement
            // of a transaction and releases it after: only then is there
            // one to keep.
            guard.executor = executor;
            guard.getAutoSave = executor.getClass().getMethod("getAutoSave");
            guard.releasesSavepoints = field(executor.getClass(), "cleanupSavePoints").getBoolean(executor);
        } catch (Exception e) {
            guard.getAutoSave = null;
        }
        GUARDS.put(c, guard);
        return heldWhole(guard, executor);
    }

    // The warning of a connect whose guard stepped aside.
    private static String refused(Connection c, String why) {
        return "The round trips of this connection are not guarded: " + why + " (PostgreSQL's JDBC driver "
                + driverVersion(c) + "). A result whose rows grow wider than its first ones may then take the Java"
                + " VM's heap (HY001) instead of coming in parts within it, and its rows are not asked for ahead:"
                + " each fetch across a network waits for its own round trip";
    }

    private static String driverVersion(Connection c) {
        try {
            return c.getMetaData().getDriverVersion();
        } catch (Exception e) {
            return "of unknown version";
        }
    }

    // The JDBC driver's query mode, where it holds results whole: the
    // warning of the connect that says so.
    private static String heldWhole(TripGuard g, Object executor) {
        String value;
        try {
            final Object m = executor.getClass().getMethod("getPreferQueryMode").invoke(executor);
            value = String.valueOf(m.getClass().getMethod("value").invoke(m));
        } catch (Exception e) {
            return null;
        }
        if (!"simple".equals(value) && !"extendedForPrepared".equals(value)) return null;
        g.mode = "PreferQueryMode=" + value;
        return "With " + g.mode + " the JDBC driver holds the whole result of "
                + ("simple".equals(value) ? "every statement" : "a statement without parameters")
                + " in the Java VM's heap of " + (Runtime.getRuntime().maxMemory() >> 20) + " MB, which the driver"
                + " cannot read in parts: such a result that outgrows the heap fails (HY001), its statement done"
                + " all the same. Without the option results of any size come in parts";
    }

    /**
     * The pump of c's guard for a thread to run (its run() takes what the
     * server sends out of the socket until c closes), once; null where c
     * has no guard or its pump has its thread.
     */
    public static Runnable pump(Connection c) {
        final TripGuard g = GUARDS.get(c);
        return g != null && g.in.takeUp() ? g.in : null;
    }

    /** Whether c has a guard. */
    public static boolean guarded(Connection c) {
        return GUARDS.containsKey(c);
    }

    /**
     * Before the driver's own transaction of a text of several statements
     * ends, and the portals of its results with it: the rows the server
     * still holds of every portal it suspended are read into files, which
     * answer the JDBC driver's later fetches of them past the transaction.
     * null when that is done (or nothing was held); else what failed,
     * "SQLSTATE\tmessage": the server's failure in those rows, or the
     * driver's (a file that cannot take them).
     */
    public static String takeRest(Connection c) {
        final TripGuard g = GUARDS.get(c);
        if (g == null) return null;
        try {
            return g.takeRest();
        } catch (IOException e) {
            return "08S01\t" + e.getMessage();
        }
    }

    // The guard of each connection it was put on, while the connection lives.
    private static final Map<Connection, TripGuard> GUARDS =
            Collections.synchronizedMap(new WeakHashMap<Connection, TripGuard>());

    /**
     * Whether the server failed the transaction of c in an answer its JDBC
     * driver has not read: the rest of a cut answer, which is first taken
     * out of the socket where it waits there. The driver's own idea of the
     * transaction's state comes from the answers it read, and a commit it
     * sends on it would answer success where the server rolled back. False
     * where c has no guard.
     */
    public static boolean failedUnread(Connection c) {
        final TripGuard g = GUARDS.get(c);
        if (g == null) return false;
        try {
            g.clearSocket();
        } catch (IOException e) {
            // The driver's next round trip meets the same failure, and
            // fails with its connection.
            return false;
        }
        return g.failedUnseen;
    }

    /**
     * Before a statement of c runs under the JDBC driver's own savepoint:
     * the release the driver writes after it is answered here and kept
     * back (autosaveKept), so that the savepoint stays for the rows of the
     * statement's result still to come. False where c has no guard, or its
     * JDBC driver does not set and release a savepoint around every
     * statement of a transaction.
     */
    public static boolean keepAutosave(Connection c) {
        final TripGuard g = GUARDS.get(c);
        if (g == null || g.output == null || g.getAutoSave == null || !g.releasesSavepoints) return false;
        try {
            if (!"ALWAYS".equals(String.valueOf(g.getAutoSave.invoke(g.executor)))) return false;
        } catch (Exception e) {
            return false;
        }
        g.keepArmed = true;
        g.keepSet = false;
        return true;
    }

    /**
     * After that statement's execute: whether the guard keeps its
     * savepoint (the driver set one and wrote its release), to be ended by
     * endKept. Nothing more is kept back either way.
     */
    public static boolean autosaveKept(Connection c) {
        final TripGuard g = GUARDS.get(c);
        if (g == null) return false;
        g.keepArmed = false;
        return g.keepHeld;
    }

    /**
     * Ends the savepoint the guard keeps for c. With `release`, its release
     * is written to go with the driver's next request, its answer taken
     * out of the socket; false where it cannot be now (the caller releases
     * it). Without, it is forgotten: rolled back to and released by the
     * caller, or ended with its transaction.
     */
    public static boolean endKept(Connection c, boolean release) {
        final TripGuard g = GUARDS.get(c);
        if (g == null || !g.keepHeld) return false;
        g.keepHeld = false;
        if (!release) return true;
        try {
            return g.output.writeAside("RELEASE SAVEPOINT " + TripAnswers.AUTOSAVE);
        } catch (IOException e) {
            return false;
        }
    }

    private static Field field(Class<?> cls, String name) throws NoSuchFieldException {
        for (Class<?> k = cls; k != null; k = k.getSuperclass()) {
            try {
                final Field f = k.getDeclaredField(name);
                f.setAccessible(true);
                return f;
            } catch (NoSuchFieldException e) {
                // its superclass's
            }
        }
        throw new NoSuchFieldException(name);
    }
}
