package zandorix.support;

import java.nio.charset.Charset;

/**
 * The arrays and buffers of a block of rows, as RowBlockReader lays them
 * out for the native side, and the writers of a text or byte value into
 * them.
 */
abstract class BlockBuffers {
    final Charset charset;
    final boolean utf8;
    public int[] ints = NO_INTS;
    public long[] longs = NO_LONGS;
    public byte[] nulls = NO_BYTES;
    // Taken at the first value that needs them, at least MIN_BUFFER long.
    public byte[] bytes = NO_BYTES;
    public char[] chars = NO_CHARS;
    public int byteCount;
    public int charCount;
    // The bytes of the value being read, where known: what a failure for
    // want of heap names.
    long reading;
    static final int MIN_BUFFER = 1024;

    static final int[] NO_INTS = new int[0];
    static final long[] NO_LONGS = new long[0];
    static final byte[] NO_BYTES = new byte[0];
    static final char[] NO_CHARS = new char[0];

    BlockBuffers(String charset) {
        this.charset = Charset.forName(charset);
        this.utf8 = "UTF-8".equals(this.charset.name());
    }

    final boolean putText(int i, String s) {
        if (s == null) {
            ints[i + 1] = -1;
            return true;
        }
        if (utf8) {
            putUtf8(i, s);
        } else {
            putBytesOf(i, s.getBytes(charset));
        }
        return false;
    }

    final void ensureBytes(int more) {
        int need = byteCount + more;
        if (need <= bytes.length && need >= 0) return;
        byte[] grown = new byte[Math.max(need, Math.max(bytes.length * 2, MIN_BUFFER))];
        System.arraycopy(bytes, 0, grown, 0, byteCount);
        bytes = grown;
    }

    // UTF-8 straight into the buffer, as String.getBytes would give it: a
    // character outside the first plane takes four bytes, a lone surrogate
    // becomes '?'.
    final void putUtf8(int i, String s) {
        final int n = s.length();
        reading = n;
        ensureBytes(n * 3);
        final byte[] b = bytes;
        int at = byteCount;
        for (int k = 0; k < n; k++) {
            char ch = s.charAt(k);
            if (ch < 0x80) {
                b[at++] = (byte) ch;
            } else if (ch < 0x800) {
                b[at++] = (byte) (0xC0 | (ch >> 6));
                b[at++] = (byte) (0x80 | (ch & 0x3F));
            } else if (Character.isHighSurrogate(ch) && k + 1 < n && Character.isLowSurrogate(s.charAt(k + 1))) {
                int cp = Character.toCodePoint(ch, s.charAt(++k));
                b[at++] = (byte) (0xF0 | (cp >> 18));
                b[at++] = (byte) (0x80 | ((cp >> 12) & 0x3F));
                b[at++] = (byte) (0x80 | ((cp >> 6) & 0x3F));
                b[at++] = (byte) (0x80 | (cp & 0x3F));
            } else if (Character.isSurrogate(ch)) {
                b[at++] = (byte) '?';
            } else {
                b[at++] = (byte) (0xE0 | (ch >> 12));
                b[at++] = (byte) (0x80 | ((ch >> 6) & 0x3F));
                b[at++] = (byte) (0x80 | (ch & 0x3F));
            }
        }
        ints[i] = byteCount;
        ints[i + 1] = at - byteCount;
        byteCount = at;
    }

    final boolean putBytes(int i, byte[] b) {
        if (b == null) {
            ints[i + 1] = -1;
            return true;
        }
        putBytesOf(i, b);
        return false;
    }

    final void putBytesOf(int i, byte[] b) {
        reading = b.length;
        ensureBytes(b.length);
        System.arraycopy(b, 0, bytes, byteCount, b.length);
        ints[i] = byteCount;
        ints[i + 1] = b.length;
        byteCount += b.length;
    }

    final void ensureChars(int more) {
        int need = charCount + more;
        if (need <= chars.length && need >= 0) return;
        char[] grown = new char[Math.max(need, Math.max(chars.length * 2, MIN_BUFFER / 2))];
        System.arraycopy(chars, 0, grown, 0, charCount);
        chars = grown;
    }

    final boolean putChars(int i, String s) {
        if (s == null) {
            ints[i + 1] = -1;
            return true;
        }
        int n = s.length();
        int need = charCount + n;
        reading = 2L * n;
        ensureChars(n);
        s.getChars(0, n, chars, charCount);
        ints[i] = charCount;
        ints[i + 1] = n;
        charCount = need;
        return false;
    }
}
