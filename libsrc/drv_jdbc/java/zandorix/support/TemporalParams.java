package zandorix.support;

import java.sql.PreparedStatement;
import java.sql.SQLException;
import java.sql.Time;
import java.sql.Timestamp;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;

/** Date, time and timestamp parameters set from their fields. */
public final class TemporalParams {
    private TemporalParams() {
    }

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
}
