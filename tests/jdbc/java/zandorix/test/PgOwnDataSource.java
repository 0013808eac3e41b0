package zandorix.test;

import java.sql.Connection;
import java.sql.SQLException;

/**
 * A PostgreSQL data source whose class makes its connections its own way:
 * it only counts the calls and refuses them.
 */
public class PgOwnDataSource extends org.postgresql.ds.PGSimpleDataSource {
    public static int calls;

    @Override
    public Connection getConnection(String user, String password) throws SQLException {
        calls++;
        throw new SQLException("refused by the data source's own getConnection", "08004");
    }
}
