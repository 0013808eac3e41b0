package zandorix.support;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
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
    // The Executes of the first answer due that ended (CommandComplete,
    // PortalSuspended, EmptyQueryResponse); -1 after an error, after which
    // the server runs nothing more of it.
    private int executesEnded;

    private final InputStream in;
    private TripGuardOutput output;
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
    private static final byte[] SET_AUTOSAVE = "SAVEPOINT PGJDBC_AUTOSAVE\0".getBytes(StandardCharsets.US_ASCII);
    private static final byte[] RELEASE_AUTOSAVE =
            "RELEASE SAVEPOINT PGJDBC_AUTOSAVE\0".getBytes(StandardCharsets.US_ASCII);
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
    private TripStash serving;
    // CloseComplete answers the driver was given before the server's came.
    private int closesOwed;
    // The body of a ReadyForQuery comes next: the transaction's state, at
    // whose end the portals of the answers kept end too.
    private boolean stateNext;
    // The transaction's state a ReadyForQuery of the guard's own gives: the
    // server is in the middle of a portal's rows, which are only read
    // inside a transaction.
    private static final byte IN_TRANSACTION = 'T';

    // A part takes at least this much before it is cut.
    private static final long MIN_PART = 1L << 20;
    // The least a read asks of the socket: a message's header and more.
    private static final int SMALLEST_READ = 16;

    private TripGuard(InputStream in) {
        this.in = in;
    }

    /**
     * Puts a guard between the JDBC driver of c and its socket, where c is
     * PostgreSQL's and its insides are as the guard knows them; false, with
     * c left as it was, otherwise.
     */
    public static boolean install(Connection c) {
        try {
            final ClassLoader loader = c.getClass().getClassLoader();
            final Class<?> baseClass = Class.forName("org.postgresql.core.BaseConnection", false, loader);
            if (!c.isWrapperFor(baseClass)) return false;
            final Object base = c.unwrap(baseClass);
            final Object executor = baseClass.getMethod("getQueryExecutor").invoke(base);
            final Object stream = field(executor.getClass(), "pgStream").get(executor);
            final Field inputField = field(stream.getClass(), "pgInput");
            final Field outputField = field(stream.getClass(), "pgOutput");
            final Object input = inputField.get(stream);
            final OutputStream output = (OutputStream) outputField.get(stream);
            final Class<?> inputClass = input.getClass();
            // Nothing read ahead of the guard: it sees every message from its
            // first byte.
            if (field(inputClass, "index").getInt(input) != field(inputClass, "endIndex").getInt(input)) return false;
            final Field wrappedField = field(inputClass, "wrapped");
            final InputStream socket = (InputStream) wrappedField.get(input);
            final Method getEncoding = stream.getClass().getMethod("getEncoding");
            final Method setEncoding = stream.getClass().getMethod("setEncoding", getEncoding.getReturnType());
            final Object encoding = getEncoding.invoke(stream);
            final TripGuard guard = new TripGuard(socket);
            wrappedField.set(input, guard);
            guard.output = new TripGuardOutput(guard, output);
            outputField.set(stream, guard.output);
            try {
                // The writer of encoded text writes through the guard too.
                setEncoding.invoke(stream, encoding);
            } catch (Exception e) {
                outputField.set(stream, output);
                wrappedField.set(input, socket);
                return false;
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
            return true;
        } catch (Exception | LinkageError e) {
            return false;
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
            return g.output.writeAside("RELEASE SAVEPOINT PGJDBC_AUTOSAVE");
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
                    serving.close();
                    serving = null;
                    continue;
                }
                final int pass = scan(b, off, off + n);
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
                    if (b[p] == 'I') dropKept();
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
            if (type == 'D') {
                if (partRows == 0) startPart();
                if (partRows > 0 && cutHere(length)) {
                    unread(b, p, to);
                    if (serving == null) {
                        waiting = due.peekFirst();
                    } else {
                        // The rest stays aside for the next fetch.
                        keep(serving);
                        serving = null;
                    }
                    putMade((byte) 's', 4, -1);
                    putMade((byte) 'Z', 5, IN_TRANSACTION);
                    endPart();
                    return p - from;
                }
                partRows++;
                partBytes += length;
            } else if (type == 'Z') {
                endPart();
                if (serving == null) {
                    answered();
                    failedUnseen = false;
                    stateNext = true;
                }
            } else if (type == 's' || type == 'C' || type == 'I') {
                endPart();
                if (executesEnded >= 0 && serving == null) executesEnded++;
            } else if (type == 'E') {
                endPart();
                if (serving == null) executesEnded = -1;
            }
            bodyLeft = length - 4;
            p += 5;
        }
        return to - from;
    }

    // Whether a DataRow of `length` bytes ends the part before it.
    private boolean cutHere(int length) {
        if (serving == null) {
            final String portal = due.peekFirst();
            if (portal == null || portal == NOT_CUT || executesEnded != dueBefore.peekFirst()) return false;
        }
        if (partMost > 0 && partRows >= partMost) return true;
        return partBytes + length > partBound;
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
        }
        executesEnded = 0;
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
        for (TripStash s : stashed.values()) s.close();
        stashed.clear();
        portals.clear();
        keepArmed = false;
        keepHeld = false;
    }

    // Passes the rest of the answer that waits in the socket, to the end of
    // its ReadyForQuery, to `to` (null: dropped); bytes past it stay.
    private void takeWaiting(TripStash to) throws IOException {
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
                if (scratch[p] == 'E') failedUnseen = true;
                if (scratch[p] == 'Z') {
                    ended = true;
                    answered();
                }
                p += 5;
            }
            if (to != null) to.write(scratch, p);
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
    }

    // Moves the rest of the answer that waits in the socket into a file.
    private void moveWaiting() throws IOException {
        final TripStash stash = new TripStash(waiting);
        try {
            takeWaiting(stash);
        } catch (IOException e) {
            stash.close();
            throw e;
        }
        stash.rewind();
        keep(stash);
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
        return waiting == null && stashed.isEmpty();
    }

    // Whether the portal's answer waits in the socket or was moved aside.
    boolean keeps(String portal) {
        return portal != null && (portal.equals(waiting) || stashed.containsKey(portal));
    }

    // A request was written whose answer ends with ReadyForQuery: `portal`
    // the portal of its last Execute (NOT_CUT: none whose rows may be cut),
    // `before` the Executes before it, `most` the rows the driver asked of
    // it where more were asked of the server (else 0).
    void expect(String portal, int before, int most) {
        if (due.isEmpty() && serving == null) partMost = most;
        due.addLast(portal == null || portal.isEmpty() ? NOT_CUT : portal);
        dueBefore.addLast(before);
        dueMost.addLast(most);
    }

    // A message went aside: its answer is the next one due.
    void expectAside() {
        if (due.isEmpty() && serving == null) partMost = 0;
        due.addLast(ASIDE);
        dueBefore.addLast(0);
        dueMost.addLast(0);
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
        if (portal.equals(waiting)) {
            takeWaiting(null);
        } else {
            final TripStash s = stashed.remove(portal);
            if (s != null) s.close();
        }
    }

    // Before anything else the driver sends goes to the server: the answer
    // that waits leaves the socket, into a file.
    void clearSocket() throws IOException {
        if (waiting != null) moveWaiting();
    }
}
