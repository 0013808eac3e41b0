// Long values through unixODBC with this driver (both builds, over
// PostgreSQL's JDBC driver), with psqlODBC (both builds) and as a plain Java
// JDBC program, each peer in a process of its own, on a private PostgreSQL
// cluster: one row of a bytea and a text value of 50 MiB each, written as
// data at execution in pieces of 1 MiB (the Java program: as streams) and
// read back with SQLGetData in pieces of 1 MiB (Java: from the streams),
// every byte checked. Each figure is the peak resident size above the
// connected process, of a process that does that one thing, with the VM's
// default options; the Java program runs with the heap options this
// driver's VM gets (serial collector, 32 MB initial heap, 512 MB ceiling).
// Run it with bench/run.sh longdata, which starts the cluster;
// ZDX_BENCH_LONG_MB sets the size of each value, ZDX_BENCH_LONG_PIECE_KB
// the size of a piece.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_proc.h"
#include "bench_util.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

using zdx_bench::Clock;
using zdx_bench::check;
using zdx_bench::runProgram;
using zdx_bench::since;
using zdx_bench::statusKb;

namespace {

const char kTable[] = "zb_long";

// The values, as functions of the offset (the Java peer's are the same).
unsigned char byteAt(size_t i) { return static_cast<unsigned char>((i * 131 + (i >> 11)) & 0xFF); }
char charAt(size_t i) { return static_cast<char>('a' + (i * 7 + i / 1000) % 26); }

size_t valueBytes()
{
    const char* mb = getenv("ZDX_BENCH_LONG_MB");
    return (mb ? static_cast<size_t>(atol(mb)) : 50) << 20;
}

size_t pieceBytes()
{
    const char* kb = getenv("ZDX_BENCH_LONG_PIECE_KB");
    return (kb ? static_cast<size_t>(atol(kb)) : 1024) << 10;
}

// Forgets the peak resident size so far (VmHWM starts again from VmRSS).
void resetPeak()
{
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (f) {
        fputs("5", f);
        fclose(f);
    }
}

using Peer = zdx_bench::OdbcPeer;

// Writes the row: both values as data at execution, a piece at a time.
bool insertRow(SQLHDBC dbc, size_t size)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    const std::string del = std::string("DELETE FROM ") + kTable;
    check(SQLExecDirect(st, (SQLCHAR*)del.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, del);
    const std::string sql = std::string("INSERT INTO ") + kTable + " VALUES (1, ?, ?)";
    check(SQLPrepare(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, sql);
    SQLLEN atExec1 = SQL_LEN_DATA_AT_EXEC(0), atExec2 = SQL_LEN_DATA_AT_EXEC(0);
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, size, 0, (SQLPOINTER)1, 0, &atExec1);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, size, 0, (SQLPOINTER)2, 0, &atExec2);
    SQLRETURN rc = SQLExecute(st);
    const size_t kPiece = pieceBytes();
    std::vector<char> piece(kPiece);
    SQLPOINTER which = nullptr;
    while (rc == SQL_NEED_DATA && (rc = SQLParamData(st, &which)) == SQL_NEED_DATA) {
        const bool bytes = which == (SQLPOINTER)1;
        for (size_t at = 0; at < size; at += kPiece) {
            const size_t n = std::min(kPiece, size - at);
            for (size_t k = 0; k < n; ++k) piece[k] = bytes ? static_cast<char>(byteAt(at + k)) : charAt(at + k);
            check(SQLPutData(st, piece.data(), static_cast<SQLLEN>(n)), SQL_HANDLE_STMT, st, "put");
        }
    }
    check(rc, SQL_HANDLE_STMT, st, "insert");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return true;
}

// Reads column col of the current row with SQLGetData into a buffer of one
// piece (and a terminator for text), checking every byte.
bool readColumn(SQLHSTMT st, SQLUSMALLINT col, bool bytes, size_t size)
{
    std::vector<char> buf(pieceBytes() + (bytes ? 0 : 1));
    size_t at = 0;
    bool ok = true;
    for (;;) {
        SQLLEN len = 0;
        const SQLRETURN rc = SQLGetData(st, col, bytes ? SQL_C_BINARY : SQL_C_CHAR, buf.data(),
                                        static_cast<SQLLEN>(buf.size()), &len);
        if (rc == SQL_NO_DATA) break;
        check(rc, SQL_HANDLE_STMT, st, "get");
        const size_t room = bytes ? buf.size() : buf.size() - 1;
        const size_t n = rc == SQL_SUCCESS_WITH_INFO || len == SQL_NO_TOTAL ? room : std::min<size_t>(len, room);
        for (size_t k = 0; k < n; ++k)
            ok = ok && buf[k] == (bytes ? static_cast<char>(byteAt(at + k)) : charAt(at + k));
        at += n;
        if (rc == SQL_SUCCESS) break;
    }
    return ok && at == size;
}

bool readRow(SQLHDBC dbc, size_t size)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    const std::string sql = std::string("SELECT b, t FROM ") + kTable + " WHERE id = 1";
    check(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, sql);
    check(SQLFetch(st), SQL_HANDLE_STMT, st, "fetch");
    const bool ok = readColumn(st, 1, true, size) && readColumn(st, 2, false, size);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return ok;
}

// One ODBC peer doing one thing: argv insert|read, peer index.
int runPeer(char** argv, const std::vector<Peer>& peers)
{
    const std::string what = argv[2];
    const Peer& p = peers[static_cast<size_t>(atoi(argv[3]))];
    const size_t size = valueBytes();
    SQLHENV env;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = zdx_bench::connectOrExit(env, p.connect, std::string("connect ") + p.label);
    const long base = statusKb("VmRSS:");
    resetPeak();
    const auto t0 = Clock::now();
    const bool ok = what == "insert" ? insertRow(dbc, size) : readRow(dbc, size);
    printf("seconds=%.6f\npeak_kb=%ld\nok=%d\n", since(t0), statusKb("VmHWM:") - base, ok ? 1 : 0);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}

// The one figure a peer printed under the name.
double figure(const std::string& out, const char* name) { return zdx_bench::best(out, 0, std::string(name) + "="); }

struct Result {
    std::string label;
    double insertMb, readMb, insertS, readS;
    bool ok;
};

}  // namespace

int main(int argc, char** argv)
{
    const zdx_test::PgCluster& pg = zdx_bench::pgClusterOrExit();
    const std::vector<Peer> peers = zdx_bench::pgOdbcPeers(pg, ";ByteaAsLongVarBinary=1");
    if (argc > 3 && strcmp(argv[1], "peer") == 0) {
        // The VM's options: the class path only, its defaults otherwise.
        zdx_bench::setVmOptions(ZDX_PGJDBC_JAR);
        return runPeer(argv, peers);
    }

    zdx_test::pg_sql(pg, std::string("DROP TABLE IF EXISTS ") + kTable + "; CREATE TABLE " + kTable +
                             " (id INTEGER, b BYTEA, t TEXT)");
    const std::string dir = zdx_test::make_driver_folder("zdx_bench_long_");
    zdx_test::OdbcIni ini;
    zdx_bench::registerPsqlOdbc(ini.odbcinst_ini_path());
    const std::string exe = zdx_bench::selfExe();
    if (exe.empty()) return 1;
    const size_t size = valueBytes();

    std::vector<Result> results;
    auto record = [&](const std::string& label, const std::string& insert, const std::string& read) {
        results.push_back({label, figure(insert, "peak_kb") / 1024, figure(read, "peak_kb") / 1024,
                           figure(insert, "seconds"), figure(read, "seconds"),
                           figure(read, "ok") == 1 && figure(insert, "ok") == 1});
    };
    for (size_t k = 0; k < peers.size(); ++k) {
        const std::string insert = runProgram({exe, "peer", "insert", std::to_string(k)});
        const std::string read = runProgram({exe, "peer", "read", std::to_string(k)});
        record(peers[k].label, insert, read);
    }
    const std::string classPath = zdx_bench::peerClassPath();
    auto java = [&](const char* what) {
        return runProgram({zdx_bench::kJavaProgram, "-XX:+UseSerialGC", "-Xms32m", "-Xmx512m", "-XX:-UsePerfData",
                           "-cp", classPath, "zandorix.bench.LongPeer", what, zdx_bench::pgJdbcUrl(pg), pg.user,
                           pg.password, kTable, std::to_string(size), std::to_string(pieceBytes())});
    };
    const std::string javaInsert = java("insert");
    record("Java JDBC streams", javaInsert, java("read"));

    const double mib = static_cast<double>(size >> 20);
    const double pieceMb = static_cast<double>(pieceBytes()) / (1 << 20);
    printf("[longdata] one row of a bytea and a text of %.0f MiB each on PostgreSQL: written as data at execution "
           "in pieces of %g MiB, read with SQLGetData in pieces of %g MiB (Java: streams), every byte checked; peak "
           "resident size above the connected process, a process per figure:\n",
           mib, pieceMb, pieceMb);
    printf("[longdata]   %-18s %11s %11s %9s %9s\n", "peer", "insert MB", "read MB", "insert s", "read s");
    for (const Result& r : results)
        printf("[longdata]   %-18s %11.1f %11.1f %9.2f %9.2f%s\n", r.label.c_str(), r.insertMb, r.readMb, r.insertS,
               r.readS, r.ok ? "" : "  (values differ!)");
    const Result& javaR = results.back();
    for (int ours = 0; ours < 2; ++ours) {
        const Result& r = results[static_cast<size_t>(ours)];
        const Result& psqlR = results[static_cast<size_t>(ours + 2)];
        printf("[longdata]   %s: ratio to the Java program insert %.2f, read %.2f; to %s insert %.2f, read %.2f; "
               "beyond the Java program insert %+.1f MB (the pieces held until the execute: %.0f MB), read %+.1f MB\n",
               r.label.c_str(), r.insertMb / javaR.insertMb, r.readMb / javaR.readMb, psqlR.label.c_str(),
               r.insertMb / psqlR.insertMb, r.readMb / psqlR.readMb, r.insertMb - javaR.insertMb, 2 * mib,
               r.readMb - javaR.readMb);
    }

    zdx_test::pg_sql(pg, std::string("DROP TABLE ") + kTable);
    zdx_test::remove_tree(dir);
    return 0;
}
