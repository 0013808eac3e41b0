// The query timeout of a SELECT's run: it bounds the whole execute, the read
// of its result at the execute included.
//
// The JDBC driver's own timeout stops the execute's first round trip; the
// read of the rest checks the deadline before each round trip (j-stmt.h).
// A round trip in progress at the deadline (its rows slow, or many) is
// stopped by a cancel the driver sends then from a thread of its own: the
// JDBC statement's, and for PostgreSQL the connection's (its driver cancels
// nothing of a statement once the statement's execute has returned). A
// cancel that comes as the round trip ends finds the server idle, which
// passes it over, or stops the next statement the run sends, whose failure
// the run reports: the answer is always what was kept.
#pragma once

struct JdbcStmt;

// While it lives, the statement's run is bounded by its query timeout
// (nothing without one). Its end waits for a cancel sent at the deadline to
// have reached the server, so that none outlives the run.
class JdbcRunDeadline {
public:
    explicit JdbcRunDeadline(JdbcStmt* s);
    ~JdbcRunDeadline();
    JdbcRunDeadline(const JdbcRunDeadline&) = delete;
    JdbcRunDeadline& operator=(const JdbcRunDeadline&) = delete;

private:
    struct Watch;
    JdbcStmt* s_;
    Watch* watch_ = nullptr;
};
