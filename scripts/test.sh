#!/usr/bin/env bash
# Builds the driver and runs every test: the full build with the VM and
# database tests, then the VM-free unit tests again under ASan/UBSan/LSan, and
# under ThreadSanitizer with the JDBC agent's cancels beside them (with the VM).
# The sanitizer trees build only what their tests run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

jobs=$(nproc)
# The server binaries are installed by setup.sh: a test that needs the
# PostgreSQL cluster must not skip quietly here.
export ZDX_REQUIRE_PG=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZDX_SANITIZE=ON -DZDX_UNIT_ONLY=ON >/dev/null
cmake --build build-asan -j "$jobs" --target zdx_unit_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" -L unit --output-on-failure --timeout 600

# The unit tests that run calls on several threads, and the cancels beside the
# JDBC agent's running statements with the Java VM, in one ThreadSanitizer
# tree (the cancel test sets its own options: the VM's library is not built
# with it).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZDX_TSAN=ON -DZDX_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target zdx_unit_tests test_jagent_stmt
TSAN_OPTIONS=halt_on_error=1:allocator_may_return_null=1 \
  ctest --test-dir build-tsan -j "$jobs" -L 'unit|tsan_vm' --output-on-failure --timeout 600
