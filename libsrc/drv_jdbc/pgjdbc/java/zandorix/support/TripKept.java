package zandorix.support;

import java.io.IOException;
import java.nio.charset.StandardCharsets;

/**
 * A TripGuard's answers kept aside: the rest of one cut, waiting in the
 * socket (or taken by the pump) until the driver fetches it, or moved into
 * a file when anything else goes to the server first; the files of a
 * portal's answers handed on as the driver fetches; and what the writing
 * side (TripGuardOutput) asks of them.
 */
abstract class TripKept extends TripAnswers {
    TripKept(TripPump in) {
        super(in);
    }


    // Gives b[from, to) back to the source it came from.
    void unread(byte[] b, int from, int to) {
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

    // No transaction is open: the portals whose answers were kept are gone
    // with it (and their names free for new ones).
    void dropKept() {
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
    IOException takeWaiting(TripStash to) throws IOException {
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
    void moveWaiting() throws IOException {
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
    void servedWhole() {
        final TripStash next = serving.next;
        serving.next = null;
        serving.close();
        serving = null;
        if (next != null) stashed.put(next.portal, next);
    }

    // A portal has one kept answer: one it replaces is over, and its file
    // goes now rather than when the collector finds it.
    void keep(TripStash stash) {
        final TripStash old = stashed.put(stash.portal, stash);
        if (old != null && old != stash) old.close();
    }

    void appendCarry(byte[] b, int k) {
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

    // Before anything else the driver sends goes to the server: the answer
    // that waits leaves the socket, into a file.
    void clearSocket() throws IOException {
        if (waiting != null) moveWaiting();
    }
}
