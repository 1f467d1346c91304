#!/usr/bin/env bash
# The starter panel's kit folder, in the build tree and installed: every
# document the panel opens that the Linux kit has is there and reads as
# HTML or text, the pages name every member of VoxEngine and their links
# lead somewhere, the C++ sample is the project's own, the setup step
# prepares a user's working folder like "vox setup", and the link to the
# client library resolves.
# Usage: test_kit_folder.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

present=(
  "SDK Introduction/Index.htm"
  "Help Documentation/help.htm"
  "PME/Index.htm"
  "Requirements/Requirements.txt"
  "Redistribution/redistribution.txt"
  "MaskedDemoDLL/readme.txt"
  "Samples (Applications)/readme.txt"
  "Programming Languages Samples/readme.txt"
  "Programming Languages Samples/C++/Readme.txt"
  "Programming Languages Samples/C++/main.cpp"
  "Programming Languages Samples/C++/CMakeLists.txt"
  "World Languages Samples/readme.txt"
  "Commontoall/setupcommon"
  "MaskedDemoDLL1/Voxbridge.so"
)
# Other platforms' samples and promotional files: the panel's buttons for
# them open nothing.
absent=(
  "Programming Languages Samples/VB"
  "Programming Languages Samples/VC++"
  "Programming Languages Samples/Delphi"
  "Programming Languages Samples/DotNet"
  "Samples (Applications)/WebPage Embedded"
  "Samples (Applications)/Telephony TAPI"
  "World Languages Samples/ClientDLL"
  "World Languages Samples/ServerDLL"
  "tenreasons" "ROI" "Case Studies" "Promo"
  "Commontoall/setupcommon.exe"
  "MaskedDemoDLL1/Voxbridge.dll"
)
members=(Sleepx passwordret StartRecordX StopRecordX errorreport StartRecord StopRecord Trainnow
         LoadSettings SaveSettings CheckVoice RemoveTraining RemoveUser ProgressofTraining ProgressofEvaluation)

# check_kit KIT PREFIX: PREFIX has the install layout (bin/vox, lib/vocaproof/).
check_kit() {
  local kit=$1 prefix=$2 where=$1 item page
  for item in "${present[@]}"; do
    [ -e "$kit/$item" ] || fail "$where: $item is missing"
    [ -s "$kit/$item" ] || fail "$where: $item is empty"
  done
  for item in "${absent[@]}"; do
    [ ! -e "$kit/$item" ] || fail "$where: $item should not be there"
  done

  for page in "SDK Introduction/Index.htm" "Help Documentation/help.htm" "PME/Index.htm"; do
    local errors
    errors=$(xmllint --html --noout "$kit/$page" 2>&1) || fail "$where: $page does not parse: $errors"
    [ -z "$errors" ] || fail "$where: $page is not clean HTML: $errors"
    xmllint --html --xpath 'string(/html/head/title)' "$kit/$page" | grep -q . || fail "$where: $page has no title"
    grep -q '\.md"' "$kit/$page" && fail "$where: $page links to a Markdown file"
    local ids href
    ids=$(grep -o ' id="[^"]*"' "$kit/$page" | sed 's/ id="\(.*\)"/\1/' | sort)
    [ -z "$(uniq -d <<<"$ids")" ] || fail "$where: $page repeats ids: $(uniq -d <<<"$ids" | tr '\n' ' ')"
    while IFS= read -r href; do
      case $href in
        '#'*) grep -qx -- "${href#\#}" <<<"$ids" || fail "$where: $page links to $href, which it lacks" ;;
        *:*) ;;
        *) local target=${href%%#*}
           target=${target//%20/ }
           [ -e "$(dirname "$kit/$page")/$target" ] || fail "$where: $page links to $href, which does not exist" ;;
      esac
    done < <(grep -o 'href="[^"]*"' "$kit/$page" | sed 's/href="\(.*\)"/\1/')
  done
  for page in "Help Documentation/help.htm" "PME/Index.htm"; do
    for item in "${members[@]}"; do
      grep -q "<code>$item</code>" "$kit/$page" || fail "$where: $page does not name $item"
    done
  done
  for item in AddTrain DoEval SetPath RemoveTrain RemoveUser SaveConfig LoadConfig ProgressTrain ProgressEval; do
    grep -q "<code>$item</code>" "$kit/Help Documentation/help.htm" || fail "$where: the help page does not name $item"
  done

  for item in main.cpp CMakeLists.txt; do
    cmp -s "$source/samples/enrol_verify/$item" "$kit/Programming Languages Samples/C++/$item" ||
      fail "$where: the C++ sample's $item differs from samples/enrol_verify/$item"
  done

  local link=$kit/MaskedDemoDLL1/Voxbridge.so
  [ -L "$link" ] || fail "$where: MaskedDemoDLL1/Voxbridge.so is not a symbolic link"
  case $(readlink "$link") in /*) fail "$where: MaskedDemoDLL1/Voxbridge.so is an absolute link" ;; esac
  [ "$(readlink -e "$link")" = "$(readlink -e "$prefix/lib/vocaproof/Voxbridge.so")" ] ||
    fail "$where: MaskedDemoDLL1/Voxbridge.so leads to $(readlink -f "$link")"

  # The setup step, started through a link of its own (as a launcher might),
  # with no terminal, for a user of its own.
  local setup=$kit/Commontoall/setupcommon user=$tmp/user-$RANDOM
  [ -x "$setup" ] || fail "$where: setupcommon is not executable"
  mkdir -p "$user/launcher"
  ln -s "$setup" "$user/launcher/setup"
  local out status=0
  out=$(env -i PATH=/usr/bin:/bin HOME="$user/home" XDG_CONFIG_HOME="$user/config" XDG_DATA_HOME="$user/data" \
          VOCAPROOF_SYSTEM_DIR="$user/system" VOCAPROOF_CLASS_REGISTRY="$user/registry/classes.xml" \
          setsid --wait "$user/launcher/setup" </dev/null 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$where: setupcommon exited with $status: $out"
  [ -z "$out" ] || fail "$where: setupcommon printed: $out"
  local work=$user/system/Vocaproof
  [ -d "$work/train" ] || fail "$where: setupcommon made no training folder"
  cmp -s "$work/ml1.text" "$prefix/share/vocaproof/ml1.text" || fail "$where: setupcommon did not copy the model list"
  [ "$(readlink -e "$work/vocaproof.so")" = "$(readlink -e "$prefix/lib/vocaproof/vocaproof.so")" ] ||
    fail "$where: the working folder's engine link does not lead to this kit's engine"
  for item in VOCAPROOF.VocaproofCtrl.1 Voxbridge.VoxEngine; do
    grep -q "$item" "$user/registry/classes.xml" || fail "$where: setupcommon did not register $item"
  done
  [ ! -e "$user/home" ] || [ -z "$(ls -A "$user/home")" ] || fail "$where: setupcommon wrote into HOME"
}

check_kit "$build/share/vocaproof/kit" "$build"

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || fail "cmake --install"
check_kit "$tmp/prefix/share/vocaproof/kit" "$tmp/prefix"
echo PASS
