package zandorix.support;

import java.io.EOFException;
import java.io.IOException;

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
public final class TripGuard extends TripRest {

    TripGuard(TripPump in) {
        super(in);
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
    int scan(byte[] b, int from, int to) throws IOException {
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

    // Whether a DataRow of `length` bytes ends the part before it.
    boolean cutHere(int length) {
        if (!cuttable()) return false;
        if (partMost > 0 && partRows >= partMost) return true;
        return partBytes + length > partBound;
    }

    // Whether the rows being read may be cut: those of a named portal's
    // Execute, the last of its answer, which the driver fetches on from.
    boolean cuttable() {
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
    boolean dropHere(int length) {
        return partRows > 0 && !cuttable() && partBytes + length > partBound;
    }

    // Whether the rows being read, of an Execute of a named portal with a
    // row limit that another Execute of the answer follows (a text of
    // several statements), outgrow the part: then moved aside (diverting),
    // the driver given the Execute's end (PortalSuspended) at once.
    boolean divertHere(int length) {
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
    void endDivert() throws IOException {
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

    byte[] droppedError() {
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
}
