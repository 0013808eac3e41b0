package zandorix.support;

import java.io.IOException;
import java.math.BigDecimal;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.Charset;
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Savepoint;
import java.sql.Time;
import java.sql.Timestamp;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.OffsetDateTime;
import java.time.ZoneId;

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
public final class RowBlockReader {
    private ResultSet rs;
    private final int[] kinds;
    private final int[] intAt;
    private final int[] longAt;
    private final int[] slots;
    private final Charset charset;
    private final boolean utf8;
    // Per date or time column: how its values are read (LOCAL, OFFSET,
    // LEGACY), decided by what the driver takes.
    private final byte[] forms;

    public final int columns;
    public final int intsPerRow;
    public final int longsPerRow;
    public int[] ints = NO_INTS;
    public long[] longs = NO_LONGS;
    public byte[] nulls = NO_BYTES;
    // Taken at the first value that needs them, at least MIN_BUFFER long.
    public byte[] bytes = NO_BYTES;
    public char[] chars = NO_CHARS;
    public int byteCount;
    public int charCount;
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
    // The bytes of the value being read, where known: what a failure for
    // want of heap names.
    private long reading;
    // Buffers grown past this for a block of large values are let go at the
    // next block, so that a reader keeps no more than a few blocks' room.
    private static final int KEEP_BYTES = 4 << 20;
    private static final int MIN_BUFFER = 1024;

    /**
     * Sets a date (kind 0), time (1) or timestamp (2) parameter from its
     * fields: as a java.time value when javaTime is set and the driver takes
     * one (the fields then mean the proleptic calendar, as they are read
     * back), else as the java.sql value. Returns 1 when java.time was taken.
     */
    public static int setTemporal(PreparedStatement ps, int index, int kind, int year, int month, int day,
                                  int hour, int minute, int second, int nanos, boolean javaTime)
            throws SQLException {
        if (javaTime) {
            Object v = kind == 0 ? LocalDate.of(year, month, day)
                     : kind == 1 ? LocalTime.of(hour, minute, second, nanos)
                     : LocalDateTime.of(year, month, day, hour, minute, second, nanos);
            try {
                ps.setObject(index, v);
                return 1;
            } catch (SQLException | AbstractMethodError | UnsupportedOperationException e) {
                // A driver before JDBC 4.2: the java.sql value below.
            }
        }
        if (kind == 0) {
            ps.setDate(index, new java.sql.Date(year - 1900, month - 1, day));
        } else if (kind == 1) {
            ps.setTime(index, new Time(hour, minute, second));
        } else {
            ps.setTimestamp(index, new Timestamp(year - 1900, month - 1, day, hour, minute, second, nanos));
        }
        return 0;
    }

    /**
     * Runs the batch of ps as the parameter rows of one execution: all of
     * them, or none when one fails (the caller then runs the rows one at a
     * time, so that the rows before a failing one stay done and the failing
     * one reports its own error). With autocommit on, the batch is a
     * transaction of its own; otherwise it runs inside a savepoint. Returns
     * the rows changed, -1 when the driver did not count them, -2 when the
     * batch failed and changed nothing, or did not run because the driver
     * or the transaction refused the savepoint or the transaction of its
     * own (common inside distributed transactions).
     */
    public static long executeBatch(Connection c, PreparedStatement ps) throws SQLException {
        final boolean auto = c.getAutoCommit();
        Savepoint sp = null;
        try {
            if (auto) {
                c.setAutoCommit(false);
            } else {
                sp = c.setSavepoint();
            }
        } catch (SQLException | UnsupportedOperationException e) {
            // Without a way back the batch cannot be all or nothing.
            try {
                ps.clearBatch();
            } catch (SQLException ignored) {
                // The statement is run again row by row: its batch is not read.
            }
            if (auto && !c.getAutoCommit()) c.setAutoCommit(true);
            return -2;
        }
        try {
            long total = 0;
            for (int n : ps.executeBatch()) {
                if (n < 0) {
                    total = -1;
                    break;
                }
                total += n;
            }
            if (auto) {
                c.commit();
            } else {
                try {
                    c.releaseSavepoint(sp);
                } catch (SQLException e) {
                    // Kept until the transaction ends: nothing is lost.
                }
            }
            return total;
        } catch (SQLException e) {
            try {
                ps.clearBatch();
            } catch (SQLException ignored) {
                // The statement is run again row by row: its batch is not read.
            }
            undo(c, sp);
            return -2;
        } finally {
            if (auto) c.setAutoCommit(true);
        }
    }

    /**
     * Undoes a change run by executeBatch or executeSingleRow: to its
     * savepoint, or the whole transaction it ran as.
     */
    private static void undo(Connection c, Savepoint sp) throws SQLException {
        if (sp == null) {
            c.rollback();
        } else {
            c.rollback(sp);
        }
    }

    /**
     * Runs ps, an UPDATE or DELETE meant to change at most one row, and keeps
     * nothing of it when it changed more. With autocommit on it runs as a
     * transaction of its own; otherwise inside a savepoint, which also keeps
     * the transaction usable when the statement fails. Returns the rows
     * changed, or, above one, the rows it changed and changed back; -2 when
     * no savepoint could be set (the statement did not run). A change of
     * several rows that cannot be changed back fails and says so.
     */
    public static long executeSingleRow(Connection c, PreparedStatement ps) throws SQLException {
        final boolean auto = c.getAutoCommit();
        Savepoint sp = null;
        if (auto) {
            c.setAutoCommit(false);
        } else {
            try {
                sp = c.setSavepoint();
            } catch (SQLException e) {
                return -2;
            }
        }
        boolean settled = false;
        try {
            final long n = ps.executeUpdate();
            if (n > 1) {
                try {
                    undo(c, sp);
                } catch (SQLException e) {
                    throw new SQLException("The row's key named " + n + " rows: they were changed and could not be"
                            + " changed back (" + e.getMessage() + ")", "HY000", e);
                }
            } else if (auto) {
                c.commit();
            } else {
                try {
                    c.releaseSavepoint(sp);
                } catch (SQLException e) {
                    // Kept until the transaction ends: nothing is lost.
                }
            }
            settled = true;
            return n;
        } finally {
            if (!settled) {
                try {
                    undo(c, sp);
                } catch (SQLException e) {
                    // The statement's own failure is the one reported.
                }
            }
            if (auto) c.setAutoCommit(true);
        }
    }

    /**
     * kinds: one entry per column read, from column 1. charset: the name of
     * the character set text is encoded in (the driver's, which the VM may
     * not have taken for its default). fetchBytes: what the rows of a
     * round trip of the JDBC driver may take in its heap (0: its fetch size
     * is left as it is), rowExtra: what a row's objects take there beside
     * its values; fetchNow: the fetch size the result set has.
     */
    public RowBlockReader(ResultSet rs, int[] kinds, String charset, long fetchBytes, long rowExtra, int fetchNow) {
        this.rs = rs;
        this.fetchBytes = fetchBytes;
        this.rowExtra = rowExtra;
        this.fetchNow = fetchNow;
        this.kinds = kinds.clone();
        this.columns = kinds.length;
        this.charset = Charset.forName(charset);
        this.utf8 = "UTF-8".equals(this.charset.name());
        this.forms = new byte[columns];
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
        return heapShortage(t, reading, widest);
    }

    /**
     * A failure for want of heap (an OutOfMemoryError, or a failure caused
     * by one) as the failure that says so: how large the heap is, what the
     * row needed where that is known (reading: the bytes of the value being
     * read, 0 when not known; widest: the largest row read before it), and
     * how to give the VM more. Any other failure, and one already said so,
     * as it is.
     */
    public static Throwable heapShortage(Throwable t, long reading, long widest) {
        if (t instanceof java.sql.SQLException && HEAP_STATE.equals(((java.sql.SQLException) t).getSQLState())) return t;
        Throwable oom = t;
        for (int step = 0; oom != null && !(oom instanceof OutOfMemoryError) && step < 8; step++) {
            oom = oom.getCause();
        }
        if (!(oom instanceof OutOfMemoryError)) return t;
        final Runtime vm = Runtime.getRuntime();
        final long mb = 1L << 20;
        final long most = vm.maxMemory();
        final long free = Math.max(0, most - (vm.totalMemory() - vm.freeMemory()));
        final StringBuilder text = new StringBuilder("The Java VM's heap of ").append(most / mb)
                .append(" MB has no room for ");
        if (reading > 0) {
            text.append("a value of ").append((reading + mb - 1) / mb).append(" MB");
        } else {
            text.append("a row of more than the ").append(free / mb).append(" MB it had free");
        }
        if (widest > 0) text.append(" (the largest row read before it took ").append((widest + mb - 1) / mb).append(" MB)");
        final long suggest = Math.max(2 * most, 4 * Math.max(reading, widest));
        text.append(". Give the VM a larger heap with -Xmx in ZDX_JVM_OPTS, for example -Xmx")
                .append((suggest + 1024 * mb - 1) / (1024 * mb)).append("g beside the class path it has")
                .append(" (the VM takes it at the process's first connect)");
        return new java.sql.SQLException(text.toString(), HEAP_STATE, t);
    }

    private static final String HEAP_STATE = "HY001";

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

    private static final int[] NO_INTS = new int[0];
    private static final long[] NO_LONGS = new long[0];
    private static final byte[] NO_BYTES = new byte[0];
    private static final char[] NO_CHARS = new char[0];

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

    // The wall-clock fields of dates and times, packed into one number each:
    // year << 33 | month << 29 | day << 24 | hour << 16 | minute << 8 | second,
    // the year as ISO 8601 counts it (0 is 1 BC) over 31 bits, which hold
    // every year of java.time. A month of 0 is the database's infinity,
    // future or past by the year's sign. java.time values carry the fields
    // as stored; a driver that cannot hand them out (an older driver, or a
    // column type it refuses to convert) is read through the java.sql
    // objects from then on.
    private static final byte LOCAL = 0;   // LocalDate, LocalTime, LocalDateTime
    private static final byte OFFSET = 1;  // OffsetDateTime, read as the VM's zone's wall clock
    private static final byte LEGACY = 2;  // java.sql.Date, Time, Timestamp

    private boolean date(int c, int j, int l) throws java.sql.SQLException {
        LocalDate d;
        try {
            d = rs.getObject(j, LocalDate.class);
        } catch (java.sql.SQLException | RuntimeException | AbstractMethodError e) {
            forms[c] = LEGACY;
            return legacyDate(j, l);
        }
        if (d != null && (d.equals(LocalDate.MAX) || d.equals(LocalDate.MIN)) && infinite(j, -1, l)) return false;
        return putDate(l, d);
    }

    // A time: its packed fields in int slot i, or (l >= 0: with its
    // fraction of a second) in long slot l, as a timestamp's of no date, and
    // its nanoseconds in int slot i.
    private boolean time(int c, int j, int i, int l) throws java.sql.SQLException {
        LocalTime t;
        try {
            t = rs.getObject(j, LocalTime.class);
        } catch (java.time.DateTimeException e) {
            // A time past the day's last nanosecond: only the end of the day
            // (PostgreSQL's 24:00:00, which its driver cannot make a
            // LocalTime of when it comes in binary).
            if (!endOfDay(j)) throw e;
            return putEndOfDay(i, l);
        } catch (java.sql.SQLException | RuntimeException | AbstractMethodError e) {
            forms[c] = LEGACY;
            return legacyTime(j, i, l);
        }
        // The driver's stand-in for 24:00:00 as text; a database whose
        // times have nanoseconds may hold that moment itself.
        if (LocalTime.MAX.equals(t) && rs.getString(j).startsWith("24:")) return putEndOfDay(i, l);
        return putTime(i, l, t);
    }

    private boolean putEndOfDay(int i, int l) {
        if (l < 0) {
            ints[i] = packTime(24, 0, 0);
        } else {
            longs[l] = packTime(24, 0, 0);
            ints[i] = 0;
        }
        return false;
    }

    // A binary time of PostgreSQL's, microseconds since midnight, of a whole day.
    private boolean endOfDay(int j) throws java.sql.SQLException {
        final byte[] b = rs.getBytes(j);
        return b != null && b.length == 8 && ByteBuffer.wrap(b).getLong() == 86_400_000_000L;
    }

    private boolean timestamp(int c, int j, int i, int l) throws java.sql.SQLException {
        if (forms[c] == LOCAL) {
            LocalDateTime t;
            try {
                t = rs.getObject(j, LocalDateTime.class);
            } catch (java.sql.SQLException | RuntimeException | AbstractMethodError e) {
                // (A timestamp with a time zone, to PostgreSQL's driver.)
                forms[c] = OFFSET;
                return timestamp(c, j, i, l);
            }
            final boolean edge = t != null && (t.equals(LocalDateTime.MAX) || t.equals(LocalDateTime.MIN));
            if (edge && infinite(j, i, l)) return false;
            return putTimestamp(i, l, t);
        }
        if (forms[c] == OFFSET) {
            OffsetDateTime t;
            try {
                t = rs.getObject(j, OffsetDateTime.class);
            } catch (java.sql.SQLException | RuntimeException | AbstractMethodError e) {
                forms[c] = LEGACY;
                return legacyTimestamp(j, i, l);
            }
            final boolean edge = t != null && (t.equals(OffsetDateTime.MAX) || t.equals(OffsetDateTime.MIN));
            if (edge && infinite(j, i, l)) return false;
            // The wall clock of the VM's zone, as java.sql.Timestamp gives it,
            // in the calendar of java.time (and of the database) also before 1582.
            return putTimestamp(i, l, t == null ? null : t.atZoneSameInstant(ZoneId.systemDefault()).toLocalDateTime());
        }
        return legacyTimestamp(j, i, l);
    }

    // java.time's first or last day stands for the database's infinity
    // where its text says so (else it is that day): packs it, with no
    // fraction for a timestamp (i: its int slot, -1 for a date).
    private boolean infinite(int j, int i, int l) throws java.sql.SQLException {
        final String s = rs.getString(j);
        final int sign = "infinity".equals(s) ? 1 : "-infinity".equals(s) ? -1 : 0;
        if (sign == 0) return false;
        longs[l] = packDate(sign, 0, 0);
        if (i >= 0) ints[i] = 0;
        return true;
    }

    private boolean legacyDate(int j, int l) throws java.sql.SQLException {
        java.sql.Date d = rs.getDate(j);
        return putDate(l, d == null ? null : d.toLocalDate());
    }

    private boolean legacyTime(int j, int i, int l) throws java.sql.SQLException {
        Time t = rs.getTime(j);
        return putTime(i, l, t == null ? null : t.toLocalTime());
    }

    private boolean legacyTimestamp(int j, int i, int l) throws java.sql.SQLException {
        Timestamp t = rs.getTimestamp(j);
        return putTimestamp(i, l, t == null ? null : t.toLocalDateTime());
    }

    private static long packDate(long year, int month, int day) {
        return (year << 33) | ((long) month << 29) | ((long) day << 24);
    }

    private static int packTime(int hour, int minute, int second) {
        return (hour << 16) | (minute << 8) | second;
    }

    private boolean putDate(int l, LocalDate d) {
        longs[l] = d == null ? 0 : packDate(d.getYear(), d.getMonthValue(), d.getDayOfMonth());
        return d == null;
    }

    private boolean putTime(int i, int l, LocalTime t) {
        final int fields = t == null ? 0 : packTime(t.getHour(), t.getMinute(), t.getSecond());
        if (l < 0) {
            ints[i] = fields;
        } else {
            longs[l] = fields;
            ints[i] = t == null ? 0 : t.getNano();
        }
        return t == null;
    }

    private boolean putTimestamp(int i, int l, LocalDateTime t) {
        if (t == null) {
            longs[l] = 0;
            ints[i] = 0;
            return true;
        }
        longs[l] = packDate(t.getYear(), t.getMonthValue(), t.getDayOfMonth())
                | packTime(t.getHour(), t.getMinute(), t.getSecond());
        ints[i] = t.getNano();
        return false;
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

    private boolean putText(int i, String s) {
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

    private void ensureBytes(int more) {
        int need = byteCount + more;
        if (need <= bytes.length && need >= 0) return;
        byte[] grown = new byte[Math.max(need, Math.max(bytes.length * 2, MIN_BUFFER))];
        System.arraycopy(bytes, 0, grown, 0, byteCount);
        bytes = grown;
    }

    // UTF-8 straight into the buffer, as String.getBytes would give it: a
    // character outside the first plane takes four bytes, a lone surrogate
    // becomes '?'.
    private void putUtf8(int i, String s) {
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

    private boolean putBytes(int i, byte[] b) {
        if (b == null) {
            ints[i + 1] = -1;
            return true;
        }
        putBytesOf(i, b);
        return false;
    }

    private void putBytesOf(int i, byte[] b) {
        reading = b.length;
        ensureBytes(b.length);
        System.arraycopy(b, 0, bytes, byteCount, b.length);
        ints[i] = byteCount;
        ints[i + 1] = b.length;
        byteCount += b.length;
    }

    private void ensureChars(int more) {
        int need = charCount + more;
        if (need <= chars.length && need >= 0) return;
        char[] grown = new char[Math.max(need, Math.max(chars.length * 2, MIN_BUFFER / 2))];
        System.arraycopy(chars, 0, grown, 0, charCount);
        chars = grown;
    }

    private boolean putChars(int i, String s) {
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
