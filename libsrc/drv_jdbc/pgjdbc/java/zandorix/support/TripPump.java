package zandorix.support;

import java.io.IOException;
import java.io.InputStream;
import java.net.SocketTimeoutException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.util.ArrayDeque;

/**
 * The socket of a guarded connection, taken out of the kernel's buffers
 * while nobody reads it.
 *
 * Rows the guard asks for ahead, and the rest of an answer it cut, come
 * while the application does other work; left in the socket they stop the
 * server in the middle of its statement, whose statement_timeout then
 * counts the application's time. Once told which answers are due
 * (drainTo), the pump's thread reads them as they come while the reader is
 * away (the application works between fetches), into memory up to a bound
 * and then into a file of its own, and the guard reads what was taken as it
 * would have read the socket. A reader that keeps up reads the socket
 * itself, through no thread, as it does without such answers.
 *
 * Nothing the pump does fails what the application asked: where its file
 * cannot be made or written, or would outgrow its bound, it stops taking,
 * and the rest stays in the socket as it would without it.
 */
final class TripPump extends InputStream implements Runnable {
    private final InputStream socket;

    // The socket's messages followed as they pass (by either thread, one at
    // a time: the pump's while it pumps, the reader's otherwise): the
    // header so far, the body left, and the ReadyForQuery messages read.
    private final byte[] header = new byte[5];
    private int headerHave;
    private long bodyLeft;
    private long ends;

    // ---- guarded by this ----
    // The pump's thread reads until `ends` reaches drainTo.
    private long drainTo;
    private boolean pumping;
    private boolean started;
    private boolean running;
    private boolean closed;
    // The reader waits for what the pump takes; the reader reads the socket
    // itself.
    private boolean readerWaits;
    private boolean readerInSocket;
    // The pump's thread waits with nothing owed.
    private boolean pumpSleeps;
    // What the pump met, handed to the reader once what it took is read;
    // a timeout of the socket's, handed to a reader that waits, once.
    private IOException failure;
    private SocketTimeoutException timedOut;
    private boolean atEnd;
    // What was taken and not yet read, in order: pieces in memory (a chunk
    // and its end) and runs of the file (NO_CHUNK: a run of the file).
    private final ArrayDeque<byte[]> pieces = new ArrayDeque<byte[]>();
    private final ArrayDeque<long[]> ranges = new ArrayDeque<long[]>();
    private int pieceAt;
    private long inMemory;
    private long taken;
    private FileChannel file;
    private long fileEnd;
    // The file could not be made or written, or reached its bound: nothing
    // more is taken until all that was taken is read.
    private boolean fileRefused;

    private final long memoryBound;
    // When the reader last read (the socket or what was taken). The pump
    // takes up the socket once the reader has been away for AWAY, so that a
    // reader that keeps up pays no hand-over; with memory full, it waits
    // PATIENCE for a reader that reads to make room before it takes into
    // the file.
    private volatile long readerAt;
    private static final long AWAY = 2L * 1000 * 1000;
    // While the reader is away for less than LONG_AWAY, the pump takes only
    // what waits in the socket already (it never blocks in a read, so a
    // reader that comes back finds the socket free), and looks again every
    // POLL; after it, it waits in the socket too (a stream that cannot tell
    // what waits in it, as TLS's, is taken then).
    private static final long LONG_AWAY = 50L * 1000 * 1000;
    private static final long POLL = 1;
    private static final long PATIENCE = 20L * 1000 * 1000;
    // The most the file may take: the setting's (limit), or where it names
    // none, half of what its folder had free when it was made.
    private final long limit;
    private long fileBound;
    private static final int CHUNK = 64 << 10;
    private static final byte[] NO_CHUNK = new byte[0];
    private final ArrayDeque<byte[]> spare = new ArrayDeque<byte[]>();

    TripPump(InputStream socket, long limit) {
        this.socket = socket;
        this.limit = limit;
        // (A few MB in the default heap; a small heap keeps its room for rows.)
        this.memoryBound = Math.max(4 * CHUNK, Math.min(16L << 20, Runtime.getRuntime().maxMemory() / 64));
    }

    /** The user's bound of a temporary file's bytes (-1: none set). */
    long limit() {
        return limit;
    }

    /**
     * Whether a thread may take up the pump (once: it then runs run()
     * until the connection closes).
     */
    synchronized boolean takeUp() {
        if (started || closed) return false;
        started = true;
        return true;
    }

    /**
     * The answers up to the n-th since the connection began are due: the
     * pump takes them out of the socket as they come. Called on the
     * reader's thread.
     */
    synchronized void drainTo(long n) {
        drainTo = Math.max(drainTo, n);
        readerAt = System.nanoTime();
        kick();
    }

    // Answers are owed that the pump's thread may take (it runs, and has
    // met no end). Guarded by this.
    private boolean owed() {
        return running && !closed && !fileRefused && ends < drainTo && failure == null && !atEnd;
    }

    // Wakes the pump's thread where it sleeps with nothing owed; while
    // answers are owed it looks for itself every AWAY whether the reader is
    // away, so that the reader's own reads wake nobody. Guarded by this.
    private void kick() {
        if (pumpSleeps && owed()) notifyAll();
    }

    @Override
    public int read() throws IOException {
        final byte[] one = new byte[1];
        final int n = read(one, 0, 1);
        return n <= 0 ? -1 : one[0] & 0xFF;
    }

    @Override
    public int read(byte[] b, int off, int len) throws IOException {
        if (len <= 0) return 0;
        synchronized (this) {
            for (;;) {
                if (taken > 0) return fromPieces(b, off, len);
                if (!pumping) break;
                if (timedOut != null) {
                    final SocketTimeoutException e = timedOut;
                    timedOut = null;
                    throw e;
                }
                readerWaits = true;
                try {
                    wait();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    throw new IOException("Interrupted while rows were read ahead");
                } finally {
                    readerWaits = false;
                }
            }
            if (failure != null) throw failure;
            if (atEnd) return -1;
            readerInSocket = true;
        }
        // Nothing taken, and the pump idle: the socket itself.
        try {
            final int n = socket.read(b, off, len);
            if (n > 0) follow(b, off, n);
            return n;
        } finally {
            synchronized (this) {
                readerInSocket = false;
                readerAt = System.nanoTime();
                kick();
            }
        }
    }

    @Override
    public synchronized int available() throws IOException {
        if (taken > 0 || pumping) return (int) Math.min(taken, Integer.MAX_VALUE);
        return socket.available();
    }

    @Override
    public void close() throws IOException {
        synchronized (this) {
            closed = true;
            pumping = false;
            dropFile();
            pieces.clear();
            ranges.clear();
            taken = 0;
            notifyAll();
        }
        socket.close();
    }

    // Hands on what the first piece holds. A piece is a chunk (its range
    // [0, end)) or a run of the file ([from, to)).
    private int fromPieces(byte[] b, int off, int len) throws IOException {
        final byte[] c = pieces.peekFirst();
        final long[] r = ranges.peekFirst();
        final int n = (int) Math.min(len, r[1] - r[0] - pieceAt);
        if (c != NO_CHUNK) {
            System.arraycopy(c, pieceAt, b, off, n);
            inMemory -= n;
        } else {
            final int got = file.read(ByteBuffer.wrap(b, off, n), r[0] + pieceAt);
            if (got != n) throw new IOException("Rows read ahead into a temporary file cannot be read back");
        }
        pieceAt += n;
        taken -= n;
        readerAt = System.nanoTime();
        if (pieceAt == r[1] - r[0]) {
            pieces.removeFirst();
            ranges.removeFirst();
            pieceAt = 0;
            if (c != NO_CHUNK && c.length == CHUNK && spare.size() < 4) spare.addLast(c);
            if (taken == 0) {
                // All read: the file goes (a connection keeps none while
                // nothing waits in it), and may be tried again.
                fileRefused = false;
                dropFile();
                fileEnd = 0;
                kick();
            }
        }
        notifyAll();
        return n;
    }

    private void dropFile() {
        if (file == null) return;
        try {
            file.close();
        } catch (IOException e) {
            // nothing of it is read any more
        }
        file = null;
    }

    // ======================================================================
    // The pump's thread
    // ======================================================================

    /** The pump's thread: a thread of the driver's that blocks the host's signals. */
    @Override
    public void run() {
        synchronized (this) {
            running = true;
            kick();
        }
        try {
            pump();
        } finally {
            synchronized (this) {
                running = false;
                pumping = false;
                notifyAll();
            }
        }
    }

    private void pump() {
        byte[] buf = null;
        for (;;) {
            synchronized (this) {
                while (!closed && !pumping) {
                    try {
                        if (!owed()) {
                            pumpSleeps = true;
                            try {
                                wait();
                            } finally {
                                pumpSleeps = false;
                            }
                            continue;
                        }
                        final long away = System.nanoTime() - readerAt;
                        if (!readerInSocket && away >= AWAY) {
                            pumping = true;
                            break;
                        }
                        final long w = readerInSocket || away < 0 ? AWAY : AWAY - away;
                        wait(w / 1000000, (int) (w % 1000000));
                    } catch (InterruptedException e) {
                        return;
                    }
                }
                if (closed) return;
                if (buf == null) buf = spare.isEmpty() ? new byte[CHUNK] : spare.removeFirst();
            }
            int n;
            try {
                if (System.nanoTime() - readerAt < LONG_AWAY && socket.available() <= 0) {
                    synchronized (this) {
                        // Nothing waits: a reader that comes back reads the
                        // socket itself.
                        pumping = false;
                        notifyAll();
                        try {
                            wait(POLL);
                        } catch (InterruptedException e) {
                            return;
                        }
                    }
                    continue;
                }
                n = socket.read(buf, 0, buf.length);
            } catch (SocketTimeoutException e) {
                // The connection's network timeout bounds a wait of the
                // reader's: while nobody waits, the pump waits on.
                synchronized (this) {
                    if (readerWaits) {
                        timedOut = e;
                        notifyAll();
                    }
                }
                continue;
            } catch (IOException e) {
                synchronized (this) {
                    stop(e);
                }
                continue;
            }
            synchronized (this) {
                if (closed) return;
                if (n < 0) {
                    atEnd = true;
                    pumping = false;
                    notifyAll();
                    continue;
                }
                follow(buf, 0, n);
                if (keep(buf, n)) buf = null;
                // Done, or the reader is back: it reads what was taken, then
                // the socket itself.
                if (ends >= drainTo || readerWaits || System.nanoTime() - readerAt < AWAY) pumping = false;
                notifyAll();
            }
        }
    }

    private void stop(IOException e) {
        failure = e;
        pumping = false;
        notifyAll();
    }

    // Keeps b[0, n): true where b itself is kept (in memory).
    private boolean keep(byte[] b, int n) {
        // Memory full: a reader that takes what was taken makes room soon,
        // and its rows need no file; one that takes nothing for a while
        // (the application works between fetches) leaves them to the file.
        while (inMemory + n > memoryBound && !closed) {
            final long idle = System.nanoTime() - readerAt;
            if (idle >= PATIENCE) break;
            try {
                wait(Math.max(1, (PATIENCE - idle) / 1000000));
            } catch (InterruptedException e) {
                break;
            }
        }
        taken += n;
        if (inMemory + n <= memoryBound) {
            pieces.addLast(b);
            ranges.addLast(new long[] {0, n});
            inMemory += n;
            return true;
        }
        try {
            if (file == null) {
                file = TripStash.open();
                fileBound = TripStash.bound(limit);
            }
            if (fileEnd + n > fileBound) throw new IOException("past the bound");
            final ByteBuffer w = ByteBuffer.wrap(b, 0, n);
            while (w.hasRemaining()) file.write(w, fileEnd + w.position());
        } catch (IOException e) {
            // Kept in memory all the same (it was read), and nothing more
            // is taken: the rest waits in the socket.
            fileRefused = true;
            pumping = false;
            pieces.addLast(b);
            ranges.addLast(new long[] {0, n});
            inMemory += n;
            return true;
        }
        final long[] last = ranges.peekLast();
        if (last != null && pieces.peekLast() == NO_CHUNK && last[1] == fileEnd) {
            last[1] += n;
        } else {
            // (ArrayDeque holds no null: a file's run is marked by NO_CHUNK.)
            pieces.addLast(NO_CHUNK);
            ranges.addLast(new long[] {fileEnd, fileEnd + n});
        }
        fileEnd += n;
        return false;
    }

    // Follows the messages of b[off, off + n) read from the socket.
    private void follow(byte[] b, int off, int n) {
        int p = off;
        final int end = off + n;
        while (p < end) {
            if (bodyLeft > 0) {
                final int k = (int) Math.min(bodyLeft, end - p);
                p += k;
                bodyLeft -= k;
                continue;
            }
            header[headerHave++] = b[p++];
            if (headerHave < 5) continue;
            headerHave = 0;
            if (header[0] == 'Z') ends++;
            bodyLeft = (long) TripGuard.int4(header, 1) - 4;
        }
    }
}
