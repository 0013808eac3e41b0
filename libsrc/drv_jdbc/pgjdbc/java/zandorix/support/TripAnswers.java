package zandorix.support;

import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.util.ArrayDeque;
import java.util.HashMap;

/**
 * What a TripGuard keeps of a connection's answers: those due from the
 * server, in order, and what the protocol allows in each (its Executes and
 * their row limits, the portals the server suspended); the part of an answer
 * being handed on; the guard's own messages; and the state the rest of the
 * guard (TripKept, TripRest, TripGuard) reads and writes.
 */
abstract class TripAnswers extends InputStream {
    TripAnswers(TripPump in) {
        this.in = in;
    }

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
    final ArrayDeque<String> due = new ArrayDeque<String>();
    final ArrayDeque<Integer> dueBefore = new ArrayDeque<Integer>();
    // The most rows the driver asked for in each (0: as many as come).
    final ArrayDeque<Integer> dueMost = new ArrayDeque<Integer>();
    // The row limit each Execute of an answer asked of the server (0: none,
    // UNKNOWN: not followed), in order; NO_LIMITS for an answer of no
    // Executes of the extended protocol (a simple query's).
    final ArrayDeque<int[]> dueLimits = new ArrayDeque<int[]>();
    final ArrayDeque<String[]> dueNames = new ArrayDeque<String[]>();
    // Whether an answer ends with a simple query's (a Query sent after the
    // Executes, or alone), whose rows come after the Executes'.
    final ArrayDeque<Boolean> dueSimple = new ArrayDeque<Boolean>();
    // Portals whose last Execute the server suspended (it holds more of
    // their rows), by name.
    final java.util.LinkedHashSet<String> suspended = new java.util.LinkedHashSet<String>();
    static final int UNKNOWN = -1;
    static final int[] NO_LIMITS = new int[0];
    static final String[] NO_NAMES = new String[0];
    // The rows of the current Execute of the first answer due so far.
    int executeRows;
    // Rows of an Execute moved aside into its portal's file (divertHere):
    // the file, the bytes of the message being moved still to come, and
    // whether that message ends them; why the file could not take them.
    TripStash diverting;
    long divertLeft;
    boolean divertEnds;
    IOException divertFailed;
    // Rows of a result that cannot be cut are read away (dropHere): from
    // row droppedAt, after droppedBytes; its end is dropped in turn once the
    // failure said in its place has passed (dropEnd).
    boolean dropping;
    boolean dropEnd;
    int droppedAt;
    long droppedBytes;
    // How the JDBC driver runs statements, where it holds every result whole
    // ("" where it reads results in parts).
    String mode = "";
    // Notices of the answers read since the last ReadyForQuery, and the most
    // kept of them.
    int notices;
    static final int NOTICES_KEPT = 100;
    // The Executes of the first answer due that ended (CommandComplete,
    // PortalSuspended, EmptyQueryResponse); -1 after an error, after which
    // the server runs nothing more of it.
    int executesEnded;

    final TripPump in;
    TripGuardOutput output;
    // The answers the driver's requests were sent for so far (each ends
    // with a ReadyForQuery of the server's), counted as the pump counts
    // those that came.
    long answersSent;
    // The driver's query executor, which tells its savepoints' mode, and
    // whether it releases each (null getAutoSave: not known).
    Object executor;
    Method getAutoSave;
    boolean releasesSavepoints;

    // ---- reading ----
    // Bytes of the current message's body still to pass.
    long bodyLeft;
    // Bytes of a message of an answer sent aside still to take out, and
    // whether that message ends the answer.
    long asideLeft;
    boolean asideEnds;
    // The JDBC driver's savepoint: its next release is kept back (armed),
    // the statement set it, the guard keeps it.
    boolean keepArmed;
    boolean keepSet;
    boolean keepHeld;
    // The JDBC driver's savepoint around each statement, by the name it
    // gives it, and its texts.
    static final String AUTOSAVE = "PGJDBC_AUTOSAVE";
    static final byte[] SET_AUTOSAVE = ("SAVEPOINT " + AUTOSAVE + "\0").getBytes(StandardCharsets.US_ASCII);
    static final byte[] RELEASE_AUTOSAVE =
            ("RELEASE SAVEPOINT " + AUTOSAVE + "\0").getBytes(StandardCharsets.US_ASCII);
    // Bytes read from the socket and not yet handed on, from carryAt.
    byte[] carry = new byte[64];
    int carryAt;
    int carryEnd;
    // Messages of the guard's own to hand on first, from madeAt.
    byte[] made = new byte[64];
    int madeAt;
    int madeEnd;
    // The part of an answer being handed on: its rows and bytes, the most
    // bytes it may take, and the most rows (0: no bound but the server's).
    int partRows;
    long partBytes;
    long partBound;
    int partMost;
    // What was asked of the server and came, by portal: ASKED rows asked,
    // DRIVER_ASKED the rows the driver's last fetch asked for, ROWS and
    // BYTES the rows that came and their bytes. The part being handed on
    // counts into partOf.
    final HashMap<String, long[]> portals = new HashMap<String, long[]>();
    static final int ASKED = 0, DRIVER_ASKED = 1, ROWS = 2, BYTES = 3;
    long[] partOf;
    // The most a fetch asks ahead for, in bytes of rows like those of its
    // portal so far.
    static final long AHEAD_BYTES = 32L << 20;
    // The portal whose answer waits in the socket (null: none).
    String waiting;
    // An error of the server's was taken out of the socket (into a file, or
    // dropped with its portal) since the last answer the driver read from
    // it: the transaction failed though the driver has not seen it.
    boolean failedUnseen;
    // Reading an answer out of the socket failed in its middle: where the
    // next message begins is not known, and nothing more is read.
    boolean broken;
    // Answers moved into files, by portal, and the one being handed on.
    final HashMap<String, TripStash> stashed = new HashMap<String, TripStash>();
    // Answers that could not be moved into a file (its folder full,
    // missing or past its bound), read away instead, by portal: what the
    // driver's next fetch of it is answered (the reason, and the
    // transaction's state the server gave at the answer's end).
    final HashMap<String, String> lost = new HashMap<String, String>();
    final HashMap<String, Byte> lostState = new HashMap<String, Byte>();
    // The state the last ReadyForQuery read away gave.
    byte lastState = IN_TRANSACTION;
    TripStash serving;
    // CloseComplete answers the driver was given before the server's came.
    int closesOwed;
    // The body of a ReadyForQuery comes next: the transaction's state, at
    // whose end the portals of the answers kept end too.
    boolean stateNext;
    // The state the server's last ReadyForQuery gave, and the body of a kept
    // answer's ReadyForQuery comes next that is to tell it instead.
    byte serverState = 'I';
    boolean restateNext;
    // The transaction's state a ReadyForQuery of the guard's own gives: the
    // server is in the middle of a portal's rows, which are only read
    // inside a transaction.
    static final byte IN_TRANSACTION = 'T';

    // A part takes at least this much before it is cut.
    static final long MIN_PART = 1L << 20;
    // The least a read asks of the socket: a message's header and more.
    static final int SMALLEST_READ = 16;

    static int int4(byte[] b, int at) {
        return ((b[at] & 0xFF) << 24) | ((b[at + 1] & 0xFF) << 16) | ((b[at + 2] & 0xFF) << 8) | (b[at + 3] & 0xFF);
    }

    // Follows a message of the first answer due, read from the socket: the
    // Execute it belongs to, and whether the protocol allows it there. One
    // it does not (a server's fault, or something between) fails the
    // connection: read as it stands it would be a result cut short, or rows
    // of another result.
    void followAnswer(byte type) throws IOException {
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
    void suspended(boolean more) {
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

    void nextExecute() {
        executesEnded++;
        executeRows = 0;
    }

    void violation(String what) throws IOException {
        broken = true;
        throw new IOException("The server broke the protocol: " + what + "; the connection is closed");
    }

    void startPart() {
        partOf = portals.get(serving != null ? serving.portal : due.peekFirst());
        final Runtime vm = Runtime.getRuntime();
        final long free = vm.maxMemory() - (vm.totalMemory() - vm.freeMemory());
        partBound = Math.max(MIN_PART, free / 3);
    }

    void endPart() {
        if (partOf != null && partRows > 0) {
            partOf[ROWS] += partRows;
            partOf[BYTES] += partBytes;
        }
        partOf = null;
        partRows = 0;
        partBytes = 0;
    }

    // The first answer due came to its end.
    void answered() {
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

    // A message of the guard's own with the body given.
    void putMade(byte type, byte[] body) {
        putMade(type, 4 + body.length, -1);
        if (madeEnd + body.length > made.length) made = java.util.Arrays.copyOf(made, madeEnd + body.length);
        System.arraycopy(body, 0, made, madeEnd, body.length);
        madeEnd += body.length;
    }

    // A message of the guard's own: type, length, and one byte of body
    // when body >= 0.
    void putMade(byte type, int length, int body) {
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

    // Whether a simple query's body is the JDBC driver's savepoint or its
    // release.
    static boolean isAutosave(byte[] b, int n) {
        return same(b, n, SET_AUTOSAVE) || same(b, n, RELEASE_AUTOSAVE);
    }

    static boolean same(byte[] b, int n, byte[] text) {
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
}
