// The query timeout of a statement's run, and the bound of every cancel.
//
// The JDBC driver's own timeout stops the execute's first round trip; the
// read of the rest checks the deadline before each round trip (j-stmt.h).
// A round trip in progress at the deadline (its rows slow, or many) is
// stopped by a cancel the driver sends then: the JDBC statement's, and for
// PostgreSQL the connection's (its driver cancels nothing of a statement
// once the statement's execute has returned). A cancel that comes as the
// round trip ends finds the server idle, which passes it over, or stops the
// next statement the run sends, whose failure the run reports: the answer
// is always what was kept.
//
// A cancel has no effect where the server ignores it or the network between
// has stopped: a call that still runs a grace after its deadline or its
// SQLCancel (ZDX_CANCEL_GRACE seconds, JdbcCancelGraceSeconds) has the
// statement's connection closed under it (Connection.abort, which closes the
// JDBC driver's socket under a blocked read); the call then fails as timed
// out or cancelled, and the connection is known broken (j-conn.h).
//
// The connection timeout (SQL_ATTR_CONNECTION_TIMEOUT) bounds each request
// of a connection that is not a statement's run the same way: its cancel at
// the deadline (PostgreSQL's of the connection; other JDBC drivers have none
// that reaches such a request), its connection closed a grace later where
// the request still runs. The request then fails as its timeout's, and the
// connection is known broken.
//
// One watch serves the process: a thread that holds every deadline in
// order and sleeps until the first, so that a run with a timeout costs an
// entry in a sorted set, not a thread. It blocks the host's signals, joins
// the Java VM for nothing: each cancel and close runs on a short-lived
// thread of its own, so that one server that does not answer delays no
// other deadline. A child made by fork starts a watch of its own at its
// first deadline.
#pragma once
#include <cstdint>

struct AgentErrList;
struct JdbcConn;
struct JdbcStmt;
// A deadline the watch holds (j-deadline.cpp).
struct JdbcWatchEntry;

// While it lives, the statement's run is bounded by its query timeout
// (nothing without one). Its end waits for a cancel sent at the deadline to
// have reached the server, so that none outlives the run (or, where that
// cancel itself hangs, for the connection's close at the grace's end).
class JdbcRunDeadline {
public:
    explicit JdbcRunDeadline(JdbcStmt* s);
    ~JdbcRunDeadline();
    JdbcRunDeadline(const JdbcRunDeadline&) = delete;
    JdbcRunDeadline& operator=(const JdbcRunDeadline&) = delete;

private:
    JdbcStmt* s_;
    JdbcWatchEntry* entry_ = nullptr;
};

// While it lives, a request of the connection (an end of transaction, a
// catalog call, a prepare or describe, a connection attribute or an
// SQLGetInfo item that may ask the database) is bounded by the connection's
// timeout: nothing without one, nor inside a request already bounded (the
// outer one bounds it). Its end waits, as a run's does, for a cancel sent at
// the deadline.
class JdbcRequestDeadline {
public:
    // errors: the list the request posts its failures on.
    JdbcRequestDeadline(JdbcConn* c, AgentErrList* errors);
    ~JdbcRequestDeadline();
    JdbcRequestDeadline(const JdbcRequestDeadline&) = delete;
    JdbcRequestDeadline& operator=(const JdbcRequestDeadline&) = delete;

    // Ends the bound, and gives the request's code: where the deadline came
    // and the request failed, ER_CONN_TIMEOUT, its message posted (a request
    // that succeeded all the same answers its success).
    int end(int rc);

private:
    JdbcConn* c_ = nullptr;
    AgentErrList* errors_ = nullptr;
    JdbcWatchEntry* entry_ = nullptr;
};

// The deadline of the connection's request running now has come (its
// cancel sent or due): a failure of the request is the timeout's.
bool JdbcRequestExpired(const JdbcConn* c);

// While it lives, the statement's run inside a request of its connection (a
// SELECT the prepare runs at once) waits without the request's deadline:
// a run is bounded by the query timeout alone, wherever it runs.
class JdbcRequestPause {
public:
    explicit JdbcRequestPause(JdbcStmt* s);
    ~JdbcRequestPause();
    JdbcRequestPause(const JdbcRequestPause&) = delete;
    JdbcRequestPause& operator=(const JdbcRequestPause&) = delete;

private:
    JdbcWatchEntry* entry_ = nullptr;
};

// After a cancel of the statement's call `call` (DRV_Cancel): where an
// operation of that call still runs on the statement a grace later, its
// connection is closed.
void JdbcCancelGrace(int32_t stmt, uint64_t call);

// The grace a cancel has before the connection is closed: ZDX_CANCEL_GRACE
// (whole seconds, 0 to 3600), else 5.
int JdbcCancelGraceSeconds();
