package zandorix.support;

import java.math.BigDecimal;
import java.nio.charset.Charset;
import java.sql.ResultSet;
import java.sql.Time;
import java.sql.Timestamp;

/**
 * Reads up to a block of rows of a result set per call into primitive arrays
 * and one byte and one char buffer, so that the native side copies a whole
 * block with a handful of array accesses instead of calling a getter per value.
 *
 * Layout, row-major: ints[r * intsPerRow + intAt[c]] and
 * longs[r * longsPerRow + longAt[c]]; nulls[r * columns + c] is 1 for a null
 * value. A text, byte or char value stores its length in its int slot (-1 for
 * null) and appends its bytes or chars to the buffer in row and column order.
 */
public final class RowBlockReader {
    public static final int SKIP = 0;
    public static final int BOOLEAN = 1;
    public static final int BYTE = 2;
    public static final int SHORT = 3;
    public static final int INT = 4;
    public static final int FLOAT = 5;       // raw bits in the int slot
    public static final int DOUBLE = 6;      // raw bits in the long slot
    public static final int TEXT = 7;        // getString, encoded
    public static final int PLAIN_TEXT = 8;  // decimals without exponent, else as TEXT
    public static final int WIDE_TEXT = 9;   // getString, UTF-16
    public static final int BYTES = 10;
    public static final int DATE = 11;       // year, month, day
    public static final int TIME = 12;       // hour, minute, second
    public static final int TIMESTAMP = 13;  // the seven fields, nanoseconds last

    private final ResultSet rs;
    private final int[] kinds;
    private final int[] intAt;
    private final int[] longAt;
    private final Charset charset;
    private final int filterColumn;
    private final int filterType;

    public final int columns;
    public final int intsPerRow;
    public final int longsPerRow;
    public int[] ints = new int[0];
    public long[] longs = new long[0];
    public byte[] nulls = new byte[0];
    public byte[] bytes = new byte[8192];
    public char[] chars = new char[1024];
    public int byteCount;
    public int charCount;
    public boolean atEnd;
    public Throwable failure;

    /**
     * kinds: one entry per column read, from column 1. utf8: text is encoded
     * as UTF-8, else in the VM's default character set. filterColumn, when
     * above 0, names a SMALLINT column whose value (91 to 93 read as 9 to
     * 11) must equal filterType for a row to be kept.
     */
    public RowBlockReader(ResultSet rs, int[] kinds, boolean utf8, int filterColumn, int filterType) {
        this.rs = rs;
        this.kinds = kinds.clone();
        this.columns = kinds.length;
        this.charset = utf8 ? Charset.forName("UTF-8") : Charset.defaultCharset();
        this.filterColumn = filterColumn;
        this.filterType = filterType;
        intAt = new int[columns];
        longAt = new int[columns];
        int ni = 0;
        int nl = 0;
        for (int c = 0; c < columns; c++) {
            intAt[c] = ni;
            longAt[c] = nl;
            ni += intSlots(kinds[c]);
            nl += kinds[c] == DOUBLE ? 1 : 0;
        }
        intsPerRow = ni;
        longsPerRow = nl;
    }

    /** Int slots a value of the kind takes. */
    public static int intSlots(int kind) {
        switch (kind) {
        case SKIP:
        case DOUBLE:
            return 0;
        case DATE:
        case TIME:
            return 3;
        case TIMESTAMP:
            return 7;
        default:
            return 1;
        }
    }

    /**
     * Reads up to maxRows rows. Returns the rows completed; atEnd tells that
     * the result has no more rows, failure holds what stopped the block early
     * (the row being read then does not count).
     */
    public int read(int maxRows) {
        failure = null;
        atEnd = false;
        byteCount = 0;
        charCount = 0;
        if (ints.length < maxRows * intsPerRow) ints = new int[maxRows * intsPerRow];
        if (longs.length < maxRows * longsPerRow) longs = new long[maxRows * longsPerRow];
        if (nulls.length < maxRows * columns) nulls = new byte[maxRows * columns];
        int r = 0;
        try {
            while (r < maxRows) {
                if (!rs.next()) {
                    atEnd = true;
                    break;
                }
                if (filterColumn > 0 && !keep()) continue;
                readRow(r);
                r++;
            }
        } catch (Throwable t) {
            failure = t;
        }
        return r;
    }

    private boolean keep() throws java.sql.SQLException {
        int t = rs.getShort(filterColumn);
        if (t >= 91 && t <= 93) t -= 82;
        return t == filterType;
    }

    private void readRow(int r) throws java.sql.SQLException {
        final int ib = r * intsPerRow;
        final int lb = r * longsPerRow;
        final int nb = r * columns;
        for (int c = 0; c < columns; c++) {
            final int j = c + 1;
            final int i = ib + intAt[c];
            boolean isNull;
            switch (kinds[c]) {
            case SKIP:
                isNull = true;
                break;
            case BOOLEAN:
                ints[i] = rs.getBoolean(j) ? 1 : 0;
                isNull = rs.wasNull();
                break;
            case BYTE:
                ints[i] = rs.getByte(j);
                isNull = rs.wasNull();
                break;
            case SHORT:
                ints[i] = rs.getShort(j);
                isNull = rs.wasNull();
                break;
            case INT:
                ints[i] = rs.getInt(j);
                isNull = rs.wasNull();
                break;
            case FLOAT:
                ints[i] = Float.floatToRawIntBits(rs.getFloat(j));
                isNull = rs.wasNull();
                break;
            case DOUBLE:
                longs[lb + longAt[c]] = Double.doubleToRawLongBits(rs.getDouble(j));
                isNull = rs.wasNull();
                break;
            case TEXT:
                isNull = putText(i, rs.getString(j));
                break;
            case PLAIN_TEXT:
                isNull = putText(i, plainText(j));
                break;
            case WIDE_TEXT:
                isNull = putChars(i, rs.getString(j));
                break;
            case BYTES:
                isNull = putBytes(i, rs.getBytes(j));
                break;
            case DATE: {
                java.sql.Date d = rs.getDate(j);
                isNull = d == null;
                ints[i] = isNull ? 0 : d.getYear() + 1900;
                ints[i + 1] = isNull ? 0 : d.getMonth() + 1;
                ints[i + 2] = isNull ? 0 : d.getDate();
                break;
            }
            case TIME: {
                Time t = rs.getTime(j);
                isNull = t == null;
                ints[i] = isNull ? 0 : t.getHours();
                ints[i + 1] = isNull ? 0 : t.getMinutes();
                ints[i + 2] = isNull ? 0 : t.getSeconds();
                break;
            }
            case TIMESTAMP: {
                Timestamp t = rs.getTimestamp(j);
                isNull = t == null;
                if (isNull) {
                    for (int k = 0; k < 7; k++) ints[i + k] = 0;
                } else {
                    ints[i] = t.getYear() + 1900;
                    ints[i + 1] = t.getMonth() + 1;
                    ints[i + 2] = t.getDate();
                    ints[i + 3] = t.getHours();
                    ints[i + 4] = t.getMinutes();
                    ints[i + 5] = t.getSeconds();
                    ints[i + 6] = t.getNanos();
                }
                break;
            }
            default:
                throw new IllegalArgumentException("unknown column kind " + kinds[c]);
            }
            nulls[nb + c] = (byte) (isNull ? 1 : 0);
        }
    }

    // A decimal as its plain text (no exponent); any other value as its string.
    private String plainText(int j) throws java.sql.SQLException {
        Object o = rs.getObject(j);
        if (o == null || o instanceof String) return (String) o;
        if (o instanceof BigDecimal) return ((BigDecimal) o).toPlainString();
        if (o instanceof Long || o instanceof Integer) return o.toString();
        return rs.getString(j);
    }

    private boolean putText(int i, String s) {
        if (s == null) {
            ints[i] = -1;
            return true;
        }
        putBytesOf(i, s.getBytes(charset));
        return false;
    }

    private boolean putBytes(int i, byte[] b) {
        if (b == null) {
            ints[i] = -1;
            return true;
        }
        putBytesOf(i, b);
        return false;
    }

    private void putBytesOf(int i, byte[] b) {
        int need = byteCount + b.length;
        if (need > bytes.length || need < 0) {
            byte[] grown = new byte[Math.max(need, bytes.length * 2)];
            System.arraycopy(bytes, 0, grown, 0, byteCount);
            bytes = grown;
        }
        System.arraycopy(b, 0, bytes, byteCount, b.length);
        byteCount = need;
        ints[i] = b.length;
    }

    private boolean putChars(int i, String s) {
        if (s == null) {
            ints[i] = -1;
            return true;
        }
        int n = s.length();
        int need = charCount + n;
        if (need > chars.length || need < 0) {
            char[] grown = new char[Math.max(need, chars.length * 2)];
            System.arraycopy(chars, 0, grown, 0, charCount);
            chars = grown;
        }
        s.getChars(0, n, chars, charCount);
        charCount = need;
        ints[i] = n;
        return false;
    }
}
