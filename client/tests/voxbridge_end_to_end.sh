#!/usr/bin/env bash
# End to end as a new user meets the client engine: the lock program runs,
# both modules are registered with regsvr, two dispcall processes enrol two
# users at once on real speech (their enrolments run one after the
# other), and CheckVoice of a held-out recording prints the same score as the
# engine's own DoEval. The members that go through the kit enrol and verify
# by dispcall while the lock program keeps the mutexes that the kit's own
# engine object waits for inside them.
# Usage: voxbridge_end_to_end.sh REGSVR DISPCALL ENGINE VOXBRIDGE LOCK_PROGRAM MODEL_LIST
set -euo pipefail
regsvr=$1 dispcall=$2 engine=$3 voxbridge=$4 locks=$5 model_list=$6

packaged=/usr/share/asterisk/sounds/en_US_f_Allison
need() {
  [ -f "$1" ] || { echo "FAIL: $1 is missing; it comes with the Debian package $2 (scripts/deps.sh installs it)" >&2; exit 1; }
}
for f in demo-abouttotry demo-congrats demo-moreinfo vm-options; do need "$packaged/$f.wav" asterisk-core-sounds-en-wav; done

tmp=$(mktemp -d)
lock_pid=
cleanup() {
  [ -z "$lock_pid" ] || kill "$lock_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
export VOCAPROOF_SYSTEM_DIR=$tmp/system VOCAPROOF_CLASS_REGISTRY=$tmp/registry/classes.xml
export VOCAPROOF_LOCK_PREFIX="vp-e2e-$$."
fail() { echo "FAIL: $*" >&2; exit 1; }

# The engine writes a tested recording's features beside it: the recordings
# are copied into the test's own folder first.
speech=$tmp/speech
mkdir -p "$speech"
for f in demo-abouttotry demo-congrats demo-moreinfo vm-options; do cp "$packaged/$f.wav" "$speech/"; done

# The kit's folders: the engine's working folder, and the client library in a folder of its own.
work=$VOCAPROOF_SYSTEM_DIR/Vocaproof
# The client module in an installation's layout: the kit inside it finds the
# shipped model list and calibration in <prefix>/share/vocaproof.
mkdir -p "$work/train" "$tmp/lib/vocaproof" "$tmp/share/vocaproof" "$HOME"
cp "$model_list" "$(dirname "$model_list")/calibration.text" "$tmp/share/vocaproof/"  # the build tree's share/vocaproof
cp "$model_list" "$work/ml1.text"
cp "$voxbridge" "$tmp/lib/vocaproof/Voxbridge.so"

"$locks" &
lock_pid=$!
for _ in $(seq 100); do
  [ -e "/dev/shm/${VOCAPROOF_LOCK_PREFIX}cTrainingMutex" ] && break
  sleep 0.05
done
[ -e "/dev/shm/${VOCAPROOF_LOCK_PREFIX}cTrainingMutex" ] || fail "the lock program did not create its mutexes"

"$regsvr" /s "$engine" || fail "regsvr engine"
"$regsvr" /s "$tmp/lib/vocaproof/Voxbridge.so" || fail "regsvr Voxbridge"
voxbridge_ids="A62D58F0-3320-11D9-A8E3-00055D424121 63B56BC8-330F-11D9-A8E3-00055D424121
               97A9E6EF-5BEC-46AC-8681-DD1CA7CBA2B7 2641A0B4-7542-4DDF-9011-6F2722D401CA Voxbridge.VoxEngine"
for id in $voxbridge_ids; do grep -qi "$id" "$VOCAPROOF_CLASS_REGISTRY" || fail "$id not registered"; done

# Both write every line with one write to the same file opened for appending,
# so the file holds the lines in the order they happened. Events fire only
# while an enrolment holds the lock: serialised enrolments give their events
# as two runs, 0 30 70 100 0 30 70 100, never interleaved.
"$dispcall" --json Voxbridge.VoxEngine Trainnow " alice " "$speech/demo-abouttotry.wav" >>"$tmp/both.out" &
a=$!
"$dispcall" --json Voxbridge.VoxEngine Trainnow bob "$speech/demo-congrats.wav" >>"$tmp/both.out" &
b=$!
wait "$a" || fail "first dispcall"
wait "$b" || fail "second dispcall"
cat "$tmp/both.out"
events=$(sed -n 's/^{"event":"ProgressofTraining","value":\([0-9]*\)}$/\1/p' "$tmp/both.out" | tr '\n' ' ')
[ "$events" == "0 30 70 100 0 30 70 100 " ] || fail "the enrolments' events were not two whole runs: $events"
[ "$(grep -c '^{"method":"Trainnow","result":true}$' "$tmp/both.out")" -eq 2 ] || fail "both enrolments succeed"
[ "$(wc -l <"$tmp/both.out")" -eq 10 ] || fail "ten lines expected"

# The client's score is the engine's score.
client=$("$dispcall" Voxbridge.VoxEngine Trainnow alice "$speech/demo-moreinfo.wav" -- CheckVoice alice "$speech/vm-options.wav" |
         sed -n 's/^CheckVoice => //p')
work2=$tmp/engine-only
mkdir -p "$work2/train"
cp "$model_list" "$work2/ml1.text"
direct=$("$dispcall" VOCAPROOF.VocaproofCtrl.1 SetPath "$work2" -- AddTrain alice "$speech/demo-moreinfo.wav" \
         -- DoEval alice "$speech/vm-options.wav" | sed -n 's/^DoEval => //p')
echo "CheckVoice => $client, DoEval => $direct"
[ -n "$client" ] && [ "$client" == "$direct" ] || fail "CheckVoice printed $client, DoEval $direct"

# The members through the kit: a result per recording, then the whole
# verification result of the user and of an impostor (another speaker), as
# JSON.
impostor=$(dirname "$0")/../../testdata/speech/armelle1.wav
kit_out=$("$dispcall" Voxbridge.VoxEngine \
            EnrolRecordings carol "$speech/demo-abouttotry.wav"$'\n'"$speech/vm-options.wav" \
            -- VerifyVoice carol "$speech/demo-moreinfo.wav" \
            -- VerifyVoiceWith carol "$impostor" kit -1)
echo "$kit_out"
enrolled=$(sed -n 's/^EnrolRecordings => //p' <<<"$kit_out")
[ "$(grep -o '"enrolled":true' <<<"$enrolled" | wc -l)" -eq 2 ] || fail "EnrolRecordings: two enrolled expected: $enrolled"
genuine=$(sed -n 's/^VerifyVoice => //p' <<<"$kit_out")
grep -q '"accepted":true' <<<"$genuine" && grep -q '"scorer":"calibrated"' <<<"$genuine" ||
  fail "VerifyVoice did not accept the user by the calibrated scorer: $genuine"
impostor_out=$(sed -n 's/^VerifyVoiceWith => //p' <<<"$kit_out")
grep -q '"accepted":false' <<<"$impostor_out" && grep -q '"scorer":"kit"' <<<"$impostor_out" ||
  fail "VerifyVoiceWith did not refuse the impostor by the kit scorer: $impostor_out"

kill "$lock_pid"
wait "$lock_pid" || fail "the lock program did not end cleanly"
lock_pid=
[ ! -e "/dev/shm/${VOCAPROOF_LOCK_PREFIX}cTrainingMutex" ] || fail "the lock program left its mutexes"
# Unregistration removes every entry of the client library and leaves the engine's.
"$regsvr" /s /u "$tmp/lib/vocaproof/Voxbridge.so" || fail "regsvr /u Voxbridge"
for id in $voxbridge_ids; do ! grep -qi "$id" "$VOCAPROOF_CLASS_REGISTRY" || fail "$id still registered"; done
grep -q 'VOCAPROOF.VocaproofCtrl.1' "$VOCAPROOF_CLASS_REGISTRY" || fail "the engine's entries went too"
echo PASS
