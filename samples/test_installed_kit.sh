#!/usr/bin/env bash
# The kit library as a package: installs the build into a prefix, checks what
# libvocaproof-kit.so exports, builds a program calling every function of the
# installed kit headers with pkg-config and the kit_users sample with
# find_package(Vocaproof), registers the installed modules and runs the sample
# on real speech, the kit finding its modules and model list beside the
# library (the prefix is not the one the build was configured for).
# Usage: test_installed_kit.sh BUILD_DIR SAMPLES_SOURCE [COMPILER FLAGS...]
# (the flags, for compiling and linking both programs: the sanitizers of a
# sanitized build). Both programs are built with $CXX, else c++.
set -euo pipefail
build=$1 samples=$2
shift 2
flags=("$@")
. "$(dirname "$0")/installed_prefix.sh" "$build"
for f in lib/libvocaproof-kit.so lib/libvocaproof-kit.so.1 lib/pkgconfig/vocaproof-kit.pc \
         include/vocaproof/vp/kit/kit.h include/vocaproof/vp/kit/result.h include/vocaproof/vp/sphericity/sphericity.h \
         lib/cmake/Vocaproof/VocaproofTargets.cmake; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
library="$prefix/lib/libvocaproof-kit.so.1"
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libvocaproof-kit.so.1 ] || fail "the kit library's SONAME is '$soname'"

# Only the kit's API: no engine, component layer, SQLite, libpq or OpenSSL
# code of the build.
exports=$(nm -D --defined-only -C "$library" | cut -d' ' -f3-)
[ -n "$exports" ] || fail "the kit library exports nothing"
unexpected=$(grep -Ev '^(vp::kit::|vp::sphericity::|VOCAPROOF_KIT_1$)' <<<"$exports" || true)
[ -z "$unexpected" ] || fail "the kit library exports more than its API: $(head -20 <<<"$unexpected")"
# Nor the kit's and the scorer's own helpers, which share their namespaces.
for internal in vp::kit::EngineSession vp::kit::PrivateFolder vp::kit::OpenKit vp::kit::PrepareWorkingFolder \
                vp::kit::DiagnoseRecording vp::kit::EncodeStatistics vp::kit::sqlite:: \
                vp::sphericity::ParseFeatureLine vp::sphericity::RowAccumulator vp::sphericity::EncodeCache; do
  if grep -qF "$internal" <<<"$exports"; then fail "the kit library exports its helper $internal"; fi
done

# pkg-config escapes the prefix's space, which a shell cannot unescape in
# $(...): the same installation through a link without one.
ln -s "$prefix" "$tmp/kit"
pc() { PKG_CONFIG_PATH="$tmp/kit/lib/pkgconfig" pkg-config "$@" vocaproof-kit; }
package_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$prefix/lib/cmake/Vocaproof/VocaproofConfigVersion.cmake")
[ -n "$package_version" ] && [ "$(pc --modversion)" = "$package_version" ] \
  || fail "vocaproof-kit.pc's version $(pc --modversion) is not the package's, $package_version"
mkdir -p "$tmp/api"
# shellcheck disable=SC2046  # the flags are words
"${CXX:-c++}" -std=c++20 "${flags[@]}" "$samples/kit_api_check.cpp" -o "$tmp/api/kit_api_check" $(pc --cflags --libs) \
  -Wl,-rpath,"$tmp/kit/lib" || fail "build a program calling the kit headers' functions with pkg-config"

cmake -S "$samples/kit_users" -B "$tmp/sample" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >/dev/null || fail "configure kit_users"
cmake --build "$tmp/sample" >/dev/null || fail "build kit_users"

use_private_user
unset VOCAPROOF_MODULE_DIR

out=$("$tmp/api/kit_api_check" "$tmp/api") || fail "the kit's functions: $out"
echo "$out"
grep -qxF "module folder: $tmp/kit/lib/vocaproof" <<<"$out" || fail "the kit does not look for its modules beside the library"
grep -qxF "model list: $tmp/kit/share/vocaproof/ml1.text" <<<"$out" \
  || fail "the kit does not look for its model list beside the library"

status=0
out=$("$tmp/sample/kit_users" alice "$speech/demo-moreinfo.wav" "$speech/demo-abouttotry.wav") || status=$?
echo "$out"
[ "$status" -le 1 ] || fail "kit_users failed ($status): $out"
grep -qxF "$speech/demo-moreinfo.wav: enrolled" <<<"$out" || fail "not enrolled"
grep -Eq '^(accepted|refused) by the calibrated scorer: [0-9]+\.[0-9]+$' <<<"$out" || fail "no calibrated score"
if [ "$status" -eq 0 ]; then grep -q '^accepted' <<<"$out"; else grep -q '^refused' <<<"$out"; fi \
  || fail "the exit status $status is not the decision"
echo PASS
