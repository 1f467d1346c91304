#!/usr/bin/env bash
# Instructions (callgrind's Ir) of whole vox processes against the conversion
# floor, the cost every engine stage is measured against:
#
#   floor            the engine's WaveReader opening a fresh copy of a 10 s
#                    recording (libsndfile read, conversion to the engine's
#                    rate, written back), counted alone inside its program
#                    (bench/conversion_floor, the TimeConversionFloor of
#                    bench_recordings.cpp once);
#   vox verify       `vox verify USER rec10s.wav`, the whole process (all its
#                    processes, should it start any);
#   vox enrol        `vox enrol USER recN.wav`, the whole process, per
#                    recording: a further recording of an enrolled user, a new
#                    user's first, and a new user's three in one call (/ 3).
#
# Every recording is 10 s of speech made as the benchmark programs make it
# (bench/make_speech_recording). The kit is private: a temporary folder holds
# HOME, the XDG folders, the system directory and the class registry, where
# `vox setup` prepares it and `vox enrol` enrols USER from three recordings
# before anything is counted. Then the profiles are taken apart: the
# instructions by shared object, and the inclusive instructions of the items
# that make up a verification and an enrolment beyond the floor.
#
#   bench/vox-instructions.sh [BUILD_DIR]
#
# BUILD_DIR: a Release build with VP_BUILD_BENCH=ON holding vox,
# conversion_floor and make_speech_recording; without it the script
# configures and builds build-bench. The callgrind profiles are kept in
# $VP_BENCH_OUT (default BUILD_DIR/bench-results/vox-instructions) for
# callgrind_annotate. Needs valgrind (installed with apt-get when run as root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=callgrind-common.sh
. "$root/bench/callgrind-common.sh"
build=""

vp_bench_build "$root" "${1:-}" vox conversion_floor make_speech_recording
vp_bench_need_valgrind
vox="$build/bin/vox"
out=${VP_BENCH_OUT:-$build/bench-results/vox-instructions}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/*.callgrind.* "$out"/*.log

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
vp_bench_private_user "$tmp"
rec="$tmp/recordings"
mkdir -p "$rec"
# The tested recording holds the first 10 s of speech, each enrolment
# recording another 10 s further on.
"$build/bench/make_speech_recording" "$rec/rec10s.wav" 10 0
for n in 1 2 3 4 5 6 7 8; do
  "$build/bench/make_speech_recording" "$rec/rec$n.wav" 10 $((10 + 10 * n))
done

"$vox" --quiet setup
"$vox" --quiet enrol bench "$rec/rec1.wav" "$rec/rec2.wav" "$rec/rec3.wav"

count() { vp_bench_instructions "$out/$1.callgrind" "${@:2}"; }
floor=$(count floor --toggle-collect=vp_bench_conversion_floor -- "$build/bench/conversion_floor" "$rec/rec10s.wav")
floor_process=$(count floor-process -- "$build/bench/conversion_floor" "$rec/rec10s.wav")
verify=$(count verify -- "$vox" verify bench "$rec/rec10s.wav")
enrol_further=$(count enrol-further -- "$vox" enrol bench "$rec/rec4.wav")
enrol_first=$(count enrol-first -- "$vox" enrol newcomer "$rec/rec5.wav")
enrol_three=$(count enrol-three -- "$vox" enrol trio "$rec/rec6.wav" "$rec/rec7.wav" "$rec/rec8.wav")
enrol_three_each=$((enrol_three / 3))
# Every enrolment must have enrolled: a refused one is not the cost asked for.
if grep -qE 'refused|not enrolled' "$out"/enrol-*.callgrind.log; then
  echo "vox-instructions: an enrolment was refused:" >&2
  grep -hE 'refused|not enrolled' "$out"/enrol-*.callgrind.log >&2
  exit 1
fi

line() { printf "%-52s %15s %8s\n" "$1" "$(vp_bench_grouped "$2")" "$(vp_bench_ratio "$2" "$floor")"; }
echo "== Instructions (callgrind Ir), 10 s recordings, against the floor"
printf "%-52s %15s %8s\n" "" "Ir" "x floor"
line "floor: WaveReader::Open of a copy" "$floor"
line "floor program, whole process" "$floor_process"
line "vox verify bench rec10s.wav (goal <= 1.5 x)" "$verify"
line "vox enrol bench rec4.wav (a further recording)" "$enrol_further"
line "vox enrol newcomer rec5.wav (a new user's first)" "$enrol_first"
line "vox enrol trio rec6..8.wav, per recording" "$enrol_three_each"
echo "(enrolment goal: <= 1.45 x per recording)"

# Self instructions by shared object (the program itself holds the kit).
by_object() {
  callgrind_annotate --threshold=100 "$1" 2>/dev/null | awk '
    /^ *[0-9,]+ \(/ {
      n = $1; gsub(",", "", n)
      if (match($0, /\[[^]]*\]$/)) { o = substr($0, RSTART + 1, RLENGTH - 2); sub(".*/", "", o); s[o] += n }
    }
    END { for (o in s) printf "%s %d\n", o, s[o] }' | sort -k2 -rn | head -n 10
}
# Inclusive instructions of the named functions (one pattern per item: a
# fixed string found in callgrind_annotate's function column).
items() {
  local profile=$1 annotated label pattern ir
  annotated=$(callgrind_annotate --inclusive=yes --threshold=100 "$profile" 2>/dev/null)
  shift
  while [ $# -gt 0 ]; do
    label=$1 pattern=$2
    shift 2
    ir=$(printf "%s\n" "$annotated" | grep -F -- "$pattern" | head -n 1 | awk '{ n = $1; gsub(",", "", n); print n }')
    printf "  %-60s %13s %6s\n" "$label" "$(vp_bench_grouped "${ir:-0}")" "$(vp_bench_ratio "${ir:-0}" "$floor")"
  done
}
common_items=(
  "process start-up: dynamic loader before main" "rtld.c:_dl_start "
  "engine modules loaded (dlopen)" "dlopen@@"
  "Kit::Open (working folder, store)" "???:vp::kit::Kit::Open("
  "  of which OpenSqliteStore" "???:vp::kit::OpenSqliteStore("
  "engine object created (KitImpl::OpenEngine)" "KitImpl::OpenEngine("
  "engine: WaveReader::Open (the floor's work)" "???:WaveReader::Open("
  "engine: feature extraction, with the floor" "???:FeatureExtractor::Extract("
  "engine: model training (reads the feature file)" "???:vp::(anonymous namespace)::TrainModel("
  "engine: CRC-16 checksums of the files" "???:vp::FileChecksumText("
  "recording checks, engine and kit (CheckRecording)" "???:vp::CheckRecording("
  "kit: recording diagnosis before the engine" "???:vp::kit::DiagnoseRecording("
  "kit: SHA-256 of the recording (HashOfFile)" "???:vp::kit::HashOfFile("
  "  of which OpenSSL's digest set-up (EVP_DigestInit_ex)" "???:EVP_DigestInit_ex "
  "kit: test feature statistics (ReadFeatureStatistics)" "???:vp::sphericity::ReadFeatureStatistics("
  "numbers parsed from text files: ParseAtof (engine, kit)" "???:vp::ParseAtof("
  "numbers parsed from text files: ParseEngineRow (sphericity)" "ParseEngineRow("
  "SQLite statements stepped (sqlite3_step)" "???:sqlite3_step "
  "exit (static destructors, module unloading)" "exit.c:exit "
)
echo
echo "== Where vox verify's instructions go (inclusive; x floor)"
echo "  by shared object (self):"
by_object "$(vp_bench_profile "$out/verify.callgrind")" |
  while read -r object ir; do printf "    %-58s %13s %6s\n" "$object" "$(vp_bench_grouped "$ir")" "$(vp_bench_ratio "$ir" "$floor")"; done
echo "  by item:"
items "$(vp_bench_profile "$out/verify.callgrind")" \
  "Kit::Verify (all of the verification)" "KitImpl::Verify(" \
  "engine: CheckVoice (DoEval)" "???:vp::voxbridge::VoxEngine::CheckVoice(" \
  "engine: trajectory comparison, engine and kit" "???:vp::TrajectorySimilarity(" \
  "kit: score parts recomputed (ExplainKitScore)" "???:vp::kit::ExplainKitScore(" \
  "kit: calibrated score (CalibratedScore)" "???:vp::kit::CalibratedScore(" \
  "  of which each enrolled and the test feature file parsed" "???:vp::sphericity::ReadSpeechFeatureStatistics(" \
  "kit: sphericity score" "???:vp::sphericity::Score(" \
  "${common_items[@]}"
echo
echo "== Where vox enrol's instructions go (a further recording; inclusive; x floor)"
echo "  by shared object (self):"
by_object "$(vp_bench_profile "$out/enrol-further.callgrind")" |
  while read -r object ir; do printf "    %-58s %13s %6s\n" "$object" "$(vp_bench_grouped "$ir")" "$(vp_bench_ratio "$ir" "$floor")"; done
echo "  by item:"
items "$(vp_bench_profile "$out/enrol-further.callgrind")" \
  "Kit::Enrol (all of the enrolment)" "KitImpl::Enrol(" \
  "engine: Trainnow (AddTrain)" "???:vp::voxbridge::VoxEngine::Trainnow(" \
  "kit: V against the first recording (VarianceAgainstFirst)" "???:vp::kit::VarianceAgainstFirst(" \
  "kit: the recording's name (UniqueRecordingName)" "???:vp::kit::UniqueRecordingName(" \
  "kit: the store's enrolment (SqliteStore::Enrol)" "SqliteStore::Enrol(" \
  "${common_items[@]}"
echo
echo "Profiles: $out (callgrind_annotate --inclusive=yes FILE)"
