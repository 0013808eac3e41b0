// Where the private PostgreSQL cluster of this test run listens. Tests that
// need it call pg_cluster() and skip (with the reason) only when the server
// binaries are absent; the fixture fails instead when ZDX_REQUIRE_PG is set.
#pragma once
#include <string>

namespace zdx_test {

struct PgCluster {
    bool available = false;
    std::string reason;     // why not, when unavailable
    std::string host = "127.0.0.1";
    int port = 0;
    std::string user;       // superuser of the cluster
    std::string password;
    std::string database;   // an empty database for the tests
};

const PgCluster& pg_cluster();

// A cluster of one test's own, for a test that stops the server under the
// driver: started by the constructor (unavailable, with the reason, when
// the server binaries are absent), removed by the destructor.
class PrivatePgCluster {
public:
    PrivatePgCluster();
    ~PrivatePgCluster();
    PrivatePgCluster(const PrivatePgCluster&) = delete;
    PrivatePgCluster& operator=(const PrivatePgCluster&) = delete;
    const PgCluster& info() const { return info_; }
    bool halt();     // stops the server, keeping the cluster
    bool resume();   // starts it again on the same port

private:
    bool script(const char* action);
    std::string state_;
    PgCluster info_;
};

// Runs SQL with psql on the cluster (in the tests' database unless another is
// named): the rows unaligned (fields joined by '|', one row per line) without
// the last newline, or psql's error text.
std::string pg_sql(const PgCluster& pg, const std::string& sql, const std::string& database = "");

}  // namespace zdx_test

#define ZDX_REQUIRE_PG(var)                                  \
    const ::zdx_test::PgCluster& var = ::zdx_test::pg_cluster(); \
    if (!var.available) GTEST_SKIP() << var.reason
