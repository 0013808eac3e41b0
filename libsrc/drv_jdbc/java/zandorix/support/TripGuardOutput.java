package zandorix.support;

import java.io.IOException;
import java.io.OutputStream;

/** The JDBC driver's side of a TripGuard: what it writes to the server. */
final class TripGuardOutput extends OutputStream {
    private final TripGuard guard;
    private final byte[] one = new byte[1];

    TripGuardOutput(TripGuard guard) {
        this.guard = guard;
    }

    @Override
    public void write(int b) throws IOException {
        one[0] = (byte) b;
        guard.write(one, 0, 1);
    }

    @Override
    public void write(byte[] b, int off, int len) throws IOException {
        guard.write(b, off, len);
    }

    @Override
    public void flush() throws IOException {
        guard.flush();
    }

    @Override
    public void close() throws IOException {
        guard.closeOutput();
    }
}
