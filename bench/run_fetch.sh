#!/usr/bin/env bash
# Runs bench_fetch against embedded H2 and a private PostgreSQL cluster.
#   bench/run_fetch.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
state=$(mktemp -d /tmp/zdx_bench.XXXXXX)
trap 'tests/harness/pg_cluster.sh stop "$state/pg" >/dev/null; rm -rf "$state"' EXIT
cmake --build "$build" --target bench_fetch >/dev/null
tests/harness/pg_cluster.sh start "$state/pg"
ZDX_TEST_STATE_DIR=$state "$build/bench/bench_fetch" | grep '^\[fetch\]'
