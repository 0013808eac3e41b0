#!/usr/bin/env bash
# Runs one benchmark against embedded H2 and a private PostgreSQL cluster.
#   bench/run.sh connect|fetch|cursor|odbc|read|first|prefork|long|mixed|longdata|catalog [build-dir]
#     connect: VM start, connect and per-value getter timings; connect
#              through unixODBC beside a plain Java program
#     fetch:   the agent's block fetch beside a plain Java JDBC loop
#     cursor:  static, keyset and dynamic cursors beside psqlODBC and a
#              scrollable JDBC result set
#     odbc:    fetch and insert through unixODBC beside psqlODBC and a plain
#              Java loop, and the time to a large result's first row; short
#              statements run anew beside psqlODBC and a Java program, on
#              PostgreSQL (also through a proxy that delays each packet) and
#              embedded H2; the resident size of a long forward read, and of
#              results set aside for other statements beside psqlODBC; the
#              resident size per statement of statements kept open with a
#              short result beside psqlODBC; the size of a result's
#              temporary file per build; then the reads of read
#     read:    whole results read with columns bound and with pyodbc's calls,
#              autocommit on and off, directly and through a proxy that
#              delays each packet, beside psqlODBC and a Java program, with
#              the round trips of each read
#     first:   a fresh process's connect and first row through pyodbc, and
#              its first 200 short statements, beside psqlODBC and a Java
#              program, with and without the class-data archives
#     prefork: 200 requests 10 at once through 10 fresh forked workers each
#              connecting once, then 200 more through fresh ones, beside
#              psqlODBC (and ZDX_BENCH_BASE's builds)
#     long:    a long-lived process's phases (50,000 short statements three
#              times, long reads three and two times) with the driver's compilation defaults and
#              with the compiler's first tier alone
#     mixed:   a table of mixed types read with pyodbc's SQLGetData per
#              value, a type at a time and whole, and through pandas'
#              read_sql, beside psqlODBC and a Java program
#     longdata: the resident size of writing and reading two values of 50 MiB
#              in pieces through unixODBC beside psqlODBC and a plain Java
#              program
#     catalog: SQLColumns and SQLPrimaryKeys on each of 1,000 tables, and
#              SQLColumns of all of them, beside psqlODBC and a Java program
#              asking DatabaseMetaData, directly and through the proxy;
#              ZDX_BENCH_BASE=<another build folder> adds that tree's builds
#              (here and in first)
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: bench/run.sh connect|fetch|cursor|odbc|read|first|prefork|long|mixed|longdata|catalog [build-dir]}
build=${2:-build}
state=$(mktemp -d /tmp/zdx_bench.XXXXXX)
trap 'tests/harness/pg_cluster.sh stop "$state/pg" >/dev/null; rm -rf "$state"' EXIT
targets=("bench_$name")
[ "$name" = connect ] && targets+=(bench_connect_odbc)
[ "$name" = odbc ] && targets+=(bench_read)
for t in "${targets[@]}"; do cmake --build "$build" --target "$t" >/dev/null; done
tests/harness/pg_cluster.sh start "$state/pg"
for t in "${targets[@]}"; do
  ZDX_TEST_STATE_DIR=$state "$build/bench/$t" | grep -E '^\[(timing|fetch|cursor|odbc|read|first|prefork|long|mixed|longdata|catalog)\]'
done
