#!/usr/bin/env bash
# Builds both driver libraries and shows what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qorvadrvu qorvadrv
for lib in build/libqorvadrvu.so build/libqorvadrv.so; do
  printf '%s: %s bytes, %s exported symbols\n' "$lib" "$(stat -c %s "$lib")" \
    "$(nm -D --defined-only "$lib" | wc -l)"
done
