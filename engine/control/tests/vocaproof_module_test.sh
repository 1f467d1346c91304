#!/usr/bin/env bash
# End to end: registers vocaproof.so in a private class registry with regsvr,
# drives the engine with dispcall, and unregisters it again.
# Usage: vocaproof_module_test.sh REGSVR DISPCALL MODULE
set -euo pipefail
regsvr=$1 dispcall=$2 module=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
export VOCAPROOF_SYSTEM_DIR=$tmp/system VOCAPROOF_CLASS_REGISTRY=$tmp/registry/classes.xml
registry=$VOCAPROOF_CLASS_REGISTRY
mkdir -p "$tmp/w"

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3"$'\nexpected:\n'"$2"$'\ngot:\n'"$1"; }

# Registration by a relative path still records the absolute path of the module.
(cd "$(dirname "$module")" && "$regsvr" /s "./$(basename "$module")") || fail "regsvr /s failed"
grep -q "library=\"$(realpath "$module")\"" "$registry" || fail "absolute library path not registered"
grep -q 'progid="VOCAPROOF.VocaproofCtrl.1"' "$registry" || fail "ProgID not registered"

out=$("$dispcall" --json VOCAPROOF.VocaproofCtrl.1 SetPath "$tmp/w" -- AddTrain "" a.wav -- RemoveUser bob \
      -- SaveConfig "$tmp/w/c.xml" -- LoadConfig "$tmp/w/c.xml")
echo "$out"
expect_eq "$(sed -n 1,4p <<<"$out")" '{"method":"SetPath","result":1}
{"event":"ProgressTrain","value":0}
{"method":"AddTrain","result":0}
{"method":"RemoveUser","result":0}' "dispcall --json output"
[ "$(wc -l <<<"$out")" -eq 6 ] || fail "expected 6 lines"
grep -Eq '^\{"method":"SaveConfig","result":-?[0-9]+\}$' <<<"$(sed -n 5p <<<"$out")" || fail "SaveConfig line"
grep -Eq '^\{"method":"LoadConfig","result":-?[0-9]+\}$' <<<"$(sed -n 6p <<<"$out")" || fail "LoadConfig line"

# Plain output, by CLSID, with a double result.
out=$("$dispcall" '{3D402CEA-EAFE-4FAA-8593-6310553D0C7D}' setpath "$tmp/w" -- DoEval "" x)
expect_eq "$out" 'SetPath => 1
event ProgressEval 0
DoEval => 0' "dispcall plain output"

# A wrong argument count is rejected before the method runs (no event), and stops the run.
status=0
out=$("$dispcall" --json VOCAPROOF.VocaproofCtrl.1 AddTrain alice -- SetPath x 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "wrong argument count: exit status $status"
expect_eq "$out" '{"method":"AddTrain","error":"AddTrain: wrong number of arguments: expected 2 (user_id, wave_file), got 1 [0x8002000e]"}' \
  "wrong argument count"
status=0
err=$("$dispcall" VOCAPROOF.VocaproofCtrl.1 Train x 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] || fail "unknown method: exit status $status"
grep -q 'Train: _DVocaproof has no member of that name' <<<"$err" || fail "unknown method message: $err"
status=0
"$dispcall" --json NO.Such.Class Foo >/dev/null || status=$?
[ "$status" -eq 3 ] || fail "unknown class: exit status $status"

# Unregistration removes every entry of the module.
"$regsvr" /u "$module" >/dev/null || fail "regsvr /u failed"
for id in 3D402CEA-EAFE-4FAA-8593-6310553D0C7D ABE9D300-63F6-4CBE-AA89-2A068F6D130C \
          6BF46721-AE50-4B3E-AF7F-AB2FE4B803F9 A3A9DD46-9A20-45D1-B8D2-F9E3FB8FEEC7 \
          12553ED3-C3B3-40EB-9F69-55D08192899F VOCAPROOF vocaproof.so; do
  ! grep -qi "$id" "$registry" || fail "$id still registered"
done
status=0
"$dispcall" VOCAPROOF.VocaproofCtrl.1 SetPath x 2>/dev/null || status=$?
[ "$status" -eq 3 ] || fail "created after unregistration"

# A failed registration says why the class registry could not be read, and leaves it as it was.
cp "$registry" "$tmp/registry.good"
printf '<classregistry version="1"><class' >"$registry"
status=0
err=$("$regsvr" "$module" 2>&1) || status=$?
[ "$status" -eq 5 ] || fail "unreadable registry: exit status $status"
grep -q "0x80040200" <<<"$err" || fail "unreadable registry code: $err"
grep -q "could not be read: .*malformed XML at offset" <<<"$err" || fail "unreadable registry reason: $err"
expect_eq "$(cat "$registry")" '<classregistry version="1"><class' "registry changed by a failed registration"
mv "$tmp/registry.good" "$registry"

# A bare name is never searched through LD_LIBRARY_PATH.
status=0
err=$(cd "$tmp" && LD_LIBRARY_PATH=$(dirname "$module") "$regsvr" "$(basename "$module")" 2>&1) || status=$?
[ "$status" -eq 3 ] || fail "bare module name: exit status $status"
grep -q "cannot open shared object file" <<<"$err" || fail "bare module name message: $err"
! grep -qi vocaproof "$registry" || fail "registered through LD_LIBRARY_PATH"

# A file that is not a module.
status=0
"$regsvr" /s "$tmp/missing.so" || status=$?
[ "$status" -eq 3 ] || fail "missing module: exit status $status"
ls -A "$(dirname "$registry")" | grep -vxq -e classes.xml -e classes.xml.lock && fail "stray files next to the registry"
echo "PASS"
