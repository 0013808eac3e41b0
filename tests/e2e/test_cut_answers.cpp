// Answers whose rows outgrow a round trip's bound and wait, cut, in the
// socket or in a file while the application does other things, on
// PostgreSQL through unixODBC, both builds, in a process whose VM has a heap
// of 64 MB: messages of the server among the rows (notices, parameter
// changes, notifications), an error after the cut, a cancel, a close, the
// end of the transaction and savepoints while rows wait, results read in
// turn with statements between them, and rows half as wide as a part. Each
// case: the rows given are the result's own, in order and complete up to
// the end or a clear error, and the connection works on.
#include <gtest/gtest.h>
#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/child.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Db;
using zdx_e2e::Session;
using zdx_e2e::Target;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

constexpr int kNarrow = 2000;    // rows of ten bytes first,
constexpr int kLast = 2040;      // then rows of kWide bytes
constexpr size_t kWide = size_t{2} << 20;

// Row g: (g, its value[, what `extra` adds]); `wide` the bytes of a wide row.
std::string rowsSql(const std::string& extra = "", size_t wide = kWide, int last = kLast, int wideTo = kLast)
{
    return "SELECT g, CASE WHEN g > " + std::to_string(kNarrow) + " AND g <= " + std::to_string(wideTo) +
           " THEN lpad(g::text, 10, '0') || repeat(chr(97 + g % 26), " + std::to_string(wide - 10) +
           ") ELSE lpad(g::text, 10, '0') END" + extra + " FROM generate_series(1, " + std::to_string(last) + ") g";
}

// The statement's next row, which must be row g: "" or what is wrong.
std::string row(SQLHSTMT st, int g, size_t wide = kWide, int wideTo = kLast)
{
    static std::vector<char> buf;
    const SQLRETURN rc = SQLFetch(st);
    if (!SQL_SUCCEEDED(rc)) return "fetch of row " + std::to_string(g) + ": " + std::to_string(rc) + " " + zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    SQLINTEGER id = 0;
    SQLLEN len = 0;
    SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &len);
    if (id != g) return "row " + std::to_string(g) + " has id " + std::to_string(id);
    const bool isWide = g > kNarrow && g <= wideTo;
    const size_t want = isWide ? wide : 10;
    if (buf.size() < want + 1) buf.resize(want + 1);
    if (!SQL_SUCCEEDED(SQLGetData(st, 2, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &len)))
        return "row " + std::to_string(g) + ": " + zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    char head[11];
    snprintf(head, sizeof head, "%010d", g);
    if (len != static_cast<SQLLEN>(want) || memcmp(buf.data(), head, 10) != 0 ||
        (isWide && buf[want - 1] != static_cast<char>('a' + g % 26)))
        return "row " + std::to_string(g) + ": not its value (" + std::to_string(len) + " bytes)";
    return "";
}

// Rows from..to, in order.
std::string rows(SQLHSTMT st, int from, int to, size_t wide = kWide, int wideTo = kLast)
{
    for (int g = from; g <= to; ++g) {
        const std::string wrong = row(st, g, wide, wideTo);
        if (!wrong.empty()) return wrong;
    }
    return "";
}

// Rows from..to then the end.
std::string toEnd(SQLHSTMT st, int from, int to = kLast, size_t wide = kWide, int wideTo = kLast)
{
    std::string wrong = rows(st, from, to, wide, wideTo);
    if (wrong.empty() && SQLFetch(st) != SQL_NO_DATA) wrong = "rows past row " + std::to_string(to);
    return wrong;
}

// Rows from `from` on, in order, to the end or to an error (of `state`
// where given; before row `failsAt` where given: the rows of the round
// trip that met it may go with it); after an error no fetch answers a row.
// "" or what is wrong.
std::string onOrFails(SQLHSTMT st, int from, const std::string& state = "", int failsAt = 0)
{
    int g = from;
    for (;; ++g) {
        const SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_NO_DATA) return g == kLast + 1 && failsAt == 0 ? "" : "the end after row " + std::to_string(g - 1);
        if (failsAt > 0 && g >= failsAt) return "row " + std::to_string(g) + " past the failure";
        if (rc == SQL_ERROR) break;
        SQLINTEGER id = 0;
        SQLLEN len = 0;
        SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &len);
        if (id != g) return "row " + std::to_string(g) + " has id " + std::to_string(id);
    }
    const std::string got = zdx_e2e::State(SQL_HANDLE_STMT, st);
    if (!state.empty() && got != state) return "at row " + std::to_string(g) + ": " + zdx_e2e::Diag(SQL_HANDLE_STMT, st);
    const SQLRETURN rc = SQLFetch(st);
    if (SQL_SUCCEEDED(rc)) return "a fetch after the failure at row " + std::to_string(g) + " answered a row";
    return "";
}

// The state of the server process `pid`: "active" while it sends the rest
// of an answer, or waits to.
std::string serverState(Session& s, const std::string& pid)
{
    // (Inside a transaction the server answers from a snapshot taken at its
    // first look.)
    s.run("SELECT pg_stat_clear_snapshot()");
    return s.scalar("SELECT state FROM pg_stat_activity WHERE pid = " + pid);
}

// Waits for the server process `pid` to end its statement while the
// application reads nothing: the rest of the answer was cut, and is taken
// out of the socket as it comes. "" or what is wrong.
std::string statementEnds(Session& s, const std::string& pid)
{
    std::string state;
    for (int i = 0; i < 600; ++i) {
        if ((state = serverState(s, pid)) != "active") return "";
        usleep(50 * 1000);
    }
    return "the server's statement runs on while the rest of its answer waits (" + state + ")";
}

// The texts joined, evaluated in order (as the operands of + are not).
std::string all(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string& p : parts) out += p;
    return out;
}

struct Ctx {
    Session& s;      // autocommit
    Session& txn;    // autocommit off
    std::string pid; // txn's server process
    std::string spid; // s's
    std::string mark;
    std::string note;

    SQLHSTMT exec(const std::string& sql, std::string& wrong)
    {
        SQLHSTMT st = txn.stmt();
        if (!SQL_SUCCEEDED(SQLExecDirect(st, sqltext(sql), SQL_NTS))) wrong += "execute: " + zdx_e2e::Diag(SQL_HANDLE_STMT, st);
        return st;
    }
    // Reads rows 1 to kNarrow + 1: the answer is cut, the rest waits, out of
    // the server's way.
    std::string cut(SQLHSTMT st, bool onTxn = true)
    {
        const std::string& who = onTxn ? pid : spid;
        std::string wrong = rows(st, 1, kNarrow + 1);
        if (wrong.empty()) wrong = statementEnds(onTxn ? s : txn, who);
        return wrong;
    }
    std::string works(Session& on)
    {
        const std::string v = on.scalar("SELECT 6 * 7");
        return v == "42" ? "" : "the connection does not work on: " + v + "; ";
    }
    std::string endTran(SQLSMALLINT how)
    {
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), how);
        return rc == SQL_SUCCESS ? "" : "end of the transaction: " + zdx_e2e::Diag(SQL_HANDLE_DBC, txn.dbc()) + "; ";
    }
    std::string marks() { return s.scalar("SELECT string_agg(n::text, ',' ORDER BY n) FROM " + mark); }
    // A row written, then a result cut, then the transaction ended `how`:
    // the row is kept as the end says, the result gives no row out of
    // order, and runs again whole.
    std::string endedWhileWaiting(SQLSMALLINT how)
    {
        std::string wrong = all({s.run("DELETE FROM " + mark), txn.run("INSERT INTO " + mark + " VALUES (1)")});
        SQLHSTMT st = exec(rowsSql(), wrong);
        if (wrong.empty()) wrong = cut(st);
        wrong += endTran(how);
        if (wrong.empty()) wrong = onOrFails(st, kNarrow + 2);
        if (marks() != (how == SQL_COMMIT ? "1" : "NULL")) wrong += "the end kept [" + marks() + "]; ";
        SQLHSTMT again = exec(rowsSql(), wrong);
        if (wrong.empty()) wrong = toEnd(again, 1);
        return all({wrong, endTran(SQL_COMMIT)});
    }
    // A row written, then a result that fails after its cut, left (closed)
    // or not before the transaction ends `how`: a commit that answers
    // success kept the row, one that fails kept nothing.
    std::string failedThenEnded(bool close, SQLSMALLINT how)
    {
        std::string wrong = all({s.run("DELETE FROM " + mark), txn.run("INSERT INTO " + mark + " VALUES (1)")});
        SQLHSTMT st = exec(rowsSql(", 1 / (g - 2030)"), wrong);
        if (wrong.empty()) wrong = cut(st);
        if (close) SQLFreeStmt(st, SQL_CLOSE);
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), how);
        const std::string kept = marks();
        if (how == SQL_ROLLBACK ? rc != SQL_SUCCESS || kept != "NULL" : kept != (SQL_SUCCEEDED(rc) ? "1" : "NULL"))
            wrong += "the end answered " + std::to_string(rc) + " and kept [" + kept + "] " +
                     zdx_e2e::Diag(SQL_HANDLE_DBC, txn.dbc());
        if (!close) wrong += onOrFails(st, kNarrow + 2, "", 2030);
        return all({wrong, works(txn), endTran(SQL_COMMIT)});
    }
};

struct Case {
    const char* name;
    std::function<std::string(Ctx&)> run;
};

const Case kCases[] = {
    // Messages of the server among the rows of a cut answer.
    {"a notice per row",
     [](Ctx& c) {
         std::string wrong;
         SQLHSTMT st = c.exec(rowsSql(", " + c.note + "(g)"), wrong);
         if (wrong.empty()) wrong = c.cut(st);
         if (wrong.empty()) wrong = toEnd(st, kNarrow + 2);
         return all({wrong, c.endTran(SQL_COMMIT)});
     }},
    {"a reported setting changed per row",
     [](Ctx& c) {
         std::string wrong;
         SQLHSTMT st = c.exec(rowsSql(", set_config('application_name', 'zc' || g, false)"), wrong);
         if (wrong.empty()) wrong = c.cut(st);
         if (wrong.empty()) wrong = toEnd(st, kNarrow + 2);
         wrong += c.endTran(SQL_COMMIT);
         const std::string name = c.txn.scalar("SELECT current_setting('application_name')");
         if (name != "zc" + std::to_string(kLast)) wrong += "application_name " + name;
         return all({wrong, c.endTran(SQL_COMMIT)});
     }},
    {"a notification while rows wait",
     [](Ctx& c) {
         std::string wrong = all({c.txn.run("LISTEN " + c.mark), c.endTran(SQL_COMMIT)});
         SQLHSTMT st = c.exec(rowsSql(), wrong);
         if (wrong.empty()) wrong = c.cut(st);
         if (wrong.empty()) wrong = c.s.run("NOTIFY " + c.mark + ", 'zc'");
         if (wrong.empty()) wrong = toEnd(st, kNarrow + 2);
         wrong += all({c.endTran(SQL_COMMIT), c.works(c.txn), c.txn.run("UNLISTEN *")});
         return all({wrong, c.endTran(SQL_COMMIT)});
     }},
    // An error of the server after the cut: the rows before it, then the
    // error, and no row after it.
    {"an error after the cut",
     [](Ctx& c) {
         std::string wrong;
         SQLHSTMT st = c.exec(rowsSql(", 1 / (g - 2030)"), wrong);
         if (wrong.empty()) wrong = c.cut(st);
         if (wrong.empty()) wrong = onOrFails(st, kNarrow + 2, "22012", 2030);
         return all({wrong, c.endTran(SQL_ROLLBACK), c.works(c.txn), c.endTran(SQL_COMMIT)});
     }},
    {"an error after the cut, autocommit",
     [](Ctx& c) {
         SQLHSTMT st = c.s.stmt();
         std::string wrong;
         if (SQL_SUCCEEDED(SQLExecDirect(st, sqltext(rowsSql(", 1 / (g - 2030)")), SQL_NTS))) {
             wrong = onOrFails(st, 1, "22012", 2030);
         } else if (zdx_e2e::State(SQL_HANDLE_STMT, st) != "22012") {
             wrong = zdx_e2e::Diag(SQL_HANDLE_STMT, st);
         }
         c.s.free_stmt(st);
         return all({wrong, c.works(c.s)});
     }},
    // ... with other statements run before the rest is read: what they
    // answer is true, and what answered success is kept.
    {"an error after the cut, other statements first",
     [](Ctx& c) {
         std::string wrong = c.s.run("DELETE FROM " + c.mark);
         SQLHSTMT st = c.exec(rowsSql(", 1 / (g - 2030)"), wrong);
         if (wrong.empty()) wrong = c.cut(st);
         const std::string insert = c.txn.run("INSERT INTO " + c.mark + " VALUES (1)");
         if (wrong.empty()) wrong = onOrFails(st, kNarrow + 2, "", 2030);
         const std::string later = c.txn.run("INSERT INTO " + c.mark + " VALUES (2)");
         const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, c.txn.dbc(), SQL_COMMIT);
         const std::string kept = c.marks();
         const std::string want = std::string(insert.empty() ? "1" : "") + (insert.empty() && later.empty() ? "," : "") +
                                  (later.empty() ? "2" : "");
         if (SQL_SUCCEEDED(rc) ? kept != want : kept != "NULL")
             wrong += "commit " + std::to_string(rc) + " kept [" + kept + "]; the first insert: " + insert +
                      "; the second: " + later;
         return all({wrong, c.endTran(SQL_ROLLBACK), c.works(c.txn), c.endTran(SQL_COMMIT)});
     }},
    // ... the application closing the result, or ending the transaction
    // (the call, or a text), before it came to the error: the end answers
    // what was kept.
    {"an error after the cut, the result closed, committed",
     [](Ctx& c) { return c.failedThenEnded(true, SQL_COMMIT); }},
    {"an error after the cut, committed",
     [](Ctx& c) { return c.failedThenEnded(false, SQL_COMMIT); }},
    {"an error after the cut, the result closed, rolled back",
     [](Ctx& c) { return c.failedThenEnded(true, SQL_ROLLBACK); }},
    {"an error after the cut, committed by text",
     [](Ctx& c) {
         std::string wrong = all({c.s.run("DELETE FROM " + c.mark), c.s.run("BEGIN"),
                                  c.s.run("INSERT INTO " + c.mark + " VALUES (1)")});
         SQLHSTMT st = c.s.stmt();
         if (!SQL_SUCCEEDED(SQLExecDirect(st, sqltext(rowsSql(", 1 / (g - 2030)")), SQL_NTS)))
             wrong += zdx_e2e::Diag(SQL_HANDLE_STMT, st);
         if (wrong.empty()) wrong = c.cut(st, false);
         const std::string commit = c.s.run("COMMIT");
         const std::string kept = c.marks();
         if (kept != (commit.empty() ? "1" : "NULL")) wrong += "COMMIT answered [" + commit + "] and kept [" + kept + "]";
         c.s.free_stmt(st);
         c.s.run("ROLLBACK");
         return all({wrong, c.works(c.s)});
     }},
    {"the server's statement timeout while rows wait",
     [](Ctx& c) {
         std::string wrong = c.txn.run("SET LOCAL statement_timeout = 1000");
         SQLHSTMT st = c.exec(rowsSql(), wrong);
         if (wrong.empty()) wrong = c.cut(st);
         usleep(1500 * 1000);
         if (wrong.empty()) wrong = onOrFails(st, kNarrow + 2);
         return all({wrong, c.endTran(SQL_ROLLBACK), c.works(c.txn), c.endTran(SQL_COMMIT)});
     }},
    // The application leaves the result while rows wait.
    {"a cancel while rows wait",
     [](Ctx& c) {
         std::string wrong;
         SQLHSTMT st = c.exec(rowsSql(), wrong);
         if (wrong.empty()) wrong = c.cut(st);
         SQLCancel(st);
         if (wrong.empty()) wrong = onOrFails(st, kNarrow + 2);
         SQLFreeStmt(st, SQL_CLOSE);
         return all({wrong, c.works(c.txn), c.endTran(SQL_COMMIT), c.works(c.txn), c.endTran(SQL_COMMIT)});
     }},
    {"a cancel while rows wait in a file",
     [](Ctx& c) {
         std::string wrong;
         SQLHSTMT a = c.exec(rowsSql(), wrong);
         if (wrong.empty()) wrong = c.cut(a);
         SQLHSTMT b = c.exec(rowsSql(), wrong);
         if (wrong.empty()) wrong = c.cut(b);
         SQLCancel(a);
         if (wrong.empty()) wrong = onOrFails(a, kNarrow + 2);
         if (wrong.empty()) wrong = toEnd(b, kNarrow + 2);
         return all({wrong, c.works(c.txn), c.endTran(SQL_COMMIT)});
     }},
    {"closed while rows wait, then run again",
     [](Ctx& c) {
         std::string wrong;
         SQLHSTMT st = c.exec(rowsSql(), wrong);
         if (wrong.empty()) wrong = c.cut(st);
         SQLFreeStmt(st, SQL_CLOSE);
         wrong += c.works(c.txn);
         if (wrong.empty() && !SQL_SUCCEEDED(SQLExecDirect(st, sqltext(rowsSql()), SQL_NTS)))
             wrong = zdx_e2e::Diag(SQL_HANDLE_STMT, st);
         if (wrong.empty()) wrong = toEnd(st, 1);
         return all({wrong, c.endTran(SQL_COMMIT)});
     }},
    {"a prepared statement executed again while rows wait",
     [](Ctx& c) {
         std::string wrong;
         SQLHSTMT st = c.txn.stmt();
         if (!SQL_SUCCEEDED(SQLPrepare(st, sqltext(rowsSql()), SQL_NTS)) || !SQL_SUCCEEDED(SQLExecute(st)))
             return zdx_e2e::Diag(SQL_HANDLE_STMT, st);
         wrong = c.cut(st);
         SQLFreeStmt(st, SQL_CLOSE);
         if (wrong.empty() && !SQL_SUCCEEDED(SQLExecute(st))) wrong = zdx_e2e::Diag(SQL_HANDLE_STMT, st);
         if (wrong.empty()) wrong = toEnd(st, 1);
         return all({wrong, c.endTran(SQL_COMMIT)});
     }},
    {"committed while rows wait", [](Ctx& c) { return c.endedWhileWaiting(SQL_COMMIT); }},
    {"rolled back while rows wait", [](Ctx& c) { return c.endedWhileWaiting(SQL_ROLLBACK); }},
    {"rolled back to the application's savepoint while rows wait",
     [](Ctx& c) {
         std::string wrong = all({c.s.run("DELETE FROM " + c.mark), c.txn.run("INSERT INTO " + c.mark + " VALUES (1)"),
                                  c.txn.run("SAVEPOINT zc_before")});
         SQLHSTMT st = c.exec(rowsSql(), wrong);
         if (wrong.empty()) wrong = c.cut(st);
         wrong += all({c.txn.run("INSERT INTO " + c.mark + " VALUES (2)"), c.txn.run("ROLLBACK TO SAVEPOINT zc_before")});
         if (wrong.empty()) wrong = onOrFails(st, kNarrow + 2);
         wrong += all({c.txn.run("INSERT INTO " + c.mark + " VALUES (3)"), c.endTran(SQL_COMMIT)});
         if (c.marks() != "1,3") wrong += "the commit kept [" + c.marks() + "]; ";
         return wrong;
     }},
    {"a savepoint made and released, and a refused statement, while rows wait",
     [](Ctx& c) {
         std::string wrong = c.s.run("DELETE FROM " + c.mark);
         SQLHSTMT st = c.exec(rowsSql(), wrong);
         if (wrong.empty()) wrong = c.cut(st);
         wrong += all({c.txn.run("SAVEPOINT zc_in"), c.txn.run("INSERT INTO " + c.mark + " VALUES (1)"),
                       c.txn.run("RELEASE SAVEPOINT zc_in")});
         if (wrong.empty()) wrong = rows(st, kNarrow + 2, kNarrow + 10);
         if (c.txn.run("SELECT 1 / 0").empty()) wrong += "1 / 0 answered; ";
         if (wrong.empty()) wrong = toEnd(st, kNarrow + 11);
         wrong += all({c.txn.run("INSERT INTO " + c.mark + " VALUES (2)"), c.endTran(SQL_COMMIT)});
         if (c.marks() != "1,2") wrong += "the commit kept [" + c.marks() + "]; ";
         return wrong;
     }},
    // Several cut results read in turn, with other statements between.
    {"three results read in turn",
     [](Ctx& c) {
         std::string wrong;
         SQLHSTMT st[3];
         for (SQLHSTMT& h : st) {
             h = c.exec(rowsSql(), wrong);
             if (wrong.empty()) wrong = rows(h, 1, kNarrow + 1);
         }
         for (int g = kNarrow + 2; g <= kLast && wrong.empty(); ++g) {
             for (SQLHSTMT h : st)
                 if (wrong.empty()) wrong = row(h, g);
         }
         for (SQLHSTMT h : st)
             if (wrong.empty() && SQLFetch(h) != SQL_NO_DATA) wrong = "rows past the end";
         return all({wrong, c.endTran(SQL_COMMIT)});
     }},
    {"changes and the catalog between fetches",
     [](Ctx& c) {
         std::string wrong = c.s.run("DELETE FROM " + c.mark);
         SQLHSTMT st = c.exec(rowsSql(), wrong);
         if (wrong.empty()) wrong = c.cut(st);
         for (int n = 1; n <= 3 && wrong.empty(); ++n) {
             SQLHSTMT dml = c.txn.stmt();
             const std::string sql = n == 2 ? "UPDATE " + c.mark + " SET n = n * 10 RETURNING n"
                                            : "INSERT INTO " + c.mark + " VALUES (" + std::to_string(n) + ") RETURNING n";
             const std::string got = zdx_e2e::RowsOf(dml, sql);
             const std::string want = n == 1 ? "1" : n == 2 ? "10" : "3";
             if (got != want) wrong = sql + ": " + got;
             SQLHSTMT cat = c.txn.stmt();
             SQLRETURN rc = SQLColumns(cat, nullptr, 0, nullptr, 0, sqltext(c.mark), SQL_NTS, nullptr, 0);
             int cols = 0;
             while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(cat))) ++cols;
             if (rc != SQL_NO_DATA || cols != 1) wrong += "SQLColumns: " + std::to_string(cols) + " " + zdx_e2e::Diag(SQL_HANDLE_STMT, cat);
             c.txn.free_stmt(dml);
             c.txn.free_stmt(cat);
             if (wrong.empty()) wrong = rows(st, kNarrow + 2 + (n - 1) * 5, kNarrow + 1 + n * 5);
         }
         if (wrong.empty()) wrong = toEnd(st, kNarrow + 17);
         wrong += c.endTran(SQL_COMMIT);
         if (c.marks() != "3,10") wrong += "the commit kept [" + c.marks() + "]; ";
         return wrong;
     }},
    // Rows of 6 MiB, each about half a part's bound (a third of the heap's
    // free room), more of them than the heap holds at once, among narrow
    // ones: a part or two each, every one whole.
    {"rows as wide as half a part",
     [](Ctx& c) {
         std::string wrong;
         SQLHSTMT st = c.exec(rowsSql("", size_t{6} << 20, kLast, kNarrow + 8), wrong);
         if (wrong.empty()) wrong = toEnd(st, 1, kLast, size_t{6} << 20, kNarrow + 8);
         return all({wrong, c.endTran(SQL_COMMIT)});
     }},
};

// The files of rows the guard of round trips set aside that this process
// holds open (each removed from its folder as it was made; the driver's own
// files of results have names of another form).
int keptFilesOpen()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(d)) {
            char link[PATH_MAX] = {};
            const std::string path = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(path.c_str(), link, sizeof link - 1) > 0 && strstr(link, "zdxrows") && strstr(link, ".tmp")) ++n;
        }
        closedir(d);
    }
    return n;
}

// Prints "<build> <case>: ok" or "<build> <case>: <what went wrong>".
void cutAnswers()
{
    zdx_e2e::ProcessSetup();
    setenv("ZDX_JVM_OPTS", (std::string(getenv("ZDX_JVM_OPTS")) + " -Xmx64m").c_str(), 1);
    for (const bool wideBuild : {false, true}) {
        const char* build = wideBuild ? "wide" : "narrow";
        Session s(Target{wideBuild, Db::Pg});
        Session txn(Target{wideBuild, Db::Pg}, ";NOAC=1");
        if (!s.ok() || !txn.ok()) {
            printf("%s connect: %s%s\n", build, s.why().c_str(), txn.why().c_str());
            continue;
        }
        Ctx c{s, txn, txn.scalar("SELECT pg_backend_pid()"), s.scalar("SELECT pg_backend_pid()"), s.table("zc_mark"),
              s.table("zc_note")};
        SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), SQL_COMMIT);
        std::string setup = s.create("zc_mark", "n INTEGER");
        setup += s.run("CREATE OR REPLACE FUNCTION " + c.note +
                       "(g INTEGER) RETURNS INTEGER LANGUAGE plpgsql AS $$ BEGIN RAISE NOTICE 'row %', g; RETURN g; END $$");
        printf("%s setup: %s\n", build, setup.empty() ? "ok" : setup.c_str());
        for (const Case& k : kCases) {
            std::string wrong = k.run(c);
            SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), SQL_ROLLBACK);
            if (wrong.empty()) wrong = all({c.works(txn), c.works(s)});
            SQLEndTran(SQL_HANDLE_DBC, txn.dbc(), SQL_ROLLBACK);
            if (wrong.empty() && keptFilesOpen() > 0) wrong = std::to_string(keptFilesOpen()) + " files of rows left open";
            printf("%s %s: %s\n", build, k.name, wrong.empty() ? "ok" : wrong.c_str());
            fflush(stdout);
        }
        s.run("DROP TABLE " + c.mark);
        s.run("DROP FUNCTION " + c.note + "(INTEGER)");
    }
}

constexpr zdx_test::FreshScenario kScenarios[] = {{"cut_answers", cutAnswers}};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

TEST(CutAnswers, InASmallHeap)
{
    if (!zdx_test::pg_cluster().available) {
        if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
        GTEST_SKIP() << zdx_test::pg_cluster().reason;
    }
    const zdx_test::ChildResult r = zdx_test::run_fresh("cut_answers");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    for (const char* build : {"narrow ", "wide "}) {
        for (const Case& k : kCases)
            EXPECT_NE(r.out.find(build + std::string(k.name) + ": ok\n"), std::string::npos) << build << k.name << "\n" << r.out;
    }
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.size() > 4 && line.compare(line.size() - 4, 4, ": ok") == 0) << line;
}

}  // namespace
