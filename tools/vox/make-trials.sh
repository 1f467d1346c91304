#!/usr/bin/env bash
# Builds labelled trial lists for `vox evaluate` from the voices Debian
# packages for the kit, so that anyone can measure the scorers on the same
# speech (docs/vox.md reports the figures).
#
# Three speakers, all female:
#   allison  English (asterisk-core-sounds-en-wav) and Spanish
#            (asterisk-core-sounds-es-wav): one speaker in two languages
#   armelle  French (asterisk-prompt-fr-armelle), raw GSM
#   july     Colombian Spanish (asterisk-prompt-es-co), raw GSM
# Every prompt is converted with sox to 16-bit mono 8 kHz WAV (the rate of
# all four packages).
#
# Two lists of the same design:
#   short.tsv  single prompts of 1.5 to 6 s, as a spoken password would be
#   long.tsv   recordings of 10 to 15 s: consecutive prompts of one speaker
#              and language joined until they last 10 s, cut at 15 s
# For each speaker, enrolment sets of three recordings (allison: one English,
# one Spanish; armelle and july: two each) and held-out test recordings
# (allison: half English, half Spanish), all picked evenly from the
# alphabetical list. Every enrolment set is tried with every test recording:
# target when the test is of the enrolled speaker, nontarget otherwise.
#
# Usage: make-trials.sh OUT_DIR
# Writes OUT_DIR/short.tsv, OUT_DIR/long.tsv and the converted recordings in
# OUT_DIR/audio/ (generated: do not commit them). Then, for example:
#   vox evaluate OUT_DIR/short.tsv --det short.svg
set -euo pipefail
shopt -s nullglob

out=${1:?usage: make-trials.sh OUT_DIR}
sounds=/usr/share/asterisk/sounds

# need PATH PACKAGE: the script reads PATH; stop, naming the package, when it is missing.
need() {
  if [ ! -e "$1" ]; then
    echo "make-trials.sh: $1 is missing (install the Debian package $2: scripts/deps.sh)" >&2
    exit 2
  fi
}
need /usr/bin/sox sox
need /usr/bin/soxi sox
need "$sounds/en_US_f_Allison/demo-abouttotry.wav" asterisk-core-sounds-en-wav
need "$sounds/es_MX_f_Allison/demo-abouttotry.wav" asterisk-core-sounds-es-wav
need "$sounds/fr/vm-options.gsm" asterisk-prompt-fr-armelle
need "$sounds/es/vm-options.gsm" asterisk-prompt-es-co

# Per source: speaker, name, folder, extension, enrolment sets, test recordings (short, long).
sources=(
  "allison allison-en $sounds/en_US_f_Allison wav 1 20 15"
  "allison allison-es $sounds/es_MX_f_Allison wav 1 20 15"
  "armelle armelle-fr $sounds/fr gsm 2 40 30"
  "july july-es-co $sounds/es gsm 2 40 30"
)

mkdir -p "$out/audio"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { soxi -D "$1"; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# pick N K: K indexes spread evenly over 0 .. N-1 (fewer when N < K).
pick() { awk -v n="$1" -v k="$2" 'BEGIN { if (k > n) k = n; for (i = 0; i < k; i++) print int(i * n / k) }'; }

# choose LIST SETS TESTS SPEAKER: the lines "enrol SPEAKER a,b,c" and
# "test SPEAKER file" for the recordings in LIST (one relative path a line).
choose() {
  local list=$1 sets=$2 tests=$3 speaker=$4
  local n
  n=$(wc -l <"$list")
  local wanted=$((sets * 3 + tests))
  if [ "$n" -lt $((sets * 3 + 1)) ]; then
    echo "make-trials.sh: only $n recordings in $list" >&2
    exit 2
  fi
  mapfile -t items <"$list"
  mapfile -t chosen < <(pick "$n" "$wanted")
  # The enrolment recordings are every (chosen / (3 * sets))-th chosen one.
  local step=$((${#chosen[@]} / (sets * 3)))
  local -a enrol=() rest=()
  local i
  for i in "${!chosen[@]}"; do
    if [ $((i % step)) -eq 0 ] && [ ${#enrol[@]} -lt $((sets * 3)) ]; then
      enrol+=("${items[${chosen[$i]}]}")
    else
      rest+=("${items[${chosen[$i]}]}")
    fi
  done
  for ((i = 0; i < sets; i++)); do
    echo "enrol $speaker ${enrol[$((3 * i))]},${enrol[$((3 * i + 1))]},${enrol[$((3 * i + 2))]}"
  done
  for f in "${rest[@]}"; do echo "test $speaker $f"; done
}

# trials CHOSEN OUT.tsv: every enrolment set against every test recording.
trials() {
  {
    echo "# enrolment recordings	test recording	label (made by tools/vox/make-trials.sh)"
    awk '$1 == "enrol" { es[++e] = $2; el[e] = $3 } $1 == "test" { ts[++t] = $2; tl[t] = $3 }
      END {
        for (i = 1; i <= e; i++)
          for (j = 1; j <= t; j++)
            printf "%s\t%s\t%s\n", el[i], tl[j], (es[i] == ts[j] ? "target" : "nontarget")
      }' "$1"
  }
}

: >"$work/short.chosen"
: >"$work/long.chosen"
for source in "${sources[@]}"; do
  read -r speaker name folder ext sets short_tests long_tests <<<"$source"
  mkdir -p "$out/audio/$name" "$out/audio/$name-long"
  : >"$work/$name.short"
  : >"$work/$name.all"
  for f in "$folder"/*."$ext"; do
    wav="audio/$name/$(basename "${f%.*}").wav"
    if [ ! -s "$out/$wav" ]; then
      sox -D "$f" -r 8000 -b 16 -e signed-integer -c 1 -t wav "$out/$wav" 2>/dev/null || continue
    fi
    d=$(seconds "$out/$wav")
    at_least "$d" 1 && echo "$wav" >>"$work/$name.all"
    at_least "$d" 1.5 && ! at_least "$d" 6 && echo "$wav" >>"$work/$name.short"
  done

  # Long recordings: consecutive prompts joined until 10 s, cut at 15 s.
  : >"$work/$name.long"
  group=()
  total=0
  count=0
  while read -r wav; do
    group+=("$out/$wav")
    total=$(awk -v t="$total" -v d="$(seconds "$out/$wav")" 'BEGIN { print t + d }')
    if at_least "$total" 10; then
      long="audio/$name-long/$(printf 'long%03d' "$count").wav"
      sox -V1 "${group[@]}" "$out/$long" trim 0 15
      echo "$long" >>"$work/$name.long"
      count=$((count + 1))
      group=()
      total=0
    fi
  done <"$work/$name.all"

  choose "$work/$name.short" "$sets" "$short_tests" "$speaker" >>"$work/short.chosen"
  choose "$work/$name.long" "$sets" "$long_tests" "$speaker" >>"$work/long.chosen"
done

trials "$work/short.chosen" >"$out/short.tsv"
trials "$work/long.chosen" >"$out/long.tsv"
for list in short long; do
  awk -F'\t' -v l="$list" '!/^#/ { n[$3]++ } END { printf "%s.tsv: %d target, %d nontarget trials\n", l, n["target"], n["nontarget"] }' \
    "$out/$list.tsv"
done
