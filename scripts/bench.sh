#!/usr/bin/env bash
# Installs what is missing, builds the benchmark programs in Release and runs
# them all, beside a private PostgreSQL server (scripts/with-postgres.sh) for
# the PostgreSQL store's program. Extra arguments go to every program (e.g.
# --benchmark_filter=Extract).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

# The benchmarks read real speech: the English prompts of one Debian package.
prompts=/usr/share/asterisk/sounds/en_US_f_Allison
if ! ls "$prompts"/*.wav >/dev/null 2>&1; then
  echo "bench: no prompts in $prompts; they come with the Debian package asterisk-core-sounds-en-wav (scripts/deps.sh installs it)" >&2
  exit 1
fi

build="$root/build-rel"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVP_BUILD_BENCH=ON -DVP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2
run_all() {
  for program in $(find "$build/bench" -maxdepth 1 -type f -executable -name '*_bench' | sort); do
    echo "== $(basename "$program")"
    "$program" "$@"
  done
}
export -f run_all
export build
"$root/scripts/with-postgres.sh" bash -c 'run_all "$@"' run_all "$@"
# The Python binding against the C++ kit, when the binding is built.
if compgen -G "$build/lib/python3*/*/vocaproof/__init__.py" >/dev/null; then
  echo "== python_binding_bench.py"
  /usr/bin/python3 "$root/bench/python_binding_bench.py" "$build"
fi
