package zandorix.support;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;

/**
 * The rest of an answer a TripGuard moved out of the socket: the server's
 * messages as they came, in a temporary file of their own, readable by its
 * owner only and removed from its folder as it is made.
 */
final class TripStash {
    final String portal;
    // The portal's answer after this one (a fetch each), and whether the
    // answers outlive the transaction they were read in (its portal closed
    // with it on the server, they are all that is left of it).
    TripStash next;
    boolean outlives;
    // Its answer's ReadyForQuery tells the server's state when it is
    // handed on, not when it was kept.
    boolean restate;
    // Why it could not take what was written (null: it took it all).
    IOException failure;
    private final FileChannel file;
    private final ByteBuffer buffer = ByteBuffer.allocate(64 << 10);
    private long length;
    private long at;

    // The most the file may take (bound()), and whether the user's setting
    // says so.
    private final long most;
    private final boolean limitSet;

    TripStash(String portal, long limit) throws IOException {
        this.portal = portal;
        file = open();
        most = bound(limit);
        limitSet = limit >= 0;
    }

    /** Why a file of the driver's failed, as the system says it. */
    static String why(IOException e) {
        final Throwable t = e;
        if (t instanceof java.nio.file.NoSuchFileException) return "No such file or directory";
        if (t instanceof java.nio.file.AccessDeniedException) return "Permission denied";
        if (t instanceof java.nio.file.FileSystemException) {
            final String reason = ((java.nio.file.FileSystemException) t).getReason();
            if (reason != null) return reason;
        }
        return t.getMessage() != null ? t.getMessage() : t.toString();
    }

    /**
     * A temporary file of the driver's, in TMPDIR (else /tmp), readable by
     * its owner only and removed from its folder as it is made.
     */
    static FileChannel open() throws IOException {
        final Path path = Files.createTempFile(Paths.get(folder()), "zdxrows", null,
                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
        try {
            return FileChannel.open(path, StandardOpenOption.READ, StandardOpenOption.WRITE);
        } finally {
            Files.delete(path);
        }
    }

    /**
     * The most bytes a file of the driver's may take: `limit` where the
     * user set one (0 and more), else half of what the folder has free.
     */
    static long bound(long limit) {
        if (limit >= 0) return limit;
        return new java.io.File(folder()).getUsableSpace() / 2;
    }

    static String folder() {
        final String dir = System.getenv("TMPDIR");
        return dir == null || dir.isEmpty() ? "/tmp" : dir;
    }

    /** Appends b[0, n). */
    void write(byte[] b, int n) throws IOException {
        write(b, 0, n);
    }

    /** Appends b[from, from + n). */
    void write(byte[] b, int from, int n) throws IOException {
        int p = from;
        n += from;
        while (p < n) {
            final int k = Math.min(buffer.remaining(), n - p);
            buffer.put(b, p, k);
            p += k;
            if (!buffer.hasRemaining()) spill();
        }
    }

    private void spill() throws IOException {
        if (length + buffer.position() > most) {
            throw new IOException("the rows would take more than " + (most >> 20) + " MB of it ("
                    + (limitSet ? "the bound ZDX_TEMP_LIMIT sets" : "half of its free space: ZDX_TEMP_LIMIT sets another bound")
                    + ")");
        }
        buffer.flip();
        while (buffer.hasRemaining()) length += file.write(buffer, length);
        buffer.clear();
    }

    /** What was written is read from its start. */
    void rewind() throws IOException {
        spill();
        at = 0;
    }

    /** Up to len bytes into b; 0 at the end. */
    int read(byte[] b, int off, int len) throws IOException {
        if (at >= length) return 0;
        final int n = file.read(ByteBuffer.wrap(b, off, (int) Math.min(len, length - at)), at);
        if (n > 0) at += n;
        return Math.max(n, 0);
    }

    /** Whether everything written was read. */
    boolean atEnd() {
        return at >= length;
    }

    /** The last n bytes read are read again. */
    void unread(int n) {
        at -= n;
    }

    void close() {
        if (next != null) next.close();
        next = null;
        try {
            file.close();
        } catch (IOException e) {
            // nothing of it is read any more
        }
    }
}
