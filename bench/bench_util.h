// Small helpers of the benchmarks that run through unixODBC: the process's
// resident sizes and open files, elapsed time, a check that ends the run
// with the diagnostic of a failed call, a connect checked that way and a
// connection closed with its object, the driver's settings for the
// PostgreSQL cluster, its JDBC URL and the Java peers' program and class
// path.
#pragma once
#include <dirent.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

namespace zdx_bench {

using Clock = std::chrono::steady_clock;

// The process's CPU seconds so far, every thread's.
inline double cpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
inline long statusKb(const char* field)
{
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (f && fgets(line, sizeof line, f))
        if (!strncmp(line, field, strlen(field))) kb = atol(line + strlen(field));
    if (f) fclose(f);
    return kb;
}

// This process's open files whose path, as /proc/self/fd links it (with
// " (deleted)" once unlinked), holds `part`: how many, and their sizes.
struct OpenFiles {
    int count = 0;
    long long bytes = 0;
};
inline OpenFiles openFiles(const char* part)
{
    OpenFiles found;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = d ? readdir(d) : nullptr) {
        char link[4096];
        const std::string at = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = readlink(at.c_str(), link, sizeof link - 1);
        if (len <= 0) continue;
        link[len] = '\0';
        struct stat st {};
        if (strstr(link, part) && fstat(atoi(e->d_name), &st) == 0) {
            ++found.count;
            found.bytes += st.st_size;
        }
    }
    if (d) closedir(d);
    return found;
}

inline double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

inline void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const std::string& what)
{
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
    SQLCHAR state[6] = "", text[1024] = "";
    SQLINTEGER native;
    SQLSMALLINT len;
    SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len);
    fprintf(stderr, "%s failed: %s %s\n", what.c_str(), state, text);
    exit(1);
}

// A new connection of env opened with the connection string; a failure ends
// the run with its diagnostic, named by what.
inline SQLHDBC connectOrExit(SQLHENV env, const std::string& text, const std::string& what = "connect")
{
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, what);
    return dbc;
}

// An environment and a connection opened with the connection string (a
// failure ends the run), closed with the object.
struct OdbcConnection {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool wide = false;   // a Unicode build: pyodbc calls the wide functions
    explicit OdbcConnection(const std::string& connect)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        dbc = connectOrExit(env, connect, "connect " + connect.substr(0, connect.find(';')));
    }
    ~OdbcConnection()
    {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;
    // Runs a statement on a handle of its own; a failure ends the run.
    void exec(const std::string& sql) const
    {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        check(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, sql);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
};

// This driver's keywords for the cluster's database through PostgreSQL's
// XA data source, to follow "DRIVER={...};".
inline std::string pgKeywords(const zdx_test::PgCluster& pg)
{
    return "JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};URL={ServerName=" + pg.host +
           ";PortNumber=" + std::to_string(pg.port) + ";DatabaseName=" + pg.database + "};UID=" + pg.user +
           ";PWD=" + pg.password;
}

// The private cluster the run started; the run ends, saying why, without one.
inline const zdx_test::PgCluster& pgClusterOrExit()
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    if (!pg.available) {
        fprintf(stderr, "no cluster: %s\n", pg.reason.c_str());
        exit(1);
    }
    return pg;
}

// A peer that works through unixODBC: its name and connection string.
struct OdbcPeer {
    const char* label;
    std::string connect;
};

// This driver's two builds and psqlODBC's two on the cluster's database, in
// that order; psqlExtra follows psqlODBC's keywords.
inline std::vector<OdbcPeer> pgOdbcPeers(const zdx_test::PgCluster& pg, const std::string& psqlExtra = "")
{
    const std::string jdbc = pgKeywords(pg);
    const std::string psql = "Server=" + pg.host + ";Port=" + std::to_string(pg.port) + ";Database=" + pg.database +
                             ";Uid=" + pg.user + ";Pwd=" + pg.password + psqlExtra;
    return {
        {"Zandorix Unicode", std::string("DRIVER={") + zdx_test::kDriverWide + "};" + jdbc},
        {"Zandorix ANSI", std::string("DRIVER={") + zdx_test::kDriverNarrow + "};" + jdbc},
        {"psqlODBC Unicode", "DRIVER={PostgreSQL Unicode};" + psql},
        {"psqlODBC ANSI", "DRIVER={PostgreSQL ANSI};" + psql},
    };
}

// Registers another tree's two builds, where ZDX_BENCH_BASE names its build
// folder, as "Zandorix base Unicode" and "Zandorix base ANSI"; false where
// it names none.
inline bool registerBase(const std::string& odbcinstIni)
{
    const char* base = getenv("ZDX_BENCH_BASE");
    if (!base || !*base) return false;
    FILE* f = fopen(odbcinstIni.c_str(), "a");
    if (!f) exit(1);
    fprintf(f, "[Zandorix base Unicode]\nDriver = %s/libqorvadrvu.so\nDontDLClose = 1\n\n", base);
    fprintf(f, "[Zandorix base ANSI]\nDriver = %s/libqorvadrv.so\nDontDLClose = 1\n\n", base);
    fclose(f);
    return true;
}

// Registers psqlODBC's two builds, as pgOdbcPeers names them, in an
// odbcinst.ini.
inline void registerPsqlOdbc(const std::string& odbcinstIni)
{
    FILE* f = fopen(odbcinstIni.c_str(), "a");
    if (!f) return;
    fprintf(f, "[PostgreSQL Unicode]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\n\n"
               "[PostgreSQL ANSI]\nDriver = /usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so\n\n");
    fclose(f);
}

// The cluster's database as a PostgreSQL JDBC URL.
inline std::string pgJdbcUrl(const zdx_test::PgCluster& pg)
{
    return "jdbc:postgresql://" + pg.host + ":" + std::to_string(pg.port) + "/" + pg.database;
}

// The Java program that runs the plain JDBC peers, and their class path.
inline const char* const kJavaProgram = "/usr/lib/jvm/default-java/bin/java";
inline std::string peerClassPath() { return std::string(ZDX_PGJDBC_JAR) + ":" + ZDX_BENCH_CLASSES; }

// The options of the VM the driver starts: the class path, then whatever
// ZDX_BENCH_VM_OPTIONS adds (-Xmx64m, say).
inline void setVmOptions(const std::string& classPath)
{
    std::string options = "-Djava.class.path=" + classPath;
    if (const char* extra = getenv("ZDX_BENCH_VM_OPTIONS")) options += std::string(" ") + extra;
    setenv("ZDX_JVM_OPTS", options.c_str(), 1);
}

}  // namespace zdx_bench
