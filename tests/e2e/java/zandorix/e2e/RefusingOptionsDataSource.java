package zandorix.e2e;

import java.lang.reflect.Method;
import java.sql.SQLException;

/**
 * Connections to a real database whose statements refuse a query timeout
 * other than 0, with words and a SQLSTATE of their own.
 */
public class RefusingOptionsDataSource extends StandInDataSource {
    protected boolean refusesStatementCalls() {
        return true;
    }

    protected SQLException statementRefusal(Method m, Object[] args) {
        if (m.getName().equals("setQueryTimeout") && ((Integer) args[0]) != 0) {
            return new SQLException("Query timeouts are switched off on this server", "0A000", 4711);
        }
        return null;
    }
}
