package zandorix.e2e;

import java.lang.reflect.Method;
import java.sql.SQLException;
import java.sql.SQLFeatureNotSupportedException;

/**
 * Connections to a real database that cannot tell their current schema, as
 * drivers written before Connection.getSchema cannot: getSchema fails,
 * everything else goes to the database's own connection.
 */
public class UnknownSchemaDataSource extends StandInDataSource {
    protected SQLException refusal(Method m) {
        if (!m.getName().equals("getSchema")) {
            return null;
        }
        return new SQLFeatureNotSupportedException("getSchema is not supported", "0A000");
    }
}
