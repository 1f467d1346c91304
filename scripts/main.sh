#!/usr/bin/env bash
# Installs what is missing, builds the kit in Release, installs it into a
# prefix under the build folder, and runs the demonstration with vox: setup,
# enrolment of one speaker from three recordings, verification of a held-out
# recording of that speaker and of another speaker.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
"$root/scripts/vox-demo.sh" "$build"
