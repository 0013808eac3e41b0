package zandorix.support;

import java.nio.ByteOrder;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Types;

/**
 * What the metadata of a result says of every column, read in one call
 * from the driver's native code instead of a call per fact and column.
 * The answer is one array in the machine's byte order: the column count,
 * then FIELDS ints per column, then the texts of the columns one after the
 * other (the label, then the type name) as UTF-16 units, which the native
 * side turns into its own forms of text.
 */
public final class ResultColumns {
    private ResultColumns() {}

    /** Ints per column: the type, display size, scale, precision, nullability, flags and two text lengths. */
    public static final int FIELDS = 8;

    public static final int READ_ONLY = 1;
    public static final int WRITABLE = 2;
    public static final int AUTO_INCREMENT = 4;
    public static final int CASE_SENSITIVE = 8;
    /** isAutoIncrement or isCaseSensitive failed: asked again, and failing, when the attributes are wanted. */
    public static final int ATTRIBUTES_UNREAD = 16;

    /**
     * The facts of every column. A failing getScale or getPrecision counts
     * as 0; any other failing call fails the whole. Over maxColumns columns
     * only the count is given.
     */
    public static byte[] describe(ResultSetMetaData md, int maxColumns) throws SQLException {
        final int n = md.getColumnCount();
        if (n <= 0 || n > maxColumns) {
            final byte[] count = new byte[4];
            putInt(count, 0, n);
            return count;
        }
        final int[] facts = new int[n * FIELDS];
        final String[] texts = new String[n * 2];
        int textUnits = 0;
        for (int c = 1; c <= n; c++) {
            final int at = (c - 1) * FIELDS;
            final int type = md.getColumnType(c);
            facts[at] = type;
            facts[at + 1] = md.getColumnDisplaySize(c);
            facts[at + 2] = orZero(md, c, false);
            final int nullable = md.isNullable(c);
            int flags = 0;
            if (md.isReadOnly(c)) flags |= READ_ONLY;
            if (md.isWritable(c)) flags |= WRITABLE;
            facts[at + 3] = orZero(md, c, true);
            facts[at + 4] = nullable;
            final String label = orEmpty(md.getColumnLabel(c));
            // The type name only where the type alone does not tell what the
            // values are (the native side asks for it itself where it wants
            // it for another type).
            final String typeName =
                    type == Types.TIME || type == Types.DOUBLE ? orEmpty(md.getColumnTypeName(c)) : null;
            try {
                if (md.isAutoIncrement(c)) flags |= AUTO_INCREMENT;
                if (md.isCaseSensitive(c)) flags |= CASE_SENSITIVE;
            } catch (Throwable e) {
                flags = flags & (READ_ONLY | WRITABLE) | ATTRIBUTES_UNREAD;
            }
            facts[at + 5] = flags;
            facts[at + 6] = label.length();
            facts[at + 7] = typeName == null ? -1 : typeName.length();
            texts[(c - 1) * 2] = label;
            texts[(c - 1) * 2 + 1] = typeName;
            textUnits += label.length() + (typeName == null ? 0 : typeName.length());
        }
        // Written by hand: a statement's first executes run this before the
        // VM compiles it, where each of a ByteBuffer's puts is a chain of calls.
        final byte[] out = new byte[4 + facts.length * 4 + textUnits * 2];
        int at = putInt(out, 0, n);
        for (int f : facts) at = putInt(out, at, f);
        for (String t : texts) {
            if (t == null) continue;
            for (int i = 0; i < t.length(); i++) at = putChar(out, at, t.charAt(i));
        }
        return out;
    }

    private static final boolean LITTLE_ENDIAN = ByteOrder.nativeOrder() == ByteOrder.LITTLE_ENDIAN;

    // Puts v at b[at] in the machine's byte order; the index past it.
    private static int putInt(byte[] b, int at, int v) {
        if (LITTLE_ENDIAN) {
            b[at] = (byte) v;
            b[at + 1] = (byte) (v >>> 8);
            b[at + 2] = (byte) (v >>> 16);
            b[at + 3] = (byte) (v >>> 24);
        } else {
            b[at] = (byte) (v >>> 24);
            b[at + 1] = (byte) (v >>> 16);
            b[at + 2] = (byte) (v >>> 8);
            b[at + 3] = (byte) v;
        }
        return at + 4;
    }

    // Puts ch at b[at] in the machine's byte order; the index past it.
    private static int putChar(byte[] b, int at, char ch) {
        if (LITTLE_ENDIAN) {
            b[at] = (byte) ch;
            b[at + 1] = (byte) (ch >>> 8);
        } else {
            b[at] = (byte) (ch >>> 8);
            b[at + 1] = (byte) ch;
        }
        return at + 2;
    }

    // The precision or the scale; 0 where the driver cannot tell.
    private static int orZero(ResultSetMetaData md, int c, boolean precision) {
        try {
            return precision ? md.getPrecision(c) : md.getScale(c);
        } catch (Throwable e) {
            return 0;
        }
    }

    private static String orEmpty(String text) {
        return text == null ? "" : text;
    }
}
