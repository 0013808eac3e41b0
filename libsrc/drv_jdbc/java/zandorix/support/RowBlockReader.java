package zandorix.support;

import java.io.IOException;
import java.math.BigDecimal;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.sql.ResultSet;

import static zandorix.support.ReadKind.*;

/**
 * Reads up to a block of rows of a result set per call into primitive arrays
 * and one byte and one char buffer, so that the native side copies a whole
 * block with a handful of array accesses instead of calling a getter per value.
 *
 * Layout, column by column for a block of n rows (the maxRows of the call):
 * column c's values take ints from intAt[c] * n, intSlots(kind) per row, and
 * longs from longAt[c] * n, longSlots(kind) per row; nulls[c * n + r] is 1
 * for a null. The kinds and their slots are ReadKind's, which the build
 * makes from the list the driver's fetch takes them from.
 * A text, byte or char value puts its offset in the buffer and its length
 * (-1 for null) into its two int slots.
 *
 * The values of a long column may be left in the reader (length -2) when
 * the call allows it: a value of more bytes than the call names is then
 * handed out in pieces (left, piece) as the caller reads it, and the block
 * ends with its row, so that the result stays on that row meanwhile.
 */
public final class RowBlockReader extends TemporalCells {
    private final int[] kinds;
    private final int[] intAt;
    private final int[] longAt;
    private final int[] slots;

    public final int columns;
    public final int intsPerRow;
    public final int longsPerRow;
    public boolean atEnd;
    public Throwable failure;
    // The last row read left values in the reader.
    public boolean deferred;
    // Per column: the value left in the reader, and whether the result
    // moved on since (a stream can then not be opened again).
    private LongValue[] held;
    private boolean movedOn;
    private int deferAbove;
    private ByteBuffer probe;
    // Per column: the stream reader of the values looked at, and whether
    // the driver gives no LOB (getClob, getBlob) of it.
    private LongValue[] streams;
    private boolean[] lobLength;
    // Per column, once looked at: whether its text is read as the bytes the
    // driver received (rawText).
    private boolean[] rawChecked;
    private boolean[] rawTexts;

    // The JDBC driver's rows of a round trip (its fetch size) are bounded by
    // bytes: as many as fetchBytes of rows like the widest read so far take
    // in its heap (their values and rowExtra for the objects of a row), 0:
    // the reader leaves the fetch size alone. fetchNow is the size the
    // result set has. The JDBC driver holds the rows of a round trip, and
    // those of the one before while it fetches the next: rows that take
    // more than the young generation's survivor space outlive its
    // collections and fill the old generation, up to full collections, and
    // the heap grows. So a round trip's rows take at most half the survivor
    // space, which by the default ratios of the generations is a thirtieth
    // of the heap the VM has taken (512 kB with a heap of 32 MB), and at
    // least MIN_TRIP_BYTES.
    private static final long MIN_TRIP_BYTES = 256 << 10;
    private long fetchBytes;
    private long rowExtra;
    private int fetchNow;
    /**
     * The most bytes the values of one row of the result took (text as
     * delivered, bytes as they are); -1 before the first row, and once a
     * read failed.
     */
    private long widest = -1;
    // The bytes of the values the current row left in the reader.
    private long heldBytes;
    // Buffers grown past this for a block of large values are let go at the
    // next block, so that a reader keeps no more than a few blocks' room.
    private static final int KEEP_BYTES = 4 << 20;

    /**
     * kinds: one entry per column read, from column 1. charset: the name of
     * the character set text is encoded in (the driver's, which the VM may
     * not have taken for its default). fetchBytes: what the rows of a
     * round trip of the JDBC driver may take in its heap (0: its fetch size
     * is left as it is), rowExtra: what a row's objects take there beside
     * its values; fetchNow: the fetch size the result set has.
     */
    public RowBlockReader(ResultSet rs, int[] kinds, String charset, long fetchBytes, long rowExtra, int fetchNow) {
        super(rs, charset, kinds.length);
        this.fetchBytes = fetchBytes;
        this.rowExtra = rowExtra;
        this.fetchNow = fetchNow;
        this.kinds = kinds.clone();
        this.columns = kinds.length;
        intAt = new int[columns];
        longAt = new int[columns];
        slots = new int[columns];
        int ni = 0;
        int nl = 0;
        for (int c = 0; c < columns; c++) {
            intAt[c] = ni;
            longAt[c] = nl;
            slots[c] = intSlots(kinds[c]);
            ni += intSlots(kinds[c]);
            nl += longSlots(kinds[c]);
        }
        intsPerRow = ni;
        longsPerRow = nl;
    }

    /**
     * Reads up to maxRows rows, and no more once the values read take
     * maxBytes (the row that reaches it ends the block). Returns the rows
     * completed; atEnd tells that the result has no more rows, failure holds
     * what stopped the block early (the row being read then does not count).
     * deferAbove above 0 lets a long column's value of more bytes than that
     * stay in the reader: the block then ends with its row (deferred).
     * Values left by an earlier call stay until release, or until a call
     * that may leave values.
     */
    public int read(int maxRows, int deferAbove, int maxBytes) {
        failure = null;
        atEnd = false;
        byteCount = 0;
        charCount = 0;
        // Room a block of large values took is not kept for the next.
        if (bytes.length > KEEP_BYTES) bytes = NO_BYTES;
        if (chars.length > KEEP_BYTES / 2) chars = NO_CHARS;
        if (deferAbove > 0) {
            release();
        } else if (deferred && !movedOn) {
            // The values left in the reader are kept: the result moves on
            // from their row.
            try {
                for (LongValue v : held) {
                    if (v != null) v.pin();
                }
            } catch (Throwable t) {
                failure = heapShortage(t);
                return 0;
            }
            movedOn = true;
        }
        this.deferAbove = deferAbove;
        if (ints.length < maxRows * intsPerRow) ints = new int[maxRows * intsPerRow];
        if (longs.length < maxRows * longsPerRow) longs = new long[maxRows * longsPerRow];
        if (nulls.length < maxRows * columns) nulls = new byte[maxRows * columns];
        int r = 0;
        try {
            while (r < maxRows) {
                reading = 0;
                if (!rs.next()) {
                    atEnd = true;
                    break;
                }
                final long before = byteCount + 2L * charCount;
                heldBytes = 0;
                readRow(r, maxRows, ints, longs, nulls);
                r++;
                final long taken = byteCount + 2L * charCount;
                final long row = taken - before + heldBytes;
                if (row > widest) {
                    widest = row;
                    fitFetchSize();
                }
                if (deferAbove > 0 && deferred) break;
                if (taken >= maxBytes) break;
            }
        } catch (Throwable t) {
            failure = heapShortage(t);
            // A result that failed part way tells nothing of its rows' size.
            widest = -1;
        }
        reading = 0;
        return r;
    }

    // Asks the JDBC driver for as many rows a round trip as fetchBytes (or
    // what the heap allows) of rows like the widest take, and never more
    // than a third of the heap's free room holds of them. A hint: a driver
    // that refuses it is not asked again.
    private void fitFetchSize() {
        if (fetchBytes <= 0) return;
        final Runtime vm = Runtime.getRuntime();
        final long room = (vm.maxMemory() - (vm.totalMemory() - vm.freeMemory())) / 3;
        final long trip = Math.min(Math.min(fetchBytes, room), Math.max(MIN_TRIP_BYTES, vm.totalMemory() / 60));
        final int rows = (int) Math.max(1, Math.min(Integer.MAX_VALUE, trip / Math.max(1, widest + rowExtra)));
        if (rows == fetchNow) return;
        try {
            rs.setFetchSize(rows);
            fetchNow = rows;
        } catch (java.sql.SQLException | RuntimeException e) {
            fetchBytes = 0;
        }
    }

    // This reader's failure for want of heap, with what it knows of the row.
    private Throwable heapShortage(Throwable t) {
        return HeapShortage.heapShortage(t, reading, widest);
    }

    private void readRow(int r, int n, int[] ints, long[] longs, byte[] nulls) throws java.sql.SQLException {
        final ResultSet rs = this.rs;
        for (int c = 0; c < columns; c++) {
            final int j = c + 1;
            final int i = intAt[c] * n + r * slots[c];
            boolean isNull;
            switch (kinds[c]) {
            case INT: {
                // A number other than 0 is never NULL: only 0 needs asking.
                int v = rs.getInt(j);
                ints[i] = v;
                isNull = v == 0 && rs.wasNull();
                break;
            }
            case LONG_TEXT: {
                long v = rs.getLong(j);
                longs[longAt[c] * n + r] = v;
                isNull = v == 0 && rs.wasNull();
                break;
            }
            case TEXT:
                isNull = putText(i, rs.getString(j));
                break;
            case TIMESTAMP:
                isNull = timestamp(c, j, i, longAt[c] * n + r);
                break;
            default:
                isNull = readOther(c, j, i, longAt[c] * n + r);
                break;
            }
            nulls[c * n + r] = (byte) (isNull ? 1 : 0);
        }
    }

    // The kinds that are not in the hot path of every result.
    private boolean readOther(int c, int j, int i, int l) throws java.sql.SQLException {
        if (isHeld(kinds[c])) {
            try {
                return readLong(c, j, i);
            } catch (IOException e) {
                throw new java.sql.SQLException(e.toString(), "HY000", e);
            }
        }
        switch (kinds[c]) {
        case SKIP:
            return true;
        case BOOLEAN:
            ints[i] = rs.getBoolean(j) ? 1 : 0;
            return ints[i] == 0 && rs.wasNull();
        case BYTE:
            ints[i] = rs.getByte(j);
            return ints[i] == 0 && rs.wasNull();
        case SHORT:
            ints[i] = rs.getShort(j);
            return ints[i] == 0 && rs.wasNull();
        case FLOAT:
            ints[i] = Float.floatToRawIntBits(rs.getFloat(j));
            return ints[i] == 0 && rs.wasNull();
        case DOUBLE:
            longs[l] = Double.doubleToRawLongBits(rs.getDouble(j));
            return longs[l] == 0 && rs.wasNull();
        case PLAIN_TEXT:
            return putText(i, plainText(j));
        case MONEY_TEXT:
            return putText(i, MoneyText.amount(rs.getString(j)));
        case WIDE_TEXT:
            return putChars(i, rs.getString(j));
        case BYTES:
            return putBytes(i, rs.getBytes(j));
        case DATE:
            return forms[c] == LEGACY ? legacyDate(j, l) : date(c, j, l);
        case TIME:
            return forms[c] == LEGACY ? legacyTime(j, i, -1) : time(c, j, i, -1);
        case TIME_FRACTION:
            return forms[c] == LEGACY ? legacyTime(j, i, l) : time(c, j, i, l);
        default:
            throw new IllegalArgumentException("unknown column kind " + kinds[c]);
        }
    }

    // A long column's value: whole, as the kinds without PIECE_ or STREAM_
    // read it, or left in the reader when it is longer than deferAbove.
    private boolean readLong(int c, int j, int i) throws java.sql.SQLException, IOException {
        final int kind = kinds[c];
        final boolean wide = kind == PIECE_WIDE || kind == STREAM_WIDE;
        final boolean binary = kind == PIECE_BYTES || kind == STREAM_BYTES;
        if (deferAbove <= 0) return putWhole(i, j, binary, wide);
        // A long value the driver hands out whole is let go here and asked
        // for again when it is read, so that a row's values are not held
        // all at once.
        if (kind == PIECE_BYTES) {
            final byte[] b = rs.getBytes(j);
            if (b == null || b.length <= deferAbove) return putBytes(i, b);
            return hold(c, i, LongValue.ofValue(LongValue.BYTES, charset, rs, j, b.length), b.length);
        }
        if (kind == PIECE_TEXT || kind == PIECE_WIDE) {
            if ((wide || utf8) && rawText(c, j)) {
                final byte[] b = rs.getBytes(j);
                if (b == null) {
                    ints[i + 1] = -1;
                    return true;
                }
                final long n = wide ? 2L * LongValue.utf16Units(b) : b.length;
                if (n <= deferAbove) return wide ? putChars(i, new String(b, StandardCharsets.UTF_8)) : putBytes(i, b);
                return hold(c, i, LongValue.ofUtf8(wide ? LongValue.WIDE : LongValue.TEXT, charset, rs, j, n), n);
            }
            final String s = rs.getString(j);
            if (s == null) {
                ints[i + 1] = -1;
                return true;
            }
            // A text of few characters is short whatever its encoding.
            final long n = wide ? 2L * s.length()
                         : 3L * s.length() <= deferAbove ? 0 : LongValue.encodedLength(s, charset);
            if (n <= deferAbove && n >= 0) return wide ? putChars(i, s) : putText(i, s);
            return hold(c, i, LongValue.ofValue(wide ? LongValue.WIDE : LongValue.TEXT, charset, rs, j, n), n);
        }
        final int form = binary ? LongValue.BYTES : wide ? LongValue.WIDE : LongValue.TEXT;
        // The length of a LOB, where the driver tells it: a short value is
        // read whole at once, a long one stays with its length.
        if (lobLength == null) lobLength = new boolean[columns];
        if (!lobLength[c]) {
            long n = -1;
            try {
                if (binary) {
                    final java.sql.Blob b = rs.getBlob(j);
                    if (b != null) n = b.length();
                } else {
                    final java.sql.Clob t = rs.getClob(j);
                    if (t != null) n = t.length();
                }
                if (n < 0) {
                    ints[i + 1] = -1;
                    return true;
                }
            } catch (java.sql.SQLException | RuntimeException | AbstractMethodError e) {
                // Not a LOB to the driver: its stream is looked at instead.
                lobLength[c] = true;
            }
            // (n counts characters of text: at most three bytes each.)
            final long most = binary ? n : wide ? 2 * n : 3 * n;
            if (n >= 0 && most <= deferAbove) return putWhole(i, j, binary, wide);
            if (n > deferAbove) {
                return hold(c, i, LongValue.ofStream(form, charset, rs, j, form == LongValue.TEXT ? -1 : most), most);
            }
        }
        // The column's stream reader serves value after value until one
        // stays in the reader.
        if (streams == null) streams = new LongValue[columns];
        if (streams[c] == null) streams[c] = LongValue.ofStream(form, charset, rs, j, -1);
        final LongValue v = streams[c];
        if (!v.open()) {
            ints[i + 1] = -1;
            return true;
        }
        // A look at the value: whole, it goes with the block.
        if (probe == null || probe.capacity() < deferAbove) probe = ByteBuffer.allocate(deferAbove);
        probe.clear();
        v.fill(probe);
        probe.flip();
        if (v.left() != 0) {
            final ByteBuffer head = ByteBuffer.allocate(probe.remaining());
            head.put(probe);
            head.flip();
            v.unread(head);
            streams[c] = null;
            return hold(c, i, v, -1);
        }
        v.close();
        final int n = probe.remaining();
        if (form == LongValue.WIDE) {
            ensureChars(n / 2);
            probe.order(ByteOrder.LITTLE_ENDIAN).asCharBuffer().get(chars, charCount, n / 2);
            ints[i] = charCount;
            ints[i + 1] = n / 2;
            charCount += n / 2;
        } else {
            ensureBytes(n);
            probe.get(bytes, byteCount, n);
            ints[i] = byteCount;
            ints[i + 1] = n;
            byteCount += n;
        }
        return false;
    }

    // Whether column c (the result's j) holds text that PostgreSQL's JDBC
    // driver hands out by getBytes as the UTF-8 it received (it reads text
    // only so): a long value is then read from those bytes, not decoded
    // whole into a String beside them, which would double what it takes of
    // the heap.
    private boolean rawText(int c, int j) throws java.sql.SQLException {
        if (rawChecked == null) {
            rawChecked = new boolean[columns];
            rawTexts = new boolean[columns];
        }
        if (!rawChecked[c]) {
            rawChecked[c] = true;
            rawTexts[c] = rs.getClass().getName().startsWith("org.postgresql.")
                    && RAW_TEXT_TYPES.contains(rs.getMetaData().getColumnTypeName(j));
        }
        return rawTexts[c];
    }

    private static final java.util.Set<String> RAW_TEXT_TYPES =
            new java.util.HashSet<String>(java.util.Arrays.asList("text", "varchar", "bpchar", "json", "xml"));

    // A long column's value read whole from the driver.
    private boolean putWhole(int i, int j, boolean binary, boolean wide) throws java.sql.SQLException {
        if (binary) return putBytes(i, rs.getBytes(j));
        return wide ? putChars(i, rs.getString(j)) : putText(i, rs.getString(j));
    }

    // Leaves a value in the reader.
    private boolean hold(int c, int i, LongValue v, long length) {
        heldBytes += length > 0 ? length : deferAbove;
        if (held == null) held = new LongValue[columns];
        held[c] = v;
        ints[i] = 0;
        ints[i + 1] = -2;
        deferred = true;
        return false;
    }

    /**
     * Bytes of column c's value left in the reader that are not yet handed
     * out: exact, -4 when not known (some are then left), 0 at its end; -2
     * when the column holds no value. taken: the bytes the caller has taken;
     * 0 starts the value from its beginning again.
     */
    public long left(int c, long taken) throws java.sql.SQLException, IOException {
        final LongValue v = held == null ? null : held[c];
        if (v == null) return -2;
        if (taken == 0 && v.served() != 0) {
            if (v.isStream() && movedOn) {
                throw new java.sql.SQLException("The value cannot be read from its start again: the result has"
                        + " moved on", "HY000");
            }
            if (!v.open()) return 0;
        } else if (taken != v.served()) {
            throw new java.sql.SQLException("Piece at " + taken + " of a value at " + v.served(), "HY000");
        }
        return v.left();
    }

    /** The next bytes of column c's value into out; the count (fewer only at its end). */
    public int piece(int c, ByteBuffer out) throws java.sql.SQLException, IOException {
        return held[c].fill(out);
    }

    /**
     * Points the reader at another result of the same columns, keeping its
     * buffers; what it learnt of the last result's values goes with it.
     * fetchBytes, rowExtra and fetchNow: as the constructor takes them.
     */
    public void reset(ResultSet next, long fetchBytes, long rowExtra, int fetchNow) {
        release();
        rs = next;
        failure = null;
        atEnd = false;
        byteCount = 0;
        charCount = 0;
        deferAbove = 0;
        streams = null;
        lobLength = null;
        widest = -1;
        this.fetchBytes = fetchBytes;
        this.rowExtra = rowExtra;
        this.fetchNow = fetchNow;
        java.util.Arrays.fill(forms, LOCAL);
    }

    /**
     * The result is read to its end and nothing more is wanted of it: closes
     * its result set (a failure to close is of no consequence to the rows
     * read) and lets go of the block buffers, which a reader kept for the
     * next result of a statement held open would otherwise keep for each.
     * A later result (reset) takes buffers for its own rows.
     */
    public void end() {
        release();
        try {
            rs.close();
        } catch (java.sql.SQLException | RuntimeException e) {
            // the rows are read: nothing of the result is lost
        }
        rs = null;
        streams = null;
        held = null;
        trim();
    }

    /**
     * Lets go of the block buffers (a reader kept for a later result while
     * the statement stays open); the next read takes buffers for its rows.
     */
    public void trim() {
        probe = null;
        ints = NO_INTS;
        longs = NO_LONGS;
        nulls = NO_BYTES;
        bytes = NO_BYTES;
        chars = NO_CHARS;
    }

    /** Forgets the values left in the reader. */
    public void release() {
        if (held != null) {
            for (int c = 0; c < held.length; c++) {
                if (held[c] != null) held[c].close();
                held[c] = null;
            }
        }
        deferred = false;
        movedOn = false;
    }

    // A decimal as its plain text (no exponent) with the digits the
    // database sent (getObject gives it the column's declared scale, which
    // PostgreSQL's driver misreads for a negative one: 2046 for -2); a
    // value that is no decimal to the driver (NaN, the infinities) as its
    // text.
    private String plainText(int j) throws java.sql.SQLException {
        final BigDecimal d;
        try {
            d = rs.getBigDecimal(j);
        } catch (java.sql.SQLException | RuntimeException e) {
            return numberText(j);
        }
        return d == null ? null : d.toPlainString();
    }

    private String numberText(int j) throws java.sql.SQLException {
        try {
            return rs.getString(j);
        } catch (IllegalArgumentException e) {
            // PostgreSQL's driver reads no special value of a numeric that
            // came in binary: its header (digits, weight, sign, scale) says
            // which it is.
            final byte[] b = rs.getBytes(j);
            if (b != null && b.length == 8) {
                switch (ByteBuffer.wrap(b).getShort(4) & 0xFFFF) {
                case 0xC000:
                    return "NaN";
                case 0xD000:
                    return "Infinity";
                case 0xF000:
                    return "-Infinity";
                default:
                    break;
                }
            }
            throw e;
        }
    }
}
