package zandorix.support;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.sql.Connection;
import java.util.ArrayDeque;
import java.util.Collections;
import java.util.HashMap;
import java.util.Map;
import java.util.WeakHashMap;

/**
 * Keeps what one round trip of PostgreSQL's JDBC driver brings into the Java
 * heap within what the heap has free, whatever the widths of the rows.
 *
 * The JDBC driver asks the server for a count of rows (its fetch size) and
 * holds every row of the answer in the heap before it hands the first one
 * out: a count chosen from narrow rows takes the heap when wider ones follow.
 * The guard sits between the driver and its socket, on the plain side of any
 * encryption (the driver puts its TLS or GSS streams in place at connect,
 * before the guard), and follows the protocol's messages as they pass. Where
 * the rows of the answer to a fetch of a named portal would take more than a
 * third of the heap's free room, it ends that answer for the driver there, as
 * the server ends a fetch (PortalSuspended, ReadyForQuery), and the rest of
 * the answer waits, unread, in the socket (the server waits with it). The
 * driver's next fetch of that portal is not sent: it is answered with the
 * rows that wait (each part again within the bound, and no more rows than it
 * asks for), until the server's own end of the answer. Anything else the
 * driver sends meanwhile first moves the rest of the waiting answer into a
 * file (or drops it, where the driver closes the portal), so that every
 * answer reaches the driver whole and in order. The first row of a part
 * always passes: a row the heap cannot hold alone fails as it fails without
 * the guard.
 *
 * Close messages the driver sends with a fetch answered here go to the
 * server at once; the driver is given their CloseComplete at once, and the
 * server's own, when they come, are passed over.
 *
 * The same way of answering saves round trips: a later fetch of a portal
 * the driver sends asks the server for more rows than the driver asked
 * (three times the rows asked of that portal so far, at most AHEAD_BYTES of
 * rows like those that came), and the driver gets them as it asks, a fetch
 * at a time, from the socket. Across a network a result then costs a few
 * round trips rather than one per fetch, while the heap holds no more than
 * before; a portal closed early costs the server the rows asked ahead.
 *
 * The JDBC driver sets a savepoint of its own around each statement of a
 * transaction (sent with the statement) and releases it after the
 * statement's first answer (sent with its next request). For a result
 * whose rows come after that, the guard may keep that savepoint: it answers
 * the release itself and sends it when the result's rows are read (again
 * with the driver's next request, its answer taken out of the socket), so
 * that a failure while they are read can be undone to it, at no round trip.
 */
public final class TripGuard extends InputStream {
    // ---- the answers due from the server, in order (each ends with
    // ReadyForQuery): those whose rows may be cut are the rows of an
    // answer's last Execute, of a named portal: its name, and the count of
    // Executes before it (a BEGIN sent with a transaction's first statement);
    // any other answer is NOT_CUT.
    static final String NOT_CUT = "";
    // The answer to a message the guard sent itself (releaseKept), which
    // the driver never reads: taken out of the socket as it comes. (Told
    // apart by identity.)
    static final String ASIDE = new String("aside");
    private final ArrayDeque<String> due = new ArrayDeque<String>();
    private final ArrayDeque<Integer> dueBefore = new ArrayDeque<Integer>();
    // The most rows the driver asked for in each (0: as many as come).
    private final ArrayDeque<Integer> dueMost = new ArrayDeque<Integer>();
    // The row limit each Execute of an answer asked of the server (0: none,
    // UNKNOWN: not followed), in order; NO_LIMITS for an answer of no
    // Executes of the extended protocol (a simple query's).
    private final ArrayDeque<int[]> dueLimits = new ArrayDeque<int[]>();
    private final ArrayDeque<String[]> dueNames = new ArrayDeque<String[]>();
    // Whether an answer ends with a simple query's (a Query sent after the
    // Executes, or alone), whose rows come after the Executes'.
    private final ArrayDeque<Boolean> dueSimple = new ArrayDeque<Boolean>();
    // Portals whose last Execute the server suspended (it holds more of
    // their rows), by name.
    private final java.util.LinkedHashSet<String> suspended = new java.util.LinkedHashSet<String>();
    static final int UNKNOWN = -1;
    static final int[] NO_LIMITS = new int[0];
    static final String[] NO_NAMES = new String[0];
    // The rows of the current Execute of the first answer due so far.
    private int executeRows;
    // Rows of an Execute moved aside into its portal's file (divertHere):
    // the file, the bytes of the message being moved still to come, and
    // whether that message ends them; why the file could not take them.
    private TripStash diverting;
    private long divertLeft;
    private boolean divertEnds;
    private IOException divertFailed;
    // Rows of a result that cannot be cut are read away (dropHere): from
    // row droppedAt, after droppedBytes; its end is dropped in turn once the
    // failure said in its place has passed (dropEnd).
    private boolean dropping;
    private boolean dropEnd;
    private int droppedAt;
    private long droppedBytes;
    // How the JDBC driver runs statements, where it holds every result whole
    // ("" where it reads results in parts).
    private String mode = "";
    // Notices of the answers read since the last ReadyForQuery, and the most
    // kept of them.
    private int notices;
    private static final int NOTICES_KEPT = 100;
    // The Executes of the first answer due that ended (CommandComplete,
    // PortalSuspended, EmptyQueryResponse); -1 after an error, after which
    // the server runs nothing more of it.
    private int executesEnded;

    private final TripPump in;
    private TripGuardOutput output;
    // The answers the driver's requests were sent for so far (each ends
    // with a ReadyForQuery of the server's), counted as the pump counts
    // those that came.
    private long answersSent;
    // The driver's query executor, which tells its savepoints' mode, and
    // whether it releases each (null getAutoSave: not known).
    private Object executor;
    private Method getAutoSave;
    private boolean releasesSavepoints;

    // ---- reading ----
    // Bytes of the current message's body still to pass.
    private long bodyLeft;
    // Bytes of a message of an answer sent aside still to take out, and
    // whether that message ends the answer.
    private long asideLeft;
    private boolean asideEnds;
    // The JDBC driver's savepoint: its next release is kept back (armed),
    // the statement set it, the guard keeps it.
    private boolean keepArmed;
    private boolean keepSet;
    private boolean keepHeld;
    // The JDBC driver's savepoint around each statement, by the name it
    // gives it, and its texts.
    private static final String AUTOSAVE = "PGJDBC_AUTOSAVE";
    private static final byte[] SET_AUTOSAVE = ("SAVEPOINT " + AUTOSAVE + "\0").getBytes(StandardCharsets.US_ASCII);
    private static final byte[] RELEASE_AUTOSAVE =
            ("RELEASE SAVEPOINT " + AUTOSAVE + "\0").getBytes(StandardCharsets.US_ASCII);
    // Bytes read from the socket and not yet handed on, from carryAt.
    private byte[] carry = new byte[64];
    private int carryAt;
    private int carryEnd;
    // Messages of the guard's own to hand on first, from madeAt.
    private byte[] made = new byte[64];
    private int madeAt;
    private int madeEnd;
    // The part of an answer being handed on: its rows and bytes, the most
    // bytes it may take, and the most rows (0: no bound but the server's).
    private int partRows;
    private long partBytes;
    private long partBound;
    private int partMost;
    // What was asked of the server and came, by portal: ASKED rows asked,
    // DRIVER_ASKED the rows the driver's last fetch asked for, ROWS and
    // BYTES the rows that came and their bytes. The part being handed on
    // counts into partOf.
    private final HashMap<String, long[]> portals = new HashMap<String, long[]>();
    private static final int ASKED = 0, DRIVER_ASKED = 1, ROWS = 2, BYTES = 3;
    private long[] partOf;
    // The most a fetch asks ahead for, in bytes of rows like those of its
    // portal so far.
    private static final long AHEAD_BYTES = 32L << 20;
    // The portal whose answer waits in the socket (null: none).
    private String waiting;
    // An error of the server's was taken out of the socket (into a file, or
    // dropped with its portal) since the last answer the driver read from
    // it: the transaction failed though the driver has not seen it.
    private boolean failedUnseen;
    // Reading an answer out of the socket failed in its middle: where the
    // next message begins is not known, and nothing more is read.
    private boolean broken;
    // Answers moved into files, by portal, and the one being handed on.
    private final HashMap<String, TripStash> stashed = new HashMap<String, TripStash>();
    // Answers that could not be moved into a file (its folder full,
    // missing or past its bound), read away instead, by portal: what the
    // driver's next fetch of it is answered (the reason, and the
    // transaction's state the server gave at the answer's end).
    private final HashMap<String, String> lost = new HashMap<String, String>();
    private final HashMap<String, Byte> lostState = new HashMap<String, Byte>();
    // The state the last ReadyForQuery read away gave.
    private byte lastState = IN_TRANSACTION;
    private TripStash serving;
    // CloseComplete answers the driver was given before the server's came.
    private int closesOwed;
    // The body of a ReadyForQuery comes next: the transaction's state, at
    // whose end the portals of the answers kept end too.
    private boolean stateNext;
    // The state the server's last ReadyForQuery gave, and the body of a kept
    // answer's ReadyForQuery comes next that is to tell it instead.
    private byte serverState = 'I';
    private boolean restateNext;
    // The transaction's state a ReadyForQuery of the guard's own gives: the
    // server is in the middle of a portal's rows, which are only read
    // inside a transaction.
    private static final byte IN_TRANSACTION = 'T';

    // A part takes at least this much before it is cut.
    private static final long MIN_PART = 1L << 20;
    // The least a read asks of the socket: a message's header and more.
    private static final int SMALLEST_READ = 16;

    private TripGuard(TripPump in) {
        this.in = in;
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
        return guard.heldWhole(executor);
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
    private String heldWhole(Object executor) {
        String value;
        try {
            final Object m = executor.getClass().getMethod("getPreferQueryMode").invoke(executor);
            value = String.valueOf(m.getClass().getMethod("value").invoke(m));
        } catch (Exception e) {
            return null;
        }
        if (!"simple".equals(value) && !"extendedForPrepared".equals(value)) return null;
        mode = "PreferQueryMode=" + value;
        return "With " + mode + " the JDBC driver holds the whole result of "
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
            return g.output.writeAside("RELEASE SAVEPOINT " + AUTOSAVE);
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

    static int int4(byte[] b, int at) {
        return ((b[at] & 0xFF) << 24) | ((b[at + 1] & 0xFF) << 16) | ((b[at + 2] & 0xFF) << 8) | (b[at + 3] & 0xFF);
    }

    // ======================================================================
    // Reading
    // ======================================================================

    @Override
    public int read() throws IOException {
        final byte[] one = new byte[1];
        final int n = read(one, 0, 1);
        return n <= 0 ? -1 : one[0] & 0xFF;
    }

    @Override
    public int read(byte[] b, int off, int len) throws IOException {
        if (broken) throw new IOException("An answer of the server was read in part only");
        if (output != null) output.flushOwed();
        if (len <= 0) return 0;
        if (len < SMALLEST_READ && madeAt == madeEnd) {
            // Room for a message's header at least: what does not fit goes
            // before the guard's own messages (already followed, as they).
            final byte[] some = new byte[SMALLEST_READ];
            final int n = read(some, 0, SMALLEST_READ);
            if (n <= len) {
                if (n > 0) System.arraycopy(some, 0, b, off, n);
                return n;
            }
            System.arraycopy(some, 0, b, off, len);
            final int kept = madeEnd - madeAt;
            if (n - len + kept > made.length) made = java.util.Arrays.copyOf(made, n - len + kept);
            System.arraycopy(made, madeAt, made, n - len, kept);
            System.arraycopy(some, len, made, 0, n - len);
            madeAt = 0;
            madeEnd = n - len + kept;
            return len;
        }
        for (;;) {
            if (madeAt < madeEnd) {
                final int n = Math.min(len, madeEnd - madeAt);
                System.arraycopy(made, madeAt, b, off, n);
                madeAt += n;
                return n;
            }
            if (serving != null) {
                final int n = serving.read(b, off, len);
                if (n <= 0) {
                    // Handed on to the end of its ReadyForQuery.
                    if (bodyLeft != 0) throw new IOException("A result's rows kept aside end before their answer");
                    servedWhole();
                    continue;
                }
                final int pass = scan(b, off, off + n);
                // Its last byte read: the portal's next answer (if any)
                // answers its next fetch, which the driver sends before it
                // reads again.
                if (serving != null && serving.atEnd() && bodyLeft == 0) servedWhole();
                if (pass > 0) return pass;
                continue;
            }
            if (waiting != null) throw new IOException("A result's rows were asked for out of turn");
            int n;
            if (carryAt < carryEnd) {
                n = Math.min(len, carryEnd - carryAt);
                System.arraycopy(carry, carryAt, b, off, n);
                carryAt += n;
                // A piece of a header alone: the rest of it from the socket.
                if (n < len && n < 5 && bodyLeft == 0) {
                    final int more = in.read(b, off + n, len - n);
                    if (more > 0) n += more;
                    // The server hung up in the middle of a header: no more comes.
                    else if (more < 0) throw new EOFException("The server's answer ends in the middle of a message");
                }
            } else {
                n = in.read(b, off, len);
                if (n <= 0) return n;
            }
            final int pass = scan(b, off, off + n);
            if (pass > 0) return pass;
        }
    }

    // Scans bytes b[from, to) just read from the current source, in order:
    // returns how many of them (from `from`) pass now. The bytes from a
    // header on that cannot pass yet go back to the source; a CloseComplete
    // owed is taken out; a cut leaves the guard's own messages in `made`.
    private int scan(byte[] b, int from, int to) throws IOException {
        int p = from;
        while (p < to) {
            if (divertLeft > 0) {
                // A message of rows moved aside: into its portal's file.
                final int k = (int) Math.min(divertLeft, to - p);
                if (divertFailed == null) {
                    try {
                        diverting.write(b, p, k);
                    } catch (IOException e) {
                        divertFailed = e;
                    }
                }
                System.arraycopy(b, p + k, b, p, to - p - k);
                to -= k;
                divertLeft -= k;
                if (divertLeft == 0 && divertEnds) endDivert();
                continue;
            }
            if (asideLeft > 0) {
                final int k = (int) Math.min(asideLeft, to - p);
                System.arraycopy(b, p + k, b, p, to - p - k);
                to -= k;
                asideLeft -= k;
                if (asideLeft == 0 && asideEnds) {
                    asideEnds = false;
                    answered();
                }
                continue;
            }
            if (bodyLeft > 0) {
                if (stateNext) {
                    stateNext = false;
                    serverState = b[p];
                    if (b[p] == 'I') dropKept();
                } else if (restateNext) {
                    // An answer read before its transaction ended tells the
                    // state the server is in now.
                    restateNext = false;
                    b[p] = serverState;
                }
                final int k = (int) Math.min(bodyLeft, to - p);
                p += k;
                bodyLeft -= k;
                continue;
            }
            if (to - p < 5) {
                unread(b, p, to);
                return p - from;
            }
            final byte type = b[p];
            final int length = int4(b, p + 1);
            if (length < 4) throw new IOException("A message of length " + length + " from the server");
            if (serving == null && due.peekFirst() == ASIDE) {
                if (type == 'E') failedUnseen = true;
                asideLeft = 1L + length;
                asideEnds = type == 'Z';
                continue;
            }
            if (type == '3' && closesOwed > 0 && serving == null) {
                // The server's answer to a Close the driver was answered for.
                closesOwed--;
                System.arraycopy(b, p + 5, b, p, to - p - 5);
                to -= 5;
                continue;
            }
            if (type == 'N' && ++notices > NOTICES_KEPT) {
                // The JDBC driver keeps every notice of a statement in its
                // heap (a function may raise them by the million), and the
                // driver hands none to the application: past a few, they go.
                asideLeft = 1L + length;
                asideEnds = false;
                continue;
            }
            // (A row is followed once it passes: one cut before goes back.)
            if (diverting != null) {
                if (type == 'D' || type == 'C' || type == 's') {
                    followAnswer(type);
                    divertLeft = 1L + length;
                    divertEnds = type != 'D';
                    continue;
                }
                if (type == 'E') {
                    // The server runs nothing more of the answer: its failure
                    // goes to the driver in place of the later results.
                    diverting.close();
                    diverting = null;
                    divertFailed = null;
                    endPart();
                }
            }
            if (dropEnd && (type == 'C' || type == 's')) {
                // The end of rows read away: the failure went before it.
                dropEnd = false;
                if (serving == null) followAnswer(type);
                endPart();
                asideLeft = 1L + length;
                asideEnds = false;
                continue;
            }
            if (dropping && type != 'D' && type != 'N' && type != 'A' && type != 'S') {
                dropping = false;
                if (type == 'C' || type == 's') {
                    unread(b, p, to);
                    dropEnd = true;
                    putMade((byte) 'E', droppedError());
                    return p - from;
                }
                // (The server's own failure stands in its place.)
            }
            if (serving == null && type != 'D') followAnswer(type);
            if (type == 'D') {
                if (partRows == 0) startPart();
                if (!dropping && divertHere(length)) {
                    // The rest of this Execute's rows waits in a file for
                    // the driver's next fetch of its portal, which it is
                    // told is suspended; the later Executes' answers go on.
                    unread(b, p, to);
                    putMade((byte) 's', 4, -1);
                    return p - from;
                }
                if (dropping || dropHere(length)) {
                    if (!dropping) {
                        dropping = true;
                        droppedAt = partRows;
                        droppedBytes = partBytes;
                    }
                    if (serving == null) followAnswer(type);
                    asideLeft = 1L + length;
                    asideEnds = false;
                    continue;
                }
                if (partRows > 0 && cutHere(length)) {
                    final boolean outlives = serving != null && serving.restate;
                    unread(b, p, to);
                    if (serving == null) {
                        waiting = due.peekFirst();
                        // The rest comes while the application reads the
                        // rows before it, or does other work.
                        in.drainTo(answersSent);
                    } else {
                        // The rest stays aside for the next fetch.
                        keep(serving);
                        serving = null;
                    }
                    putMade((byte) 's', 4, -1);
                    putMade((byte) 'Z', 5, outlives ? serverState : IN_TRANSACTION);
                    endPart();
                    return p - from;
                }
                if (serving == null) followAnswer(type);
                partRows++;
                partBytes += length;
            } else if (type == 'Z') {
                endPart();
                notices = 0;
                if (serving == null) {
                    answered();
                    failedUnseen = false;
                    stateNext = true;
                } else if (serving.restate) {
                    restateNext = true;
                }
            } else if (type == 's' || type == 'C' || type == 'I' || type == 'E') {
                endPart();
            }
            bodyLeft = length - 4;
            p += 5;
        }
        return to - from;
    }

    // Follows a message of the first answer due, read from the socket: the
    // Execute it belongs to, and whether the protocol allows it there. One
    // it does not (a server's fault, or something between) fails the
    // connection: read as it stands it would be a result cut short, or rows
    // of another result.
    private void followAnswer(byte type) throws IOException {
        final int[] limits = dueLimits.peekFirst();
        if (limits == null || executesEnded < 0) return;
        final boolean inExecute = executesEnded < limits.length;
        final int limit = inExecute ? limits[executesEnded] : 0;
        switch (type) {
        case 'D':
            if (!inExecute && !dueSimple.peekFirst()) violation("a DataRow where no Execute was sent");
            executeRows++;
            if (limit > 0 && executeRows > limit) violation("more rows than the Execute asked for");
            break;
        case 's':
            if (!inExecute || limit == 0) violation("a PortalSuspended to an Execute without a row limit");
            if (limit > 0 && executeRows != limit) violation("a PortalSuspended before the rows the Execute asked for");
            suspended(true);
            nextExecute();
            break;
        case 'T':
            if (executeRows > 0) violation("a RowDescription among a result's rows");
            break;
        case 'C':
        case 'I':
            if (inExecute) suspended(false);
            nextExecute();
            break;
        case 'E':
            // The server runs nothing more of the answer.
            executesEnded = -1;
            break;
        default:
            break;
        }
    }

    // The current Execute's portal was suspended by the server, or ended.
    private void suspended(boolean more) {
        final String[] names = dueNames.peekFirst();
        if (names == null || executesEnded >= names.length || names[executesEnded] == null) return;
        final String portal = names[executesEnded];
        if (portal.isEmpty()) return;
        if (more) {
            suspended.add(portal);
        } else {
            suspended.remove(portal);
        }
    }

    private void nextExecute() {
        executesEnded++;
        executeRows = 0;
    }

    private void violation(String what) throws IOException {
        broken = true;
        throw new IOException("The server broke the protocol: " + what + "; the connection is closed");
    }

    // Whether a DataRow of `length` bytes ends the part before it.
    private boolean cutHere(int length) {
        if (!cuttable()) return false;
        if (partMost > 0 && partRows >= partMost) return true;
        return partBytes + length > partBound;
    }

    // Whether the rows being read may be cut: those of a named portal's
    // Execute, the last of its answer, which the driver fetches on from.
    private boolean cuttable() {
        if (serving != null) return true;
        final String portal = due.peekFirst();
        return portal != null && portal != NOT_CUT && executesEnded == dueBefore.peekFirst();
    }

    // Rows that cannot be cut (a simple query's, an Execute's without a row
    // limit) and outgrow the heap's room for them: the rest of that
    // result's rows is read away, and its end (CommandComplete) given as a
    // failure of the statement that says so, rather than the heap running
    // out in the middle of the answer, which ends the connection. What the
    // statement did stays done.
    private boolean dropHere(int length) {
        return partRows > 0 && !cuttable() && partBytes + length > partBound;
    }

    // Whether the rows being read, of an Execute of a named portal with a
    // row limit that another Execute of the answer follows (a text of
    // several statements), outgrow the part: then moved aside (diverting),
    // the driver given the Execute's end (PortalSuspended) at once.
    private boolean divertHere(int length) {
        if (serving != null || partRows == 0 || partBytes + length <= partBound || executesEnded < 0) return false;
        final int[] limits = dueLimits.peekFirst();
        final String[] names = dueNames.peekFirst();
        if (limits == null || executesEnded >= limits.length - 1 || limits[executesEnded] <= 0) return false;
        if (names == null || executesEnded >= names.length || names[executesEnded] == null
                || names[executesEnded].isEmpty())
            return false;
        try {
            diverting = new TripStash(names[executesEnded], in.limit());
        } catch (IOException e) {
            // (Then the rows go, and the statement fails, as where they
            // cannot be cut.)
            return false;
        }
        diverting.restate = true;
        divertFailed = null;
        endPart();
        return true;
    }

    // The Execute whose rows went aside came to its end: its file is its
    // portal's answer to the next fetch, or, where it could not take them,
    // that fetch fails saying why.
    private void endDivert() throws IOException {
        final TripStash stash = diverting;
        diverting = null;
        endPart();
        if (divertFailed == null) {
            try {
                final byte[] z = {'Z', 0, 0, 0, 5, IN_TRANSACTION};
                stash.write(z, z.length);
                stash.rewind();
            } catch (IOException e) {
                divertFailed = e;
            }
        }
        if (divertFailed == null) {
            keep(stash);
            return;
        }
        stash.close();
        lost.put(stash.portal, "The rows of a result cannot be kept in a temporary file in " + TripStash.folder()
                + ": " + TripStash.why(divertFailed));
        lostState.put(stash.portal, IN_TRANSACTION);
        divertFailed = null;
    }

    private byte[] droppedError() {
        final Runtime vm = Runtime.getRuntime();
        final String how = dueLimits.peekFirst() != NO_LIMITS ? "a result read without a cursor"
                : mode.isEmpty() ? "a simple query's result" : mode;
        return errorBody("HY001", "The Java VM's heap of " + (vm.maxMemory() >> 20) + " MB has no room for the"
                + " rest of a result that the JDBC driver holds whole (" + how + "): the statement ran, and its"
                + " rows past the first " + droppedAt + " (" + (droppedBytes >> 20) + " MB) were dropped. Give the"
                + " VM a larger heap with -Xmx in ZDX_JVM_OPTS" + (mode.startsWith("PreferQueryMode")
                        && how == mode ? ", or leave " + mode + " out: the driver then reads a result in parts"
                        : ""));
    }

    private void startPart() {
        partOf = portals.get(serving != null ? serving.portal : due.peekFirst());
        final Runtime vm = Runtime.getRuntime();
        final long free = vm.maxMemory() - (vm.totalMemory() - vm.freeMemory());
        partBound = Math.max(MIN_PART, free / 3);
    }

    private void endPart() {
        if (partOf != null && partRows > 0) {
            partOf[ROWS] += partRows;
            partOf[BYTES] += partBytes;
        }
        partOf = null;
        partRows = 0;
        partBytes = 0;
    }

    // The first answer due came to its end.
    private void answered() {
        if (!due.isEmpty()) {
            due.removeFirst();
            dueBefore.removeFirst();
            dueMost.removeFirst();
            dueLimits.removeFirst();
            dueNames.removeFirst();
            dueSimple.removeFirst();
        }
        executesEnded = 0;
        executeRows = 0;
        partMost = due.isEmpty() ? 0 : dueMost.peekFirst();
    }

    // Gives b[from, to) back to the source it came from.
    private void unread(byte[] b, int from, int to) {
        final int n = to - from;
        if (n == 0) return;
        if (serving != null) {
            serving.unread(n);
            return;
        }
        if (carryAt >= n) {
            carryAt -= n;
        } else {
            final int kept = carryEnd - carryAt;
            final byte[] grown = new byte[Math.max(carry.length, n + kept + 64)];
            System.arraycopy(carry, carryAt, grown, n, kept);
            carry = grown;
            carryAt = 0;
            carryEnd = n + kept;
        }
        System.arraycopy(b, from, carry, carryAt, n);
    }

    // A message of the guard's own with the body given.
    private void putMade(byte type, byte[] body) {
        putMade(type, 4 + body.length, -1);
        if (madeEnd + body.length > made.length) made = java.util.Arrays.copyOf(made, madeEnd + body.length);
        System.arraycopy(body, 0, made, madeEnd, body.length);
        madeEnd += body.length;
    }

    // A message of the guard's own: type, length, and one byte of body
    // when body >= 0.
    private void putMade(byte type, int length, int body) {
        if (madeAt == madeEnd) {
            madeAt = 0;
            madeEnd = 0;
        }
        if (madeEnd + 6 > made.length) {
            final byte[] grown = new byte[2 * made.length];
            System.arraycopy(made, madeAt, grown, 0, madeEnd - madeAt);
            madeEnd -= madeAt;
            madeAt = 0;
            made = grown;
        }
        made[madeEnd++] = type;
        made[madeEnd++] = (byte) (length >>> 24);
        made[madeEnd++] = (byte) (length >>> 16);
        made[madeEnd++] = (byte) (length >>> 8);
        made[madeEnd++] = (byte) length;
        if (body >= 0) made[madeEnd++] = (byte) body;
    }

    @Override
    public int available() throws IOException {
        if (madeAt < madeEnd) return madeEnd - madeAt;
        if (waiting != null || serving != null) return 0;
        return carryEnd - carryAt + in.available();
    }

    @Override
    public long skip(long n) throws IOException {
        final byte[] scratch = new byte[(int) Math.min(n, 8192)];
        long done = 0;
        while (done < n) {
            final int k = read(scratch, 0, (int) Math.min(scratch.length, n - done));
            // The JDBC driver skips a value it cannot hold in a loop that
            // ends only when all of it is skipped: 0 at the end of the
            // stream would keep it going for ever.
            if (k < 0 && done == 0) throw new EOFException("The server's answer ends in the middle of a value");
            if (k <= 0) break;
            done += k;
        }
        return done;
    }

    @Override
    public void close() throws IOException {
        for (TripStash s : stashed.values()) s.close();
        stashed.clear();
        if (serving != null) serving.close();
        serving = null;
        in.close();
    }

    // No transaction is open: the portals whose answers were kept are gone
    // with it (and their names free for new ones).
    private void dropKept() {
        for (java.util.Iterator<TripStash> i = stashed.values().iterator(); i.hasNext();) {
            final TripStash s = i.next();
            if (s.outlives) continue;
            s.close();
            i.remove();
        }
        suspended.clear();
        lost.clear();
        lostState.clear();
        portals.clear();
        keepArmed = false;
        keepHeld = false;
    }

    // Passes the rest of the answer that waits in the socket, to the end of
    // its ReadyForQuery, to `to` (null: dropped); bytes past it stay. A
    // failure to write `to` is returned (`to` closed), the rest read away.
    private IOException takeWaiting(TripStash to) throws IOException {
        IOException refused = null;
        waiting = null;
        broken = true;
        final byte[] scratch = new byte[8192];
        boolean ended = false;
        while (!ended || bodyLeft > 0) {
            int n;
            if (carryAt < carryEnd) {
                n = Math.min(scratch.length, carryEnd - carryAt);
                System.arraycopy(carry, carryAt, scratch, 0, n);
                carryAt += n;
            } else {
                n = in.read(scratch, 0, scratch.length);
                if (n <= 0) throw new IOException("The server ended the connection");
            }
            int p = 0;
            while (p < n && (!ended || bodyLeft > 0)) {
                if (bodyLeft > 0) {
                    final int k = (int) Math.min(bodyLeft, n - p);
                    p += k;
                    bodyLeft -= k;
                    continue;
                }
                if (n - p < 5) break;
                bodyLeft = int4(scratch, p + 1) - 4;
                followAnswer(scratch[p]);
                if (scratch[p] == 'E') failedUnseen = true;
                if (scratch[p] == 'Z') {
                    ended = true;
                    answered();
                    if (p + 5 < n) lastState = scratch[p + 5];
                }
                p += 5;
            }
            if (to != null) {
                try {
                    to.write(scratch, p);
                } catch (IOException e) {
                    refused = e;
                    to.close();
                    to = null;
                }
            }
            unread(scratch, p, n);
            // A piece of a header alone, nothing after it read yet: the rest
            // of it from the socket.
            if (p < n && carryEnd - carryAt < 5 && bodyLeft == 0 && !ended) {
                final int got = in.read(scratch, 0, 5 - (n - p));
                if (got <= 0) throw new IOException("The server ended the connection");
                appendCarry(scratch, got);
            }
        }
        endPart();
        broken = false;
        return refused;
    }

    // Moves the rest of the answer that waits in the socket into a file;
    // where the file cannot take it, the rest is read away and the driver's
    // next fetch of its portal fails, saying why: the connection goes on.
    private void moveWaiting() throws IOException {
        final String portal = waiting;
        TripStash stash = null;
        IOException refused;
        try {
            stash = new TripStash(portal, in.limit());
            refused = null;
        } catch (IOException e) {
            refused = e;
        }
        if (stash != null) {
            try {
                refused = takeWaiting(stash);
            } catch (IOException e) {
                // (Reading the socket failed: the connection's own failure.)
                stash.close();
                throw e;
            }
            if (refused == null) {
                try {
                    stash.rewind();
                } catch (IOException e) {
                    refused = e;
                }
            }
        } else {
            takeWaiting(null);
        }
        if (refused == null) {
            keep(stash);
            return;
        }
        if (stash != null) stash.close();
        lost.put(portal, "The rows of a result cannot be kept in a temporary file in " + TripStash.folder() + ": "
                + TripStash.why(refused));
        lostState.put(portal, lastState);
    }

    // The answer being handed on from a file was handed on whole.
    private void servedWhole() {
        final TripStash next = serving.next;
        serving.next = null;
        serving.close();
        serving = null;
        if (next != null) stashed.put(next.portal, next);
    }

    // A portal has one kept answer: one it replaces is over, and its file
    // goes now rather than when the collector finds it.
    private void keep(TripStash stash) {
        final TripStash old = stashed.put(stash.portal, stash);
        if (old != null && old != stash) old.close();
    }

    private void appendCarry(byte[] b, int k) {
        if (carryEnd + k > carry.length) {
            final byte[] grown = new byte[carryEnd - carryAt + k + 64];
            System.arraycopy(carry, carryAt, grown, 0, carryEnd - carryAt);
            carryEnd -= carryAt;
            carryAt = 0;
            carry = grown;
        }
        System.arraycopy(b, 0, carry, carryEnd, k);
        carryEnd += k;
    }

    // ======================================================================
    // What the writing side (TripGuardOutput) asks
    // ======================================================================

    // Whether what the driver writes passes at once: no answer waits or
    // was moved aside.
    boolean passing() {
        return waiting == null && stashed.isEmpty() && lost.isEmpty();
    }

    // Whether the portal's answer waits in the socket or was moved aside.
    boolean keeps(String portal) {
        return portal != null && (portal.equals(waiting) || stashed.containsKey(portal) || lost.containsKey(portal));
    }

    // A request was written whose answer ends with ReadyForQuery: `portal`
    // the portal of its last Execute (NOT_CUT: none whose rows may be cut),
    // `before` the Executes before it, `most` the rows the driver asked of
    // it where more were asked of the server (else 0).
    void expect(String portal, int before, int most, int[] limits, String[] names, boolean simple) {
        if (due.isEmpty() && serving == null) partMost = most;
        answersSent++;
        // Rows asked for ahead come while the application does other work.
        if (most > 0) in.drainTo(answersSent);
        due.addLast(portal == null || portal.isEmpty() ? NOT_CUT : portal);
        dueBefore.addLast(before);
        dueMost.addLast(most);
        dueLimits.addLast(limits);
        dueNames.addLast(names == null ? NO_NAMES : names);
        dueSimple.addLast(simple);
    }

    // A message went aside: its answer is the next one due.
    void expectAside() {
        if (due.isEmpty() && serving == null) partMost = 0;
        answersSent++;
        due.addLast(ASIDE);
        dueBefore.addLast(0);
        dueMost.addLast(0);
        dueLimits.addLast(NO_LIMITS);
        dueNames.addLast(NO_NAMES);
        dueSimple.addLast(Boolean.TRUE);
    }

    // A simple query whose body is b[0, n) is written: whether it is the
    // release of the JDBC driver's savepoint that the guard keeps back
    // (then answered here, and not sent).
    boolean keeps(byte[] b, int n) {
        if (!keepArmed) return false;
        if (same(b, n, SET_AUTOSAVE)) keepSet = true;
        if (!keepSet || !same(b, n, RELEASE_AUTOSAVE)) return false;
        keepArmed = false;
        keepHeld = true;
        putMade((byte) 'C', "RELEASE\0".getBytes(StandardCharsets.US_ASCII));
        putMade((byte) 'Z', 5, IN_TRANSACTION);
        return true;
    }

    // An ErrorResponse's body: its severity, SQLSTATE and message.
    static byte[] errorBody(String state, String message) {
        final java.io.ByteArrayOutputStream b = new java.io.ByteArrayOutputStream();
        for (String field : new String[] {"SERROR", "VERROR", "C" + state, "M" + message}) {
            final byte[] t = field.getBytes(StandardCharsets.UTF_8);
            b.write(t, 0, t.length);
            b.write(0);
        }
        b.write(0);
        return b.toByteArray();
    }

    // Whether a simple query's body is the JDBC driver's savepoint.
    static boolean isAutosave(byte[] b, int n) {
        return same(b, n, SET_AUTOSAVE);
    }

    private static boolean same(byte[] b, int n, byte[] text) {
        if (n != text.length) return false;
        for (int i = 0; i < n; i++) {
            if (b[i] != text[i]) return false;
        }
        return true;
    }

    // An Execute of `portal` asking for `rows` rows goes to the server:
    // the rows to ask of it instead. `fetch`: the portal was bound before,
    // and the driver fetches more of its rows; else it is a new portal.
    int ask(String portal, int rows, boolean fetch) {
        long[] p = fetch ? portals.get(portal) : null;
        if (p == null) {
            p = new long[4];
            portals.put(portal, p);
        }
        long asking = rows;
        // Fewer rows than the fetch before asked for: the driver wants no
        // more than those (its most rows), and gets no rows ahead.
        if (fetch && rows > 0 && rows >= p[DRIVER_ASKED] && p[ROWS] > 0) {
            final long rowBytes = Math.max(1, p[BYTES] / p[ROWS]);
            asking = Math.max(rows, Math.min(3 * p[ASKED], AHEAD_BYTES / rowBytes));
            asking = Math.min(asking, Integer.MAX_VALUE);
        }
        p[ASKED] += asking;
        p[DRIVER_ASKED] = rows;
        return (int) asking;
    }

    // The driver closed the portal: what it asked is forgotten.
    void closed(String portal) {
        portals.remove(portal);
        suspended.remove(portal);
    }

    // A fetch of `portal` (which keeps its answer) asking for `rows` rows is
    // answered here, with `closes` CloseComplete answers first for the Close
    // messages of other objects sent with it.
    void answerFetch(String portal, int rows, int closes) throws IOException {
        for (int i = 0; i < closes; i++) putMade((byte) '3', 4, -1);
        closesOwed += closes;
        if (!portal.equals(waiting)) {
            // The answer that waits goes aside first: the socket is free.
            if (waiting != null) moveWaiting();
            final String why = lost.remove(portal);
            if (why != null) {
                putMade((byte) 'E', errorBody("HY000", why));
                putMade((byte) 'Z', 5, lostState.remove(portal));
                return;
            }
            serving = stashed.remove(portal);
        } else {
            waiting = null;
        }
        endPart();
        partMost = rows;
    }

    // The portal's kept answer ended with the portal (closed, or its name
    // given to a new one): dropped, read away from the socket where it waits.
    void drop(String portal) throws IOException {
        portals.remove(portal);
        suspended.remove(portal);
        lost.remove(portal);
        lostState.remove(portal);
        if (portal.equals(waiting)) {
            takeWaiting(null);
        } else {
            final TripStash s = stashed.remove(portal);
            if (s != null) s.close();
        }
    }

    private String takeRest() throws IOException {
        clearSocket();
        if (suspended.isEmpty()) return null;
        final String[] names = suspended.toArray(new String[0]);
        // An Execute of each without a row limit, and a Sync.
        final java.io.ByteArrayOutputStream m = new java.io.ByteArrayOutputStream();
        for (String name : names) {
            final byte[] n = name.getBytes(StandardCharsets.UTF_8);
            m.write('E');
            putInt(m, 4 + n.length + 1 + 4);
            m.write(n, 0, n.length);
            m.write(0);
            putInt(m, 0);
        }
        m.write('S');
        putInt(m, 4);
        if (output == null || !output.sendOwn(m.toByteArray())) {
            return "HY000\tThe rest of the rows of the text's later results could not be asked for";
        }
        answersSent++;
        suspended.clear();
        final TripStash[] stashes = new TripStash[names.length];
        String failure = null;
        IOException refused = null;
        int k = 0;
        final byte[] h = new byte[5];
        final byte[] chunk = new byte[8192];
        broken = true;
        for (;;) {
            readOwn(h, 5);
            final byte type = h[0];
            long body = int4(h, 1) - 4L;
            if (body < 0) violation("a message of length " + (body + 4));
            if (type == 'Z') {
                readOwn(h, 1);
                break;
            }
            if (type == 'E') {
                final byte[] e = new byte[(int) Math.min(body, 1 << 20)];
                readOwn(e, e.length);
                skipOwn(body - e.length);
                if (failure == null) failure = errorText(e);
                failedUnseen = true;
                continue;
            }
            if (k >= names.length || failure != null || (type != 'D' && type != 'C' && type != 's')) {
                // (Notices and the like of rows the driver reads later.)
                skipOwn(body);
                continue;
            }
            if (stashes[k] == null && refused == null) {
                try {
                    stashes[k] = new TripStash(names[k], in.limit());
                } catch (IOException e) {
                    refused = e;
                }
            }
            TripStash to = stashes[k];
            if (to != null && !write(to, h, 5)) to = null;
            while (body > 0) {
                final int n = (int) Math.min(body, chunk.length);
                readOwn(chunk, n);
                body -= n;
                if (to != null && !write(to, chunk, n)) to = null;
            }
            if (to == null && stashes[k] != null) {
                if (refused == null) refused = stashes[k].failure;
                stashes[k].close();
                stashes[k] = null;
            }
            if (type == 'C' || type == 's') k++;
        }
        broken = false;
        final byte state = h[0];
        if (failure != null || refused != null) {
            for (TripStash st : stashes) {
                if (st != null) st.close();
            }
            if (failure != null) return failure;
            return "HY000\tThe rows of a result cannot be kept in a temporary file in " + TripStash.folder() + ": "
                    + TripStash.why(refused);
        }
        for (TripStash st : stashes) {
            if (st == null) continue;
            final byte[] z = {'Z', 0, 0, 0, 5, state};
            write(st, z, z.length);
            try {
                st.rewind();
            } catch (IOException e) {
                refused = e;
            }
        }
        if (refused != null) return takeRestRefused(stashes, refused);
        for (TripStash st : stashes) {
            if (st == null) continue;
            TripStash at = stashed.get(st.portal);
            if (at == null) {
                stashed.put(st.portal, st);
                at = st;
            } else {
                while (at.next != null) at = at.next;
                at.next = st;
                at = stashed.get(st.portal);
            }
            for (; at != null; at = at.next) {
                at.outlives = true;
                at.restate = true;
            }
        }
        return null;
    }

    private String takeRestRefused(TripStash[] stashes, IOException refused) {
        for (TripStash st : stashes) {
            if (st != null) st.close();
        }
        return "HY000\tThe rows of a result cannot be kept in a temporary file in " + TripStash.folder() + ": "
                + TripStash.why(refused);
    }

    // Writes to a file of rows; false (its failure kept in it) when it
    // cannot take them.
    private static boolean write(TripStash to, byte[] b, int n) {
        try {
            to.write(b, n);
            return true;
        } catch (IOException e) {
            to.failure = e;
            return false;
        }
    }

    private static void putInt(java.io.ByteArrayOutputStream m, int v) {
        m.write(v >>> 24);
        m.write(v >>> 16);
        m.write(v >>> 8);
        m.write(v);
    }

    // The fields of an ErrorResponse's body: "SQLSTATE\tmessage".
    static String errorText(byte[] b) {
        String state = "HY000";
        String message = "";
        int p = 0;
        while (p < b.length && b[p] != 0) {
            final byte field = b[p++];
            int end = p;
            while (end < b.length && b[end] != 0) end++;
            final String value = new String(b, p, end - p, StandardCharsets.UTF_8);
            if (field == 'C') state = value;
            if (field == 'M') message = value;
            p = end + 1;
        }
        return state + "\t" + message;
    }

    // Reads exactly n bytes of what the server sent, past what waits in the
    // carry.
    private void readOwn(byte[] b, int n) throws IOException {
        int got = 0;
        while (got < n) {
            int k;
            if (carryAt < carryEnd) {
                k = Math.min(n - got, carryEnd - carryAt);
                System.arraycopy(carry, carryAt, b, got, k);
                carryAt += k;
            } else {
                k = in.read(b, got, n - got);
                if (k <= 0) throw new IOException("The server ended the connection");
            }
            got += k;
        }
    }

    private void skipOwn(long n) throws IOException {
        final byte[] scratch = new byte[(int) Math.min(n, 8192)];
        while (n > 0) {
            final int k = (int) Math.min(n, scratch.length);
            readOwn(scratch, k);
            n -= k;
        }
    }

    // Before anything else the driver sends goes to the server: the answer
    // that waits leaves the socket, into a file.
    void clearSocket() throws IOException {
        if (waiting != null) moveWaiting();
    }
}
