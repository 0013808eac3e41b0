package zandorix.e2e;

import java.lang.reflect.Method;
import java.sql.SQLException;
import java.sql.SQLFeatureNotSupportedException;

/**
 * Connections to a real database whose transactions take no savepoint, as
 * many drivers refuse them inside distributed transactions: setSavepoint
 * fails, everything else goes to the database's own connection.
 */
public class NoSavepointDataSource extends StandInDataSource {
    protected SQLException refusal(Method m) {
        if (!m.getName().equals("setSavepoint")) {
            return null;
        }
        return new SQLFeatureNotSupportedException("Savepoints are not available in this transaction", "0A000");
    }
}
