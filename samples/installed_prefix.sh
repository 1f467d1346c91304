# Sourced by the installed-kit tests: installs the build BUILD_DIR into a
# fresh prefix and gives the test a private user to run the kit as.
#
#   . installed_prefix.sh BUILD_DIR
#       sets tmp (removed on exit), prefix ("$tmp/the prefix": a space, so
#       every installed file that names the prefix must keep it one path) and
#       speech (copies of two recordings of real speech: the engine writes a
#       tested recording's features beside it); defines fail.
#   use_private_user
#       points HOME, the XDG folders, the system directory, the class registry
#       and the lock names into $tmp, puts the model list in the working
#       folder and registers the installed modules, as vox setup does.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

packaged=/usr/share/asterisk/sounds/en_US_f_Allison
for f in demo-moreinfo demo-abouttotry; do
  [ -f "$packaged/$f.wav" ] || fail "$packaged/$f.wav is missing; it comes with the Debian package asterisk-core-sounds-en-wav"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
speech=$tmp/speech
mkdir -p "$speech"
cp "$packaged/demo-moreinfo.wav" "$packaged/demo-abouttotry.wav" "$speech/"
prefix="$tmp/the prefix"
cmake --install "$1" --prefix "$prefix" >/dev/null || fail "install"

use_private_user() {
  export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data VOCAPROOF_SYSTEM_DIR=$tmp/system
  export VOCAPROOF_CLASS_REGISTRY=$tmp/registry/classes.xml VOCAPROOF_LOCK_PREFIX="vp-sample-$$."
  mkdir -p "$VOCAPROOF_SYSTEM_DIR/Vocaproof/train"
  cp "$prefix/share/vocaproof/ml1.text" "$VOCAPROOF_SYSTEM_DIR/Vocaproof/"
  "$prefix/bin/regsvr" /s "$prefix/lib/vocaproof/vocaproof.so" || fail "register the engine"
  "$prefix/bin/regsvr" /s "$prefix/lib/vocaproof/Voxbridge.so" || fail "register the client engine"
}
