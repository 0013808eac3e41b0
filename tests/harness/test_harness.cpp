// Checks of the test helpers themselves: the private unixODBC configuration
// is what libodbcinst reads, and the PostgreSQL fixture is up with the
// settings the XA tests rely on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

#include "harness/child.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"

namespace {

using GetProfileFn = int (*)(const char*, const char*, const char*, char*, int, const char*);

TEST(HarnessOdbcIni, InstallerLibraryReadsThePrivateFiles)
{
    zdx_test::OdbcIni ini;
    ini.add_dsn("probe", {{"Description", "probe dsn"}});
    void* lib = dlopen("libodbcinst.so.2", RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto get = reinterpret_cast<GetProfileFn>(dlsym(lib, "SQLGetPrivateProfileString"));
    ASSERT_NE(get, nullptr);
    char buf[512] = {0};
    get(zdx_test::kDriverWide, "Driver", "", buf, sizeof buf, "odbcinst.ini");
    EXPECT_NE(std::string(buf).find("libqorvadrvu.so"), std::string::npos) << buf;
    buf[0] = 0;
    get("probe", "Description", "", buf, sizeof buf, "odbc.ini");
    EXPECT_STREQ(buf, "probe dsn");
}

TEST(HarnessPg, FixtureServesPreparedTransactions)
{
    ZDX_REQUIRE_PG(pg);
    EXPECT_EQ(zdx_test::pg_sql(pg, "show max_prepared_transactions"), "10");
}

TEST(HarnessChild, ReportsExitStatusAndOutput)
{
    auto r = zdx_test::run_in_child([] {
        fputs("to stderr", stderr);
        exit(3);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "to stderr");
}

}  // namespace
