#!/usr/bin/env bash
# What a verification and an enrolment cost through the kit library with 10
# enrolled users and with 1,000,000 (VP_KIT_SCALE_USERS sets another number),
# in the SQLite store: instructions (callgrind's Ir) and peak memory.
#
#   bench/kit-scale.sh [BUILD_DIR]
#
# bench/kit_scale_probe makes each measurement in a process of its own: it
# opens the kit on the store of that size, then calls Kit::Verify of the user
# "claimed" with a 10 s recording, or Kit::Enrol of a new user with one 10 s
# recording (removed again afterwards). The instructions are the call's alone
# (--toggle-collect=vp_bench_kit_call) and the whole process's; the peak
# resident set is the process's after the call, measured without valgrind
# (the median of three runs).
#
# The stores are kept in $VP_KIT_SCALE_CACHE (default
# BUILD_DIR/kit-scale-cache), one working folder per size, so that a second
# run does not build them again: the claimed user is enrolled through the kit
# (real model and feature files), the others are added in bulk with the
# store's EnrolAll, two rows each naming the claimed user's files. A million
# users take about 4 GB and a few minutes to build.
#
# BUILD_DIR: a Release build with VP_BUILD_BENCH=ON holding vox,
# kit_scale_probe and make_speech_recording; without it the script
# configures and builds build-bench. Needs valgrind (installed with apt-get
# when run as root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=callgrind-common.sh
. "$root/bench/callgrind-common.sh"
build=""

vp_bench_build "$root" "${1:-}" vox kit_scale_probe make_speech_recording
vp_bench_need_valgrind
large=${VP_KIT_SCALE_USERS:-1000000}
if ! [[ "$large" =~ ^[0-9]+$ ]] || [ "$large" -le 10 ]; then
  echo "kit-scale: VP_KIT_SCALE_USERS must be a whole number above 10" >&2
  exit 2
fi
cache=${VP_KIT_SCALE_CACHE:-$build/kit-scale-cache}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
vox="$build/bin/vox"
probe="$build/bench/kit_scale_probe"
kit_files=(--module-folder "$build/lib/vocaproof" --model-list "$build/share/vocaproof/ml1.text")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
vp_bench_private_user "$tmp"
rec="$tmp/recordings"
mkdir -p "$rec"
"$build/bench/make_speech_recording" "$rec/enrol1.wav" 10 60
"$build/bench/make_speech_recording" "$rec/enrol2.wav" 10 70
"$build/bench/make_speech_recording" "$rec/probe.wav" 10 0
"$build/bench/make_speech_recording" "$rec/newcomer.wav" 10 100

# prepare_store N: the working folder of N users, registered for this run's
# private user (vox setup links the engine into it and registers the modules).
prepare_store() {
  local users=$1 system="$cache/users-$1"
  VOCAPROOF_SYSTEM_DIR="$system" "$vox" --quiet setup
  if [ "$(cat "$system/Vocaproof/prepared-users" 2>/dev/null)" != "$users" ]; then
    echo "kit-scale: building the store of $(vp_bench_grouped "$users") users in $system" >&2
    local start=$SECONDS
    "$probe" prepare --folder "$system/Vocaproof" --users "$users" \
      --recording "$rec/enrol1.wav" --recording "$rec/enrol2.wav" "${kit_files[@]}"
    echo "kit-scale: built in $((SECONDS - start)) s" >&2
    # Preparing starts from an empty folder: link and register again.
    VOCAPROOF_SYSTEM_DIR="$system" "$vox" --quiet setup
  fi
}

# peak_rss N OP RECORDING: the median peak resident set (kB) of three runs.
peak_rss() {
  local folder="$cache/users-$1/Vocaproof"
  for _ in 1 2 3; do
    "$probe" "$2" --folder "$folder" --recording "$3" "${kit_files[@]}" | sed -n 's/^peak_rss_kb=\([0-9]*\).*/\1/p'
  done | sort -n | sed -n 2p
}

# store_instructions PROFILE FUNCTION: the inclusive instructions of the
# store calls FUNCTION makes (the SqliteStore members it calls, and the kit's
# UserFiles, which reads the user's rows).
store_instructions() {
  callgrind_annotate --inclusive=yes --tree=calling --threshold=100 "$1" 2>/dev/null | awk -v fn="$2" '
    index($0, fn) && $0 ~ /^ *[0-9,]+ \([ 0-9.]+%\)  \*/ { inside = 1; next }
    inside && /^ *[0-9,]+ \([ 0-9.]+%\)  >/ {
      if ($0 ~ /SqliteStore::|KitImpl::UserFiles\(|KitImpl::KnownRecordings\(/) { n = $1; gsub(",", "", n); s += n }
      next
    }
    inside { inside = 0 }
    END { print s + 0 }'
}

declare -A call whole rss store
for users in 10 "$large"; do
  prepare_store "$users"
  folder="$cache/users-$users/Vocaproof"
  for op in verify enrol; do
    recording="$rec/probe.wav"
    [ "$op" = enrol ] && recording="$rec/newcomer.wav"
    key="$op/$users"
    call[$key]=$(vp_bench_instructions "$tmp/$op-$users-call" --toggle-collect=vp_bench_kit_call -- \
      "$probe" "$op" --folder "$folder" --recording "$recording" "${kit_files[@]}")
    whole[$key]=$(vp_bench_instructions "$tmp/$op-$users-whole" -- \
      "$probe" "$op" --folder "$folder" --recording "$recording" "${kit_files[@]}")
    name=Verify
    [ "$op" = enrol ] && name=Enrol
    store[$key]=$(store_instructions "$(vp_bench_profile "$tmp/$op-$users-call")" "KitImpl::$name(")
    rss[$key]=$(peak_rss "$users" "$op" "$recording")
  done
done

echo "== Kit::Verify and Kit::Enrol with 10 and $(vp_bench_grouped "$large") users (SQLite store)"
printf "%-28s %15s %15s %7s   goal\n" "" "10 users" "$(vp_bench_grouped "$large") users" "ratio"
row() {
  local label=$1 small=$2 big=$3 goal=$4
  printf "%-28s %15s %15s %7s   %s\n" "$label" "$(vp_bench_grouped "$small")" "$(vp_bench_grouped "$big")" \
    "$(vp_bench_ratio "$big" "$small")" "${goal:+<= $goal}"
}
for op in verify enrol; do
  name=Verify
  [ "$op" = enrol ] && name=Enrol
  row "Kit::$name call, Ir" "${call[$op/10]}" "${call[$op/$large]}" 1.1
  row "  of which the store, Ir" "${store[$op/10]}" "${store[$op/$large]}" ""
  row "  whole process, Ir" "${whole[$op/10]}" "${whole[$op/$large]}" 1.1
  row "  peak RSS, kB" "${rss[$op/10]}" "${rss[$op/$large]}" 1.2
done
echo "Stores: $cache ($(du -sh "$cache" | cut -f1))"
