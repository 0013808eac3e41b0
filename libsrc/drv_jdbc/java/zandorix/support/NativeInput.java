package zandorix.support;

import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.Reader;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.Charset;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CodingErrorAction;

/**
 * A parameter value the JDBC driver reads as a stream straight from the
 * memory that holds it (a direct buffer over native memory): no copy of it
 * is made on the Java heap. The memory must stay until the statement has
 * run with it.
 */
public final class NativeInput extends InputStream {
    private final ByteBuffer data;

    public NativeInput(ByteBuffer data) {
        this.data = data.duplicate();
    }

    @Override
    public int read() {
        return data.hasRemaining() ? data.get() & 0xFF : -1;
    }

    @Override
    public int read(byte[] b, int off, int len) {
        if (len == 0) return 0;
        if (!data.hasRemaining()) return -1;
        final int n = Math.min(len, data.remaining());
        data.get(b, off, n);
        return n;
    }

    @Override
    public long skip(long n) {
        final int k = (int) Math.max(0, Math.min(n, data.remaining()));
        data.position(data.position() + k);
        return k;
    }

    @Override
    public int available() {
        return data.remaining();
    }

    // A decoder of the character set (null: the VM's default) that replaces what it cannot read.
    private static CharsetDecoder decoderOf(String name) {
        final Charset charset = name == null ? Charset.defaultCharset() : Charset.forName(name);
        return charset.newDecoder().onMalformedInput(CodingErrorAction.REPLACE)
                .onUnmappableCharacter(CodingErrorAction.REPLACE);
    }

    /** The text of the bytes in the character set (null: the VM's default) as a character stream. */
    public static Reader reader(ByteBuffer data, String charset) {
        return new InputStreamReader(new NativeInput(data), decoderOf(charset));
    }

    /** The UTF-16 units the reader of the same bytes gives. */
    public static int units(ByteBuffer data, String charset) {
        final CharsetDecoder decoder = decoderOf(charset);
        final ByteBuffer in = data.duplicate();
        final CharBuffer out = CharBuffer.allocate(8192);
        long units = 0;
        while (true) {
            final boolean full = decoder.decode(in, out, true).isOverflow();
            units += out.position();
            out.clear();
            if (!full) break;
        }
        while (decoder.flush(out).isOverflow()) {
            units += out.position();
            out.clear();
        }
        units += out.position();
        return (int) Math.min(units, Integer.MAX_VALUE);
    }
}
