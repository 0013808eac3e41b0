package zandorix.support;

import java.io.IOException;
import java.nio.charset.StandardCharsets;

/**
 * Before the driver's own transaction of a text of several statements ends
 * (and its portals with it), a TripGuard reads the rows the server still
 * holds of each suspended portal into files that outlive the transaction.
 */
abstract class TripRest extends TripKept {
    TripRest(TripPump in) {
        super(in);
    }


    String takeRest() throws IOException {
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

    String takeRestRefused(TripStash[] stashes, IOException refused) {
        for (TripStash st : stashes) {
            if (st != null) st.close();
        }
        return "HY000\tThe rows of a result cannot be kept in a temporary file in " + TripStash.folder() + ": "
                + TripStash.why(refused);
    }

    // Writes to a file of rows; false (its failure kept in it) when it
    // cannot take them.
    static boolean write(TripStash to, byte[] b, int n) {
        try {
            to.write(b, n);
            return true;
        } catch (IOException e) {
            to.failure = e;
            return false;
        }
    }

    static void putInt(java.io.ByteArrayOutputStream m, int v) {
        m.write(v >>> 24);
        m.write(v >>> 16);
        m.write(v >>> 8);
        m.write(v);
    }

    // Reads exactly n bytes of what the server sent, past what waits in the
    // carry.
    void readOwn(byte[] b, int n) throws IOException {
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

    void skipOwn(long n) throws IOException {
        final byte[] scratch = new byte[(int) Math.min(n, 8192)];
        while (n > 0) {
            final int k = (int) Math.min(n, scratch.length);
            readOwn(scratch, k);
            n -= k;
        }
    }
}
