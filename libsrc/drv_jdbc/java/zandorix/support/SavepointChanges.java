package zandorix.support;

import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.SQLException;
import java.sql.Savepoint;

/**
 * Changes run whole or not at all: a batch of parameter rows, and an
 * UPDATE or DELETE of one row, each inside a savepoint (or a transaction of
 * its own with autocommit on).
 */
public final class SavepointChanges {
    private SavepointChanges() {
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
}
