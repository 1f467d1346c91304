#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one for
# SECONDS (default 60) on a copy of its seed corpus in fuzz/corpus/ (the
# committed corpus never grows). Prints each target's executions, speed,
# slowest input and findings; exits non-zero when any target found a crash, a
# leak, a timeout or ran out of memory. Findings stay in
# build-fuzz/fuzz-runs/<target>/ (crash-*, leak-*, timeout-*, oom-*).
#
#   scripts/fuzz.sh          # 60 s per target
#   scripts/fuzz.sh 300      # 5 minutes per target
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
targets=(fuzz_wave_extract fuzz_load_config fuzz_feature_file fuzz_model_file fuzz_class_registry)

"$root/scripts/deps.sh"

build="$root/build-fuzz"
# -O1 without NDEBUG: assertions stay on, since a broken one is a finding.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DVP_BUILD_FUZZ=ON -DVP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vp_fuzz_targets -j"$(nproc)"

# The targets write their files under $TMPDIR: a folder of this run, in memory
# when possible (faster than a disk), removed at the end together with what a
# crashed target left behind.
parent=${TMPDIR:-/tmp}
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then parent=/dev/shm; fi
TMPDIR=$(mktemp -d "$parent/vp-fuzz-run.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
# A smaller quarantine than the default 256 MB: freed memory is reused sooner,
# so the many short-lived buffers of each run cost no fresh pages (about four
# times the executions per second); use after free is still caught within it.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

runs="$build/fuzz-runs"
failed=()
summary=()
for target in "${targets[@]}"; do
  work="$runs/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp "$root/fuzz/corpus/$target/"* "$work/corpus/"
  echo "== $target: ${seconds} s"
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1 || status=$?

  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  findings=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | sort)

  # The slowest input of the corpus the run ended with, timed one by one
  # (for two minutes at most).
  slowest=$(find "$work/corpus" -type f -print0 |
    timeout 120 xargs -0 -r -n 200 "$build/fuzz/$target" -timeout=10 -rss_limit_mb=2048 2>&1 |
    sed -n 's/^Executed \(.*\) in \([0-9]*\) ms$/\2 \1/p' | sort -n | tail -1 || true)
  line="$target: ${execs:-?} executions, ${speed:-?} exec/s, slowest input ${slowest:+${slowest%% *} ms (${slowest#* })}"
  if ((status != 0)) || [[ -n $findings ]]; then
    failed+=("$target")
    line+=", FINDINGS (exit $status):"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz finding|ALARM)' "$work/log" | head -5 | sed 's/^/    /' || true
    for f in $findings; do line+=" $f"; done
    echo "---- last lines of $work/log"
    tail -40 "$work/log"
  else
    line+=", no findings"
  fi
  echo "$line"
  summary+=("$line")
done

echo "== fuzzing summary (${seconds} s per target)"
printf '%s\n' "${summary[@]}"
echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if ((${#failed[@]})); then
  echo "fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
