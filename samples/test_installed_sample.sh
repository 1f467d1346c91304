#!/usr/bin/env bash
# The kit as a package: installs the build into a prefix, builds the sample
# application against it with find_package(Vocaproof), registers the
# installed modules and runs the sample on real speech.
# Usage: test_installed_sample.sh BUILD_DIR SAMPLE_SOURCE [EXTRA CMAKE ARGS...]
set -euo pipefail
build=$1 sample=$2
shift 2
. "$(dirname "$0")/installed_prefix.sh" "$build"
for f in bin/vox share/man/man1/vox.1 bin/regsvr bin/dispcall bin/vocaproof-locks lib/vocaproof/vocaproof.so lib/vocaproof/Voxbridge.so \
         lib/cmake/Vocaproof/VocaproofConfig.cmake lib/pkgconfig/vocaproof.pc share/vocaproof/ml1.text \
         include/vocaproof/vp/voxbridge/VoxEngine.h lib/systemd/user/vocaproof-locks.service; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# Files that name the prefix must name the one installed at, not the build's.
# systemd splits ExecStart at spaces unless the path is quoted.
unit="$prefix/lib/systemd/user/vocaproof-locks.service"
grep -qxF "ExecStart=\"$prefix/bin/vocaproof-locks\"" "$unit" \
  || fail "the lock program's unit does not start \"$prefix/bin/vocaproof-locks\": $(grep ExecStart "$unit")"
if command -v systemd-analyze >/dev/null; then
  # systemd's own reading of the unit: it names a command it cannot execute.
  if systemd-analyze verify "$unit" 2>&1 | grep "is not executable"; then fail "systemd cannot start the unit's ExecStart"; fi
fi
pc_include=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=includedir vocaproof)
pc_include=${pc_include//\\ / }  # pkg-config escapes spaces (why the README gives the CMake form for such a prefix)
[ "$(realpath "$pc_include")" = "$(realpath "$prefix/include/vocaproof")" ] \
  || fail "vocaproof.pc names $pc_include, not the installed headers"

cmake -S "$sample" -B "$tmp/sample" -DCMAKE_PREFIX_PATH="$prefix" "$@" >/dev/null || fail "configure the sample"
cmake --build "$tmp/sample" >/dev/null || fail "build the sample"

use_private_user

out=$("$tmp/sample/enrol_verify" alice "$speech/demo-moreinfo.wav" "$speech/demo-abouttotry.wav") || fail "the sample failed: $out"
echo "$out"
grep -q '^training 100%$' <<<"$out" || fail "no training events"
grep -q '^evaluation 100%$' <<<"$out" || fail "no evaluation events"
grep -q '^enrolled: yes$' <<<"$out" || fail "not enrolled"
grep -Eq '^score: [0-9.]+$' <<<"$out" || fail "no score"
echo PASS
