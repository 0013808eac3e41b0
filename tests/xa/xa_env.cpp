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
    setenv("ZDX_REGISTRY", (s->dir + "/registry.ini").c_str(), 1);
    setenv("ZDX_JVM_OPTS", "-Djava.class.path=" ZDX_PGJDBC_JAR, 1);
    s->ini = new zdx_test::OdbcIni;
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
    return atoi(psql("SELECT count(*) FROM pg_prepared_xacts WHERE database = current_database()").c_str());
}

void rollback_prepared()
{
    for (std::string gid; !(gid = psql("SELECT gid FROM pg_prepared_xacts WHERE database = current_database() LIMIT 1"))
                                .empty();) {
        if (psql("ROLLBACK PREPARED '" + gid + "'").find("ERROR") != std::string::npos) break;
    }
}

void* Lib::sym(const char* name) const
{
    void* p = dlsym(handle, name);
    if (!p) ADD_FAILURE() << "missing export " << name;
    return p;
}

xa_switch_t* Lib::xa_switch() const { return fn<xa_switch_t* (*)()>("zdx_xa_switch")(); }

SQLHDBC Lib::xa_connection() const
{
    SQLHDBC h = nullptr;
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
    if (!l.handle) {
        l.wide = wide;
        l.handle = dlopen(l.path().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!l.handle) ADD_FAILURE() << dlerror();
    }
    return l;
}

std::vector<XID> Tm::recover(int* rc)
{
    std::vector<XID> out(64);
    const int n = sw_->xa_recover_entry(out.data(), static_cast<long>(out.size()), rmid_, TMSTARTRSCAN | TMENDRSCAN);
    if (rc) *rc = n;
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

}  // namespace zdx_xa
