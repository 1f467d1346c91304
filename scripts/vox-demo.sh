#!/usr/bin/env bash
# Demonstration of the kit as a user gets it: the build is installed into a
# prefix, `vox setup` prepares a private user's kit, one speaker is enrolled
# from three recordings of real speech, and a held-out recording of that
# speaker and one of another speaker are verified, with scores and decisions.
# The user's files live in a temporary folder that is removed at the end.
# Usage: vox-demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: vox-demo.sh BUILD_DIR}" && pwd)
prefix="$build/kit"

english=/usr/share/asterisk/sounds/en_US_f_Allison
french=/usr/share/asterisk/sounds/fr
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== Installing into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
vox="$prefix/bin/vox"

# A private user: nothing reaches the real user's files.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
export VOCAPROOF_SYSTEM_DIR="$tmp/system" VOCAPROOF_CLASS_REGISTRY="$tmp/config/vocaproof/classes.xml"
mkdir -p "$HOME"

echo "== vox setup"
"$vox" setup

# Recordings as the client records them: 16-bit mono at 22050 Hz.
rec="$tmp/recordings"
mkdir -p "$rec"
record() {
  [ -f "$1" ] || { echo "vox-demo: $1 is missing; it comes with the Debian package $4 (scripts/deps.sh installs it)" >&2; exit 1; }
  sox -D "$1" -r 22050 -b 16 -e signed-integer -c 1 -t wav "$rec/$2" trim 0 "$3"
}
record "$english/demo-abouttotry.wav" alice1.wav 12 asterisk-core-sounds-en-wav
record "$english/demo-moreinfo.wav" alice2.wav 12 asterisk-core-sounds-en-wav
record "$english/vm-options.wav" alice3.wav 12 asterisk-core-sounds-en-wav
record "$english/conf-usermenu.wav" alice4.wav 12 asterisk-core-sounds-en-wav
record "$french/vm-options.gsm" armelle.wav 12 asterisk-prompt-fr-armelle

echo "== vox enrol alice (three recordings)"
"$vox" enrol alice "$rec/alice1.wav" "$rec/alice2.wav" "$rec/alice3.wav"
echo "== vox users"
"$vox" users
# verify's exit status is its decision: 0 accepted, 1 refused, 2 error.
for probe in alice4 armelle; do
  echo "== vox verify alice $probe.wav"
  status=0
  "$vox" verify alice "$rec/$probe.wav" || status=$?
  [ "$status" -le 1 ] || exit "$status"
done
