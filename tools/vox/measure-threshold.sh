#!/usr/bin/env bash
# Measures vox verify scores on the kit's own Debian voices, to choose the
# default threshold (docs/vox.md reports the figures).
#
# Two speakers: Allison (asterisk-core-sounds-en-wav, English) and Armelle
# (asterisk-prompt-fr-armelle, French, raw GSM). Every prompt of at least 4 s
# is converted to 16-bit mono 22050 Hz (as the client records) and cut to
# 12 s. Each speaker is enrolled from three fixed prompts; every other prompt
# of both speakers is then verified against both, giving scores of the same
# speaker (genuine) and of the other one (impostor).
#
# Usage: measure-threshold.sh BUILD_DIR [OUT.csv]
# Prints a summary; OUT.csv gets one line per verification: claimed,speaker,prompt,score.
set -euo pipefail
build=$(cd "${1:?usage: measure-threshold.sh BUILD_DIR [OUT.csv]}" && pwd)
vox="$build/bin/vox"
english=/usr/share/asterisk/sounds/en_US_f_Allison
french=/usr/share/asterisk/sounds/fr

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data
export VOCAPROOF_SYSTEM_DIR=$tmp/system VOCAPROOF_CLASS_REGISTRY=$tmp/registry/classes.xml
export VOCAPROOF_LOCK_PREFIX="vox-measure-$$."
mkdir -p "$HOME" "$tmp/allison" "$tmp/armelle"
out=${2:-$tmp/scores.csv}

convert() {  # convert SOURCE FOLDER
  local name
  name=$(basename "${1%.*}").wav
  sox -D "$1" -r 22050 -b 16 -e signed-integer -c 1 -t wav "$2/$name" trim 0 12 2>/dev/null || return 0
  # Shorter than 4 s: too little speech for a fair comparison.
  awk -v d="$(soxi -D "$2/$name")" 'BEGIN { exit !(d < 4) }' && rm -f "$2/$name"
  return 0
}
for f in "$english"/*.wav; do convert "$f" "$tmp/allison"; done
for f in "$french"/*.gsm; do convert "$f" "$tmp/armelle"; done

"$vox" --quiet setup
enrol_allison="demo-abouttotry.wav demo-moreinfo.wav vm-options.wav"
enrol_armelle="conf-adminmenu.wav conf-usermenu.wav vm-options.wav"
(cd "$tmp/allison" && "$vox" --quiet enrol allison $enrol_allison)
(cd "$tmp/armelle" && "$vox" --quiet enrol armelle $enrol_armelle)

: >"$out"
for speaker in allison armelle; do
  enrolled=enrol_$speaker
  for f in "$tmp/$speaker"/*.wav; do
    case " ${!enrolled} " in *" $(basename "$f") "*) continue ;; esac
    for claimed in allison armelle; do
      score=$("$vox" --json verify "$claimed" "$f" | sed -n 's/.*"score":\([-0-9.e+]*\).*/\1/p' || true)
      echo "$claimed,$speaker,$(basename "$f"),${score:-none}" >>"$out"
    done
  done
done

awk -F, '
  $4 == "none" { next }
  { kind = ($1 == $2) ? "genuine" : "impostor"; n[kind]++; s[kind, n[kind]] = $4 }
  END {
    for (k in n) {
      min = 1e9; max = -1e9; sum = 0
      for (i = 1; i <= n[k]; i++) { v = s[k, i]; sum += v; if (v < min) min = v; if (v > max) max = v }
      printf "%-8s n=%d min=%.2f mean=%.2f max=%.2f\n", k, n[k], min, sum / n[k], max
    }
    print "threshold  false rejects  false accepts"
    for (t = 60; t <= 96; t += 2) {
      fr = 0; fa = 0
      for (i = 1; i <= n["genuine"]; i++) if (s["genuine", i] < t) fr++
      for (i = 1; i <= n["impostor"]; i++) if (s["impostor", i] >= t) fa++
      printf "%9d  %6d/%-6d  %6d/%-6d\n", t, fr, n["genuine"], fa, n["impostor"]
    }
  }' "$out"
