#!/usr/bin/env bash
# Demonstration of the engine as an application would drive it: the engine
# module is registered in a private class registry, a working folder is
# prepared, one speaker is enrolled from three recordings, and a fourth
# recording of the same speaker and one of another speaker are verified.
# Everything happens in a temporary folder that is removed at the end.
# Usage: demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: demo.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
regsvr="$build/bin/regsvr"
dispcall="$build/bin/dispcall"
engine="$build/lib/vocaproof/vocaproof.so"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export VOCAPROOF_CLASS_REGISTRY="$tmp/classes.xml"
export VOCAPROOF_SYSTEM_DIR="$tmp/system"

echo "== Registering $engine"
"$regsvr" /s "$engine"

work="$tmp/work"
"$root/scripts/make-workdir.sh" "$work"

# Recordings as the client records them: 16-bit mono at 22050 Hz (no dither,
# so every run gives the same recordings and scores).
# The English prompts lie where their package puts them (the folder "en" is a
# link that only another package makes).
english=/usr/share/asterisk/sounds/en_US_f_Allison
french=/usr/share/asterisk/sounds/fr
rec="$tmp/recordings"
mkdir -p "$rec"
record() {
  [ -f "$1" ] || { echo "demo: $1 is missing; it comes with the Debian package $4 (scripts/deps.sh installs it)" >&2; exit 1; }
  sox -D "$1" -r 22050 -b 16 -e signed-integer -c 1 -t wav "$rec/$2" trim 0 "$3"
}
record "$english/demo-abouttotry.wav" alice1.wav 12 asterisk-core-sounds-en-wav
record "$english/demo-moreinfo.wav" alice2.wav 12 asterisk-core-sounds-en-wav
record "$english/vm-options.wav" alice3.wav 12 asterisk-core-sounds-en-wav
record "$english/conf-usermenu.wav" alice4.wav 12 asterisk-core-sounds-en-wav
record "$french/vm-options.gsm" armelle.wav 12 asterisk-prompt-fr-armelle
echo "== Recordings (22050 Hz): alice1-4 (one English speaker), armelle (another speaker)"

echo "== Enrol alice from three recordings, verify a fourth and another speaker, save the registry"
"$dispcall" VOCAPROOF.VocaproofCtrl.1 SetPath "$work" \
  -- AddTrain alice "$rec/alice1.wav" \
  -- AddTrain alice "$rec/alice2.wav" \
  -- AddTrain alice "$rec/alice3.wav" \
  -- DoEval alice "$rec/alice4.wav" \
  -- DoEval alice "$rec/armelle.wav" \
  -- DoEval alice "$rec/alice2.wav" \
  -- SaveConfig "$work/users.xml"

echo "== A new engine object loads the registry and verifies again"
"$dispcall" VOCAPROOF.VocaproofCtrl.1 SetPath "$work" \
  -- LoadConfig "$work/users.xml" \
  -- DoEval alice "$rec/alice4.wav" \
  -- DoEval alice "$rec/armelle.wav"

echo "== The saved registry"
cat "$work/users.xml"

echo "== Unregistering"
"$regsvr" /s /u "$engine"
