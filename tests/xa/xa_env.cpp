/*
 * Builds the one per-process test environment and wraps a dlopen'ed driver so that tests call ODBC
 * and XA through its exports. The first xa_setup(database) writes the folder, variables and data
 * sources and stores them in g_setup, which psql and the helpers over it then read. driver() loads
 * a build on demand, and Lib looks up each export by name at every call, using wide or narrow
 * signatures according to its flag. Failures come back as null handles or as text starting with
 * ERROR, so callers must test for them.
 */
#include "xa_env.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "test_paths.h"

namespace zdx_xa {

namespace {

XaSetup* g_setup;

XaSetup* make_setup(const char* database)
{
    auto* s = new XaSetup;
    s->database = database;
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    s->dir = zdx_test::make_temp_dir("zdx_xa_");
    // The folders go with the process (the VM has read the jar by then).
    static struct Cleanup {
        // Only the ini object and the folder are released at exit; the XaSetup itself is never
        // deleted, so references handed out by xa_setup stay valid.
        XaSetup* s = nullptr;
        ~Cleanup()
        {
            if (!s) return;
            delete s->ini;
            zdx_test::remove_tree(s->dir);
        }
    } cleanup;
    cleanup.s = s;
    std::filesystem::create_directory(s->dir + "/lib");
    std::filesystem::create_symlink(ZDX_JTDS_JAR, s->dir + "/lib/jtds-1.2.8.jar");
    zdx_test::write_text_file(s->dir + "/registry.ini",
                              "[HKEY_LOCAL_MACHINE\\Software\\Zandorix Software\\6.0]\nVELibs=" + s->dir + "/lib/\n");
    // Both variables are process-wide, so they have to be in place before driver code reads them.
    setenv("ZDX_REGISTRY", (s->dir + "/registry.ini").c_str(), 1);
    setenv("ZDX_JVM_OPTS", "-Djava.class.path=" ZDX_PGJDBC_JAR, 1);
    s->ini = new zdx_test::OdbcIni;
    // Without a cluster the database step is skipped, but the data sources below are still
    // written. PostgreSQL has no CREATE DATABASE IF NOT EXISTS, hence the count first; only an
    // exact "0" leads to the create. The name goes in unquoted, so it must be a plain lower-case
    // identifier.
    if (pg.available) {
        if (zdx_test::pg_sql(pg, "SELECT count(*) FROM pg_database WHERE datname = '" + s->database + "'") == "0")
            zdx_test::pg_sql(pg, "CREATE DATABASE " + s->database);
    }
    for (bool wide : {true, false}) {
        s->ini->add_dsn(XaSetup::dsn(wide),
                        {{"JdbcDriver", "{org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource}"},
                         {"URLString", "{ServerName=" + pg.host + ";PortNumber=" + std::to_string(pg.port) +
                                           ";DatabaseName=" + s->database + "}"},
                         {"XaInfo", "pg-xa"}},
                        wide ? zdx_test::kDriverWide : zdx_test::kDriverNarrow);
    }
    return s;
}

}  // namespace

std::string XaSetup::open_string(bool wide) const
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    return "DSN=" + dsn(wide) + ";UID=" + pg.user + ";PWD=" + pg.password;
}

const XaSetup& xa_setup(const char* database)
{
    // The first call decides the database; a later call with another name gets the existing setup
    // back.
    if (!g_setup) g_setup = make_setup(database);
    return *g_setup;
}

const XaSetup& xa_setup() { return *g_setup; }

std::string psql(const std::string& sql)
{
    return zdx_test::pg_sql(zdx_test::pg_cluster(), sql, xa_setup().database);
}

int prepared_count()
{
    // atoi gives 0 for output that does not begin with a number.
    return atoi(psql("SELECT count(*) FROM pg_prepared_xacts WHERE database = current_database()").c_str());
}

void rollback_prepared()
{
    // Takes one branch per pass until the query comes back empty: two leftover branches mean three
    // SELECTs and two rollbacks. The break matters because a branch that cannot be rolled back
    // would be selected again forever.
    for (std::string gid; !(gid = psql("SELECT gid FROM pg_prepared_xacts WHERE database = current_database() LIMIT 1"))
                                .empty();) {
        if (psql("ROLLBACK PREPARED '" + gid + "'").find("ERROR") != std::string::npos) break;
    }
}

void* Lib::sym(const char* name) const
{
    void* p = dlsym(handle, name);
    // ADD_FAILURE records the failure without ending the test, so the null still reaches the
    // caller.
    if (!p) ADD_FAILURE() << "missing export " << name;
    return p;
}

xa_switch_t* Lib::xa_switch() const { return fn<xa_switch_t* (*)()>("zdx_xa_switch")(); }

std::string Lib::sql(SQLHDBC dbc, const std::string& text, std::atomic<SQLHSTMT>* running) const
{
    auto alloc = fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
    auto freeh = fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle");
    SQLHSTMT st = nullptr;
    // No statement handle exists yet, so the diagnostic is read from the connection.
    if (!SQL_SUCCEEDED(alloc(SQL_HANDLE_STMT, dbc, &st))) return "ERROR allocating a statement: " + error(SQL_HANDLE_DBC, dbc);
    if (running) running->store(st);
    std::string out = sql_on(st, text);
    // Cleared before the free, so the handle is no longer published once it is released.
    if (running) running->store(nullptr);
    freeh(SQL_HANDLE_STMT, st);
    return out;
}

std::string Lib::error(SQLSMALLINT type, SQLHANDLE h) const
{
    SQLCHAR state[6] = "", msg[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (wide) {
        SQLWCHAR ws[6] = {}, wm[512] = {};
        // The W call takes its buffer size in characters, hence 512 rather than sizeof. The loops
        // stop at 5 and 511 so the zeroed last element still terminates the text; each character
        // is cut to one byte, which keeps ASCII intact.
        fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                         SQLSMALLINT*)>("SQLGetDiagRecW")(type, h, 1, ws, &native, wm, 512, &len);
        for (int i = 0; i < 5 && ws[i]; ++i) state[i] = static_cast<SQLCHAR>(ws[i]);
        for (int i = 0; i < 511 && wm[i]; ++i) msg[i] = static_cast<SQLCHAR>(wm[i]);
    } else {
        fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                         SQLSMALLINT*)>("SQLGetDiagRec")(type, h, 1, state, &native, msg, sizeof msg, &len);
    }
    return std::string("ERROR ") + reinterpret_cast<char*>(state) + " " + reinterpret_cast<char*>(msg);
}

std::string Lib::sql_on(SQLHSTMT st, const std::string& text) const
{
    SQLRETURN rc;
    if (wide) {
        // Widens char by char, which is right for ASCII only. The string must outlive the call,
        // since SQL_NTS makes the driver read up to its terminator.
        std::u16string w(text.begin(), text.end());
        rc = fn<SQLRETURN (*)(SQLHSTMT, SQLWCHAR*, SQLINTEGER)>("SQLExecDirectW")(
            st, reinterpret_cast<SQLWCHAR*>(w.data()), SQL_NTS);
    } else {
        rc = fn<SQLRETURN (*)(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLExecDirect")(
            st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
    }
    std::string out;
    if (!SQL_SUCCEEDED(rc)) {
        // Read before SQLFreeStmt below, because a further call on the handle discards its
        // diagnostics.
        out = error(SQL_HANDLE_STMT, st);
    } else {
        SQLSMALLINT cols = 0;
        fn<SQLRETURN (*)(SQLHSTMT, SQLSMALLINT*)>("SQLNumResultCols")(st, &cols);
        // A statement without a result set has 0 columns and is not fetched; an empty result gives
        // SQL_NO_DATA, which does not count as success. Both leave "".
        if (cols > 0 && SQL_SUCCEEDED(fn<SQLRETURN (*)(SQLHSTMT)>("SQLFetch")(st))) {
            // Values longer than 255 characters are cut to fit.
            char buf[256] = "";
            SQLLEN ind = 0;
            fn<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>("SQLGetData")(
                st, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
            out = buf;
        }
    }
    // Closes the cursor but keeps the statement, so the caller can execute on it again; with no
    // open cursor this does nothing.
    fn<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT)>("SQLFreeStmt")(st, SQL_CLOSE);
    return out;
}

SQLHDBC Lib::connect(const std::string& connStr) const
{
    auto alloc = fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    if (!SQL_SUCCEEDED(alloc(SQL_HANDLE_ENV, nullptr, &env))) return nullptr;
    // ODBC requires the version to be set before a connection handle is allocated from the
    // environment.
    fn<SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetEnvAttr")(
        env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(alloc(SQL_HANDLE_DBC, env, &dbc))) return nullptr;
    SQLRETURN rc;
    if (wide) {
        std::u16string w(connStr.begin(), connStr.end());
        rc = fn<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                              SQLUSMALLINT)>("SQLDriverConnectW")(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(w.data()),
                                                                  SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    } else {
        rc = fn<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                              SQLUSMALLINT)>("SQLDriverConnect")(
            dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connStr.c_str())), SQL_NTS, nullptr, 0, nullptr,
            SQL_DRIVER_NOPROMPT);
    }
    return SQL_SUCCEEDED(rc) ? dbc : nullptr;
}

SQLHDBC Lib::xa_connection() const
{
    SQLHDBC h = nullptr;
    // Compares with SQL_SUCCESS exactly, so SQL_SUCCESS_WITH_INFO also yields null.
    return fn<SQLRETURN (*)(SQLHDBC*)>("SQLGetXaConnect")(&h) == SQL_SUCCESS ? h : nullptr;
}

SQLHENV Lib::xa_environment() const
{
    SQLHENV h = nullptr;
    return fn<SQLRETURN (*)(SQLHENV*)>("SQLGetXaEnv")(&h) == SQL_SUCCESS ? h : nullptr;
}

std::string Lib::path() const { return wide ? ZDX_LIB_WIDE : ZDX_LIB_NARROW; }

const Lib& driver(bool wide)
{
    static Lib libs[2];
    Lib& l = libs[wide ? 1 : 0];
    // A failed load leaves the handle null, so the next call tries again and reports again.
    if (!l.handle) {
        l.wide = wide;
        // RTLD_LOCAL keeps the two builds' same-named exports out of the global scope; RTLD_NOW
        // makes unresolved functions fail here rather than at a first call.
        l.handle = dlopen(l.path().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!l.handle) ADD_FAILURE() << dlerror();
    }
    return l;
}

std::vector<XID> Tm::recover(int* rc)
{
    std::vector<XID> out(64);
    // Both flags together start and end the scan in a single call, so at most 64 XIDs are
    // returned. A result of 3 trims the vector to 3, while a negative XA error such as -3 empties
    // it and is passed on in *rc.
    const int n = sw_->xa_recover_entry(out.data(), static_cast<long>(out.size()), rmid_, TMSTARTRSCAN | TMENDRSCAN);
    if (rc) *rc = n;
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

}  // namespace zdx_xa
