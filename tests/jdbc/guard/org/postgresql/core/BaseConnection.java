package org.postgresql.core;

/** The one name of PostgreSQL's JDBC driver the guard looks up: its connection's interface. */
public interface BaseConnection {
    Object getQueryExecutor();
}
