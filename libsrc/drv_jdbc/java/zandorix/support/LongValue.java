package zandorix.support;

import java.io.IOException;
import java.io.InputStream;
import java.io.Reader;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.CharBuffer;
import java.nio.charset.Charset;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;
import java.sql.ResultSet;
import java.sql.SQLException;

/**
 * A long value of the result's current row handed out in pieces as it is
 * read: text encoded in a character set (as String.getBytes would give it),
 * text as UTF-16 (little-endian), or bytes. It is read from the driver's
 * stream of the column, or from the whole value the driver hands out
 * (getString, getBytes), which is asked for when the first piece is wanted
 * and let go at the value's end, so that a row's long values are not held
 * all at once. Pieces are written into buffers the caller supplies (native
 * memory): nothing of the value is copied on the Java heap beyond a chunk at
 * a time.
 */
final class LongValue {
    static final int TEXT = 0;
    static final int WIDE = 1;
    static final int BYTES = 2;

    private static final int CHUNK = 8192;

    private final int form;
    private final Charset charset;
    private final ResultSet rs;
    private final int column;
    private final boolean stream;
    private final long length;   // bytes of the whole value as delivered; -1 unknown
    // Text read from the UTF-8 bytes the driver received (getBytes), not
    // from a String.
    private final boolean raw;

    // The whole value at hand (read from the driver), kept when the result
    // moves on (pinned).
    private String text;
    private byte[] bytes;
    private boolean pinned;
    private Reader reader;
    private InputStream input;

    // Reading state: chars not yet encoded, encoded bytes not yet delivered.
    private boolean opened;
    private CharBuffer chars;
    private boolean inputDone;
    private boolean flushed;
    private CharsetEncoder encoder;
    private ByteBuffer carry;
    private ByteBuffer head;     // delivered first: what a look at the value read
    private long served;

    private LongValue(int form, Charset charset, ResultSet rs, int column, boolean stream, long length, boolean raw) {
        this.form = form;
        this.charset = charset;
        this.rs = rs;
        this.column = column;
        this.stream = stream;
        this.length = length;
        this.raw = raw;
    }

    /** The driver's whole value of a column (getString, getBytes), of a known length. */
    static LongValue ofValue(int form, Charset charset, ResultSet rs, int column, long length) {
        return new LongValue(form, charset, rs, column, false, length, false);
    }

    /**
     * A text column's value from the UTF-8 bytes the driver hands out by
     * getBytes (TEXT in UTF-8, or WIDE), of a known length.
     */
    static LongValue ofUtf8(int form, Charset charset, ResultSet rs, int column, long length) {
        return new LongValue(form, charset, rs, column, false, length, true);
    }

    /** The UTF-16 units of valid UTF-8 text. */
    static long utf16Units(byte[] b) {
        long n = 0;
        for (byte x : b) {
            if ((x & 0xC0) != 0x80) n += (x & 0xF8) == 0xF0 ? 2 : 1;
        }
        return n;
    }

    /** The driver's character stream (TEXT, WIDE) or binary stream (BYTES) of a column; length -1: not known. */
    static LongValue ofStream(int form, Charset charset, ResultSet rs, int column, long length) {
        return new LongValue(form, charset, rs, column, true, length, false);
    }

    /**
     * The bytes s takes in the character set, as String.getBytes gives them
     * (a character the set cannot hold, or half a surrogate pair, is one
     * replacement byte); -1 for a set of several bytes other than UTF-8.
     */
    static long encodedLength(String s, Charset charset) {
        final int n = s.length();
        if ("UTF-8".equals(charset.name())) {
            long total = 0;
            for (int k = 0; k < n; k++) {
                final char ch = s.charAt(k);
                if (ch < 0x80) {
                    total += 1;
                } else if (ch < 0x800) {
                    total += 2;
                } else if (Character.isHighSurrogate(ch) && k + 1 < n && Character.isLowSurrogate(s.charAt(k + 1))) {
                    total += 4;
                    k++;
                } else if (Character.isSurrogate(ch)) {
                    total += 1;
                } else {
                    total += 3;
                }
            }
            return total;
        }
        if (charset.newEncoder().maxBytesPerChar() == 1.0f) return s.codePointCount(0, n);
        return -1;
    }

    /** Starts reading the value from its start; false when the driver gives it as null. */
    boolean open() throws IOException, SQLException {
        close();
        served = 0;
        head = null;
        inputDone = false;
        flushed = false;
        if (!stream && !pinned && !fetch()) return false;
        // The buffers and the encoder serve every opening.
        if (raw && form == TEXT) {
            // The bytes are the text as delivered.
        } else if (form != BYTES) {
            if (raw) {
                reader = new java.io.InputStreamReader(new java.io.ByteArrayInputStream(bytes),
                        java.nio.charset.StandardCharsets.UTF_8);
                if (chars == null || !chars.hasArray()) chars = CharBuffer.allocate(CHUNK);
                chars.clear();
                chars.flip();
            } else if (!stream) {
                chars = CharBuffer.wrap(text);
                inputDone = true;
            } else {
                reader = rs.getCharacterStream(column);
                if (reader == null) return false;
                if (chars == null) chars = CharBuffer.allocate(CHUNK);
                chars.clear();
                chars.flip();
            }
            if (form == TEXT) {
                if (encoder == null) {
                    encoder = charset.newEncoder().onMalformedInput(CodingErrorAction.REPLACE)
                            .onUnmappableCharacter(CodingErrorAction.REPLACE);
                }
                encoder.reset();
                emptyCarry();
            }
        } else if (stream) {
            input = rs.getBinaryStream(column);
            if (input == null) return false;
            emptyCarry();
        }
        opened = true;
        return true;
    }

    private void emptyCarry() {
        if (carry == null) carry = ByteBuffer.allocate(CHUNK);
        carry.clear();
        carry.flip();
    }

    // The driver's whole value; false for null.
    private boolean fetch() throws SQLException {
        if (form == BYTES || raw) {
            bytes = rs.getBytes(column);
            return bytes != null;
        }
        text = rs.getString(column);
        return text != null;
    }

    /**
     * The result moves on from the value's row: a value the driver hands out
     * whole is kept from now on (a stream can no longer be opened again).
     */
    void pin() throws SQLException {
        if (stream || pinned) return;
        if (text == null && bytes == null) fetch();
        pinned = true;
    }

    void close() {
        try {
            if (reader != null) reader.close();
            if (input != null) input.close();
        } catch (IOException e) {
            // Nothing more is read from it.
        }
        reader = null;
        input = null;
        opened = false;
    }

    /** Whether the value is read from the driver's stream (opening it again reads the result's row). */
    boolean isStream() {
        return stream;
    }

    /** Bytes delivered since the value was opened. */
    long served() {
        return served;
    }

    /** Puts bytes already read from the value back before the rest. */
    void unread(ByteBuffer b) {
        served -= b.remaining();
        head = b;
    }

    /**
     * Bytes of the value not yet delivered: exact, -4 when not known (some
     * are left then), 0 at its end.
     */
    long left() throws IOException, SQLException {
        if (length >= 0) return length - served;
        if (!opened && !open()) return 0;
        return more() ? -4 : 0;
    }

    /** Fills out from its position up to its limit; returns the bytes written (fewer at the end only). */
    int fill(ByteBuffer out) throws IOException, SQLException {
        if (length >= 0 && served >= length) return 0;
        if (!opened && !open()) return 0;
        final int start = out.position();
        if (head != null) drain(head, out);
        while (out.hasRemaining()) {
            if (form == WIDE) {
                if (out.remaining() < 2) break;
                if (!chars.hasRemaining() && !readChars()) break;
                final CharBuffer view = out.order(ByteOrder.LITTLE_ENDIAN).asCharBuffer();
                final int n = Math.min(view.remaining(), chars.remaining());
                final int limit = chars.limit();
                chars.limit(chars.position() + n);
                view.put(chars);
                chars.limit(limit);
                out.position(out.position() + 2 * n);
            } else if ((form == BYTES || raw && form == TEXT) && !stream) {
                final int at = (int) served + (out.position() - start);
                final int n = Math.min(out.remaining(), bytes.length - at);
                if (n <= 0) break;
                out.put(bytes, at, n);
            } else {
                if (!carry.hasRemaining() && !produce()) break;
                drain(carry, out);
            }
        }
        final int n = out.position() - start;
        served += n;
        // At its end, a whole value goes (it is asked for again to be read
        // once more).
        if (!stream && !pinned && length >= 0 && served >= length) {
            text = null;
            bytes = null;
            chars = null;
            close();
        }
        return n;
    }

    private static void drain(ByteBuffer from, ByteBuffer out) {
        final int n = Math.min(from.remaining(), out.remaining());
        final int limit = from.limit();
        from.limit(from.position() + n);
        out.put(from);
        from.limit(limit);
    }

    private boolean more() throws IOException {
        if (head != null && head.hasRemaining()) return true;
        switch (form) {
        case WIDE:
            return chars.hasRemaining() || readChars();
        case TEXT:
            if (raw) return served < bytes.length;
            return carry.hasRemaining() || produce();
        case BYTES:
            if (!stream) return served < bytes.length;
            return carry.hasRemaining() || produce();
        default:
            return carry.hasRemaining() || produce();
        }
    }

    // More chars from the reader; false at its end.
    private boolean readChars() throws IOException {
        while (!inputDone) {
            chars.compact();
            final int n = reader.read(chars);
            chars.flip();
            if (n < 0) inputDone = true;
            if (chars.hasRemaining()) return true;
        }
        return chars.hasRemaining();
    }

    // Refills the carry with the next bytes of a stream or of encoded text;
    // false at the value's end.
    private boolean produce() throws IOException {
        carry.clear();
        if (form == BYTES) {
            int n = 0;
            while (n == 0) n = input.read(carry.array(), 0, carry.capacity());
            carry.limit(Math.max(n, 0));
            return n > 0;
        }
        if (flushed) {
            carry.flip();
            return false;
        }
        while (true) {
            final CoderResult r = encoder.encode(chars, carry, inputDone);
            if (r.isOverflow()) break;
            if (inputDone) {
                if (encoder.flush(carry).isOverflow()) break;
                flushed = true;
                break;
            }
            // Underflow: the encoder wants more chars (a high surrogate at
            // the end of the chunk stays in it for its pair).
            chars.compact();
            final int n = reader.read(chars);
            chars.flip();
            if (n < 0) inputDone = true;
        }
        carry.flip();
        return carry.hasRemaining();
    }
}
