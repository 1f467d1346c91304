#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the whole test suite (beside a private PostgreSQL server for the user
# store's PostgreSQL tests, scripts/with-postgres.sh), then a short smoke run of
# every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build-asan"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_SANITIZE=ON -DVP_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/scripts/with-postgres.sh" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# 45 s per fuzz target keeps the whole run within a few minutes.
"$root/scripts/fuzz.sh" 45
