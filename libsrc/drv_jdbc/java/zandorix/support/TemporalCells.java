package zandorix.support;

import java.nio.ByteBuffer;
import java.sql.ResultSet;
import java.sql.Time;
import java.sql.Timestamp;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.OffsetDateTime;
import java.time.ZoneId;

/** Dates, times and timestamps of the result set read into a block's slots. */
abstract class TemporalCells extends BlockBuffers {
    ResultSet rs;
    // Per date or time column: how its values are read (LOCAL, OFFSET,
    // LEGACY), decided by what the driver takes.
    final byte[] forms;

    TemporalCells(ResultSet rs, String charset, int columns) {
        super(charset);
        this.rs = rs;
        this.forms = new byte[columns];
    }

    // The wall-clock fields of dates and times, packed into one number each:
    // year << 33 | month << 29 | day << 24 | hour << 16 | minute << 8 | second,
    // the year as ISO 8601 counts it (0 is 1 BC) over 31 bits, which hold
    // every year of java.time. A month of 0 is the database's infinity,
    // future or past by the year's sign. java.time values carry the fields
    // as stored; a driver that cannot hand them out (an older driver, or a
    // column type it refuses to convert) is read through the java.sql
    // objects from then on.
    static final byte LOCAL = 0;   // LocalDate, LocalTime, LocalDateTime
    static final byte OFFSET = 1;  // OffsetDateTime, read as the VM's zone's wall clock
    static final byte LEGACY = 2;  // java.sql.Date, Time, Timestamp

    final boolean date(int c, int j, int l) throws java.sql.SQLException {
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
    final boolean time(int c, int j, int i, int l) throws java.sql.SQLException {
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

    final boolean putEndOfDay(int i, int l) {
        if (l < 0) {
            ints[i] = packTime(24, 0, 0);
        } else {
            longs[l] = packTime(24, 0, 0);
            ints[i] = 0;
        }
        return false;
    }

    // A binary time of PostgreSQL's, microseconds since midnight, of a whole day.
    final boolean endOfDay(int j) throws java.sql.SQLException {
        final byte[] b = rs.getBytes(j);
        return b != null && b.length == 8 && ByteBuffer.wrap(b).getLong() == 86_400_000_000L;
    }

    final boolean timestamp(int c, int j, int i, int l) throws java.sql.SQLException {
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
    final boolean infinite(int j, int i, int l) throws java.sql.SQLException {
        final String s = rs.getString(j);
        final int sign = "infinity".equals(s) ? 1 : "-infinity".equals(s) ? -1 : 0;
        if (sign == 0) return false;
        longs[l] = packDate(sign, 0, 0);
        if (i >= 0) ints[i] = 0;
        return true;
    }

    final boolean legacyDate(int j, int l) throws java.sql.SQLException {
        java.sql.Date d = rs.getDate(j);
        return putDate(l, d == null ? null : d.toLocalDate());
    }

    final boolean legacyTime(int j, int i, int l) throws java.sql.SQLException {
        Time t = rs.getTime(j);
        return putTime(i, l, t == null ? null : t.toLocalTime());
    }

    final boolean legacyTimestamp(int j, int i, int l) throws java.sql.SQLException {
        Timestamp t = rs.getTimestamp(j);
        return putTimestamp(i, l, t == null ? null : t.toLocalDateTime());
    }

    static long packDate(long year, int month, int day) {
        return (year << 33) | ((long) month << 29) | ((long) day << 24);
    }

    static int packTime(int hour, int minute, int second) {
        return (hour << 16) | (minute << 8) | second;
    }

    final boolean putDate(int l, LocalDate d) {
        longs[l] = d == null ? 0 : packDate(d.getYear(), d.getMonthValue(), d.getDayOfMonth());
        return d == null;
    }

    final boolean putTime(int i, int l, LocalTime t) {
        final int fields = t == null ? 0 : packTime(t.getHour(), t.getMinute(), t.getSecond());
        if (l < 0) {
            ints[i] = fields;
        } else {
            longs[l] = fields;
            ints[i] = t == null ? 0 : t.getNano();
        }
        return t == null;
    }

    final boolean putTimestamp(int i, int l, LocalDateTime t) {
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
}
