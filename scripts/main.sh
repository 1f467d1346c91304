#!/usr/bin/env bash
# Installs what is missing, builds the kit in Release, and runs the demonstration:
# registers the engine in a private class registry and drives it from the command line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
"$root/scripts/demo.sh" "$build"
