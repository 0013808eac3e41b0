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
    private final FileChannel file;
    private final ByteBuffer buffer = ByteBuffer.allocate(64 << 10);
    private long length;
    private long at;

    TripStash(String portal) throws IOException {
        this.portal = portal;
        final String dir = System.getenv("TMPDIR");
        final Path path = Files.createTempFile(Paths.get(dir == null || dir.isEmpty() ? "/tmp" : dir), "zdxrows", null,
                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
        try {
            file = FileChannel.open(path, StandardOpenOption.READ, StandardOpenOption.WRITE);
        } finally {
            Files.delete(path);
        }
    }

    /** Appends b[0, n). */
    void write(byte[] b, int n) throws IOException {
        int p = 0;
        while (p < n) {
            final int k = Math.min(buffer.remaining(), n - p);
            buffer.put(b, p, k);
            p += k;
            if (!buffer.hasRemaining()) spill();
        }
    }

    private void spill() throws IOException {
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

    /** The last n bytes read are read again. */
    void unread(int n) {
        at -= n;
    }

    void close() {
        try {
            file.close();
        } catch (IOException e) {
            // nothing of it is read any more
        }
    }
}
