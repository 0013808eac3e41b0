package zandorix.support;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;

/**
 * The writing side of a TripGuard: what the JDBC driver sends the server.
 * It follows the messages as they pass, so that the guard knows the answers
 * due and which of their rows it may cut. While an answer waits or was
 * moved aside, what the driver writes is held until it flushes: a plain
 * fetch of that answer's portal (Close messages of other objects, its
 * Execute, a Sync) is answered by the guard and never sent; anything else
 * goes to the server once the socket is clear of the answer that waits.
 * An Execute that passes is held until it is whole, so that a fetch may
 * ask the server for rows ahead (TripGuard.ask), and so is a simple query,
 * so that the release of the driver's own savepoint around a statement may
 * wait while the guard keeps that savepoint for a result (TripGuard.keep).
 */
final class TripGuardOutput extends OutputStream {
    private final TripGuard guard;
    private final OutputStream out;
    private final byte[] one = new byte[1];

    // The message being written: its header so far, the body left, and the
    // start of the body of an Execute or Close (the names it holds).
    private int headerHave;
    private final byte[] header = new byte[5];
    private long bodyLeft;
    private final byte[] body = new byte[NAME_BYTES];
    private int bodyHave;
    private static final int NAME_BYTES = 256;
    // Executes since the last Sync, the portal of the last one, and the
    // rows its driver asked for where the server was asked for more (0:
    // none). Portals bound since the last Sync.
    private int executes;
    private String executePortal;
    private int executeMost;
    private final ArrayList<String> bound = new ArrayList<String>();
    // The row limit each Execute since the last Sync asked of the server,
    // and its portal.
    private int[] limits = new int[4];
    private String[] names = new String[4];
    // The Execute or simple query being written is held in header and
    // body, to be sent when whole.
    private boolean holdingMessage;
    // The last message sent was the JDBC driver's savepoint, which it sends
    // ahead of a statement, or its release, which it sends after the
    // statement's answer; it flushes either alone: that flush waits for the
    // next request's (or for the driver's next read), so that both go in
    // one write.
    private boolean savepointLast;
    private boolean flushOwed;

    // Held while an answer waits or was moved aside: the bytes, and what
    // they are so far.
    private byte[] held = new byte[256];
    private int heldEnd;
    private int heldCloses;        // Close messages at its start
    private int heldClosesEnd;     // where they end
    private String heldFetch;      // the portal of an Execute of a kept answer (null: none)
    private int heldRows;          // the rows that Execute asks for
    private boolean heldSync;      // a Sync after it
    private boolean heldOther;     // anything else
    // Portals it closes (or makes anew) whose answers are kept: those end.
    private final ArrayList<String> heldEnded = new ArrayList<String>();

    TripGuardOutput(TripGuard guard, OutputStream out) {
        this.guard = guard;
        this.out = out;
    }

    @Override
    public void write(int b) throws IOException {
        one[0] = (byte) b;
        write(one, 0, 1);
    }

    @Override
    public void write(byte[] b, int off, int len) throws IOException {
        if (heldEnd == 0 && guard.passing()) {
            follow(b, off, len, false);
            return;
        }
        if (heldEnd + len > held.length) {
            final byte[] grown = new byte[Math.max(held.length * 2, heldEnd + len)];
            System.arraycopy(held, 0, grown, 0, heldEnd);
            held = grown;
        }
        System.arraycopy(b, off, held, heldEnd, len);
        heldEnd += len;
        follow(held, heldEnd - len, len, true);
    }

    @Override
    public void flush() throws IOException {
        if (heldEnd > 0) settle();
        if (savepointLast) {
            flushOwed = true;
            return;
        }
        flushOwed = false;
        out.flush();
    }

    // Before the driver reads an answer: what it flushed is sent.
    void flushOwed() throws IOException {
        if (!flushOwed) return;
        flushOwed = false;
        out.flush();
    }

    @Override
    public void close() throws IOException {
        out.close();
    }

    // Follows the messages written (split anywhere). Not holding, sends
    // them on to the server as they come, an Execute once whole (written()).
    private void follow(byte[] b, int off, int len, boolean holding) throws IOException {
        int p = off;
        int from = off;
        final int end = off + len;
        while (p < end) {
            if (headerHave < 5) {
                if (!holding && headerHave == 0 && (b[p] == 'E' || b[p] == 'Q')) {
                    if (p > from) out.write(b, from, p - from);
                    holdingMessage = true;
                }
                header[headerHave++] = b[p++];
                if (headerHave == 5) {
                    bodyLeft = TripGuard.int4(header, 1) - 4;
                    bodyHave = 0;
                    if (holdingMessage && bodyLeft > NAME_BYTES) {
                        // A name too long to follow: sent as it is.
                        out.write(header, 0, 5);
                        holdingMessage = false;
                        from = p;
                    }
                    if (bodyLeft == 0) written(holding, p);
                }
                if (holdingMessage) from = p;
                continue;
            }
            final int k = (int) Math.min(bodyLeft, end - p);
            if (header[0] == 'E' || header[0] == 'C' || header[0] == 'B' || header[0] == 'Q') {
                final int keep = Math.min(k, NAME_BYTES - bodyHave);
                if (keep > 0) {
                    System.arraycopy(b, p, body, bodyHave, keep);
                    bodyHave += keep;
                }
            }
            p += k;
            bodyLeft -= k;
            if (holdingMessage) from = p;
            if (bodyLeft == 0) written(holding, p);
        }
        if (!holding && p > from) out.write(b, from, p - from);
    }

    // A message was written whole; held, it ends at `end` in `held`.
    private void written(boolean holding, int end) throws IOException {
        final byte type = header[0];
        headerHave = 0;
        savepointLast = false;
        if (holding) {
            heldWritten(type, end);
            return;
        }
        switch (type) {
        case 'E':
            executePortal = name(0);
            executeMost = 0;
            if (executes == limits.length) {
                limits = java.util.Arrays.copyOf(limits, 2 * executes);
                names = java.util.Arrays.copyOf(names, 2 * executes);
            }
            names[executes] = executePortal;
            limits[executes++] = holdingMessage ? sendExecute() : TripGuard.UNKNOWN;
            break;
        case 'B':
            // (Only named portals are fetched.)
            if (bodyHave > 0 && body[0] != 0) bound.add(name(0));
            break;
        case 'C':
            if (bodyHave > 1 && body[0] == 'P') guard.closed(name(1));
            break;
        case 'S':
            expectSynced(false);
            executes = 0;
            executePortal = null;
            executeMost = 0;
            bound.clear();
            break;
        case 'Q':
            if (holdingMessage) {
                holdingMessage = false;
                // The release of a savepoint the guard keeps: answered here.
                if (guard.keeps(body, bodyHave)) break;
                out.write(header, 0, 5);
                out.write(body, 0, bodyHave);
                savepointLast = TripGuard.isAutosave(body, bodyHave);
            }
            // Its answer ends with a ReadyForQuery, and holds those of the
            // Executes sent before it (the JDBC driver sends its savepoint
            // after a BEGIN of the extended protocol): its rows come after
            // theirs, and none of them is cut.
            expectSynced(true);
            executes = 0;
            executePortal = null;
            executeMost = 0;
            bound.clear();
            break;
        case 'F':
            guard.expect(null, 0, 0, null, null, false);
            break;
        default:
            break;
        }
    }

    // An answer ending with a ReadyForQuery is due for what was written
    // since the last one: the Executes since, then a simple query's
    // results where `simple`.
    private void expectSynced(boolean simple) {
        final boolean cut = executes > 0 && !simple;
        guard.expect(cut ? executePortal : null, executes - 1, cut ? executeMost : 0,
                executes > 0 ? java.util.Arrays.copyOf(limits, executes) : TripGuard.NO_LIMITS,
                executes > 0 ? java.util.Arrays.copyOf(names, executes) : null, simple);
    }

    // Sends the Execute held whole: one of a named portal asks the server
    // for the rows the guard says. The row limit sent.
    private int sendExecute() throws IOException {
        holdingMessage = false;
        final String portal = executePortal;
        final int rowsAt = portal == null ? 0 : portal.getBytes(StandardCharsets.UTF_8).length + 1;
        if (portal != null && !portal.isEmpty() && rowsAt + 4 == bodyHave) {
            final int rows = TripGuard.int4(body, rowsAt);
            final int asking = guard.ask(portal, rows, !bound.contains(portal));
            if (asking != rows) {
                executeMost = rows;
                body[rowsAt] = (byte) (asking >>> 24);
                body[rowsAt + 1] = (byte) (asking >>> 16);
                body[rowsAt + 2] = (byte) (asking >>> 8);
                body[rowsAt + 3] = (byte) asking;
            }
        }
        out.write(header, 0, 5);
        out.write(body, 0, bodyHave);
        return portal != null && rowsAt + 4 == bodyHave ? TripGuard.int4(body, rowsAt) : TripGuard.UNKNOWN;
    }

    // Writes the simple query `sql` to go with the driver's next request:
    // its answer is taken out of the socket (TripGuard.ASIDE). False, with
    // nothing written, in the middle of a message or while an answer is
    // kept.
    boolean writeAside(String sql) throws IOException {
        if (headerHave != 0 || heldEnd != 0 || holdingMessage || !guard.passing()) return false;
        final byte[] text = sql.getBytes(StandardCharsets.UTF_8);
        final byte[] m = new byte[6 + text.length];
        final int length = m.length - 1;
        m[0] = 'Q';
        m[1] = (byte) (length >>> 24);
        m[2] = (byte) (length >>> 16);
        m[3] = (byte) (length >>> 8);
        m[4] = (byte) length;
        System.arraycopy(text, 0, m, 5, text.length);
        out.write(m, 0, m.length);
        guard.expectAside();
        return true;
    }

    // Sends messages of the guard's own whose answer it reads itself; false,
    // with nothing sent, in the middle of a message of the driver's or while
    // the driver's request is held.
    boolean sendOwn(byte[] m) throws IOException {
        if (headerHave != 0 || heldEnd != 0 || holdingMessage) return false;
        flushOwed = false;
        savepointLast = false;
        out.write(m, 0, m.length);
        out.flush();
        return true;
    }

    // The name at `from` in the body, or null when it is not all there.
    private String name(int from) {
        // (The unnamed statement or portal, the JDBC driver's most common.)
        if (from < bodyHave && body[from] == 0) return "";
        for (int i = from; i < bodyHave; i++) {
            if (body[i] == 0) return new String(body, from, i - from, StandardCharsets.UTF_8);
        }
        return null;
    }

    // A held message. A plain fetch is Close messages, an Execute of a
    // portal whose answer is kept, then a Sync.
    private void heldWritten(byte type, int end) {
        if (type == 'C' || type == 'B') {
            // A portal closed, or made anew under the name of one whose
            // answer is kept: that answer ended with the portal it was.
            final String named = type == 'C' ? (bodyHave > 1 && body[0] == 'P' ? name(1) : null) : name(0);
            if (guard.keeps(named)) heldEnded.add(named);
        }
        // The release of a savepoint the guard keeps, written last: taken
        // back and answered here.
        if (type == 'Q' && end == heldEnd && guard.keeps(body, bodyHave)) {
            heldEnd -= 5 + bodyHave;
            return;
        }
        if (type == 'C' && heldFetch == null && !heldOther) {
            heldCloses++;
            heldClosesEnd = end;
            return;
        }
        if (type == 'E') {
            final String portal = name(0);
            if (guard.keeps(portal)) {
                // (A second one, or one after other messages: not a plain fetch.)
                if (heldFetch != null) heldOther = true;
                heldFetch = portal;
                final int rowsAt = portal.getBytes(StandardCharsets.UTF_8).length + 1;
                heldRows = rowsAt + 4 <= bodyHave ? TripGuard.int4(body, rowsAt) : 0;
                return;
            }
        }
        if (type == 'S' && heldFetch != null && !heldSync) {
            heldSync = true;
            return;
        }
        heldOther = true;
    }

    // The driver flushed what it wrote while an answer is kept: a plain
    // fetch of it is answered by the guard (the Close messages with it go
    // to the server); anything else goes to the server once the socket is
    // clear of the answer that waits. Never an Execute of a kept answer
    // with anything else: its rows would be lost.
    private void settle() throws IOException {
        if (heldFetch != null && (heldOther || !heldSync || headerHave != 0 || heldEnded.contains(heldFetch)))
            throw new IOException("A result's rows were asked for with other statements before its rest");
        for (String ended : heldEnded) guard.drop(ended);
        if (heldFetch != null) {
            if (heldCloses > 0) out.write(held, 0, heldClosesEnd);
            guard.answerFetch(heldFetch, heldRows, heldCloses);
            clear();
            return;
        }
        guard.clearSocket();
        final int n = heldEnd;
        final byte[] b = held;
        clear();
        headerHave = 0;
        follow(b, 0, n, false);
    }

    private void clear() {
        heldEnd = 0;
        heldCloses = 0;
        heldClosesEnd = 0;
        heldFetch = null;
        heldRows = 0;
        heldSync = false;
        heldOther = false;
        heldEnded.clear();
        if (held.length > 4096) held = new byte[256];
    }
}
