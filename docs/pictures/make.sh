#!/usr/bin/env bash
# Draws the pictures of the user's guide with the project's own tools:
# vesk-render draws the editor and the gain-reduction plots from the real
# plug-in, vesk-guide-picture numbers the controls and puts the presets on
# one sheet.
#
#   make.sh --tools BIN OUT        draw the pictures into OUT
#   make.sh --tools BIN --check DIR
#                                  draw them again and compare each with the
#                                  one in DIR; fails, naming them, when any
#                                  differs (the artwork, the engine or the
#                                  presets changed and the pictures were not
#                                  drawn again: cmake --build build --target
#                                  guide-pictures)
#
# BIN is the folder of vesk-render and vesk-guide-picture of a build.
set -euo pipefail
usage() { echo "usage: make.sh --tools BIN OUT | --tools BIN --check DIR" >&2; exit 2; }
[ "${1:-}" = --tools ] && [ $# -ge 3 ] || usage
bin=$2
shift 2
check=
if [ "$1" = --check ]; then
  [ $# -eq 2 ] || usage
  check=$2
else
  [ $# -eq 1 ] || usage
  out=$1
fi
render=$bin/vesk-render
picture=$bin/vesk-guide-picture
for t in "$render" "$picture"; do
  [ -x "$t" ] || { echo "make.sh: $t is not built" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
# The user's own presets stay out: only the build's factory presets count.
export HOME=$work/home
mkdir -p "$HOME"
drawn=$work/drawn
mkdir -p "$drawn"

"$render" --quiet --generate-demo "$work/demo.wav"

# The whole panel at its defaults, controls numbered.
"$render" --quiet --editor "$work/panel.png"
"$picture" annotate "$work/panel.png" "$drawn/panel.png"

# Each factory preset on the demo clip: the meter shows the last gain
# reduction; the key-input preset gets the clip as its key.
tiles=()
i=0
while IFS= read -r name; do
  i=$((i + 1))
  key=()
  case $name in *Key*) key=(--key "$work/demo.wav") ;; esac
  "$render" --quiet --preset "$name" "${key[@]}" "$work/demo.wav" "$work/out.wav" \
    --editor "$work/preset-$i.png"
  tiles+=("$work/preset-$i.png")
done < <("$picture" presets)
"$picture" sheet "$drawn/presets.png" "${tiles[@]}"

# Gain reduction of one preset on the demo clip, with Release AUTO and with
# a fixed release time.
"$render" --quiet --preset "Mix Bus Glue" "$work/demo.wav" "$work/out.wav" --plot "$drawn/plot-release-auto.png"
"$render" --quiet --preset "Mix Bus Glue" --set "Release=.6 s" "$work/demo.wav" "$work/out.wav" \
  --plot "$drawn/plot-release-fixed.png"

if [ -z "$check" ]; then
  mkdir -p "$out"
  for f in "$drawn"/*.png; do
    cp -- "$f" "$out/"
    echo "drawn: $out/$(basename -- "$f")"
  done
  exit 0
fi
stale=0
for f in "$drawn"/*.png; do
  name=$(basename -- "$f")
  if [ ! -f "$check/$name" ]; then
    echo "missing: $check/$name"
    stale=1
  elif ! "$picture" compare "$f" "$check/$name"; then
    echo "stale: $check/$name"
    stale=1
  fi
done
for f in "$check"/*.png; do
  [ -f "$drawn/$(basename -- "$f")" ] || { echo "not drawn any more: $f"; stale=1; }
done
if [ "$stale" -ne 0 ]; then
  echo "the guide's pictures differ from what the tools draw now; draw them again with" \
       "'cmake --build build --target guide-pictures' and commit docs/pictures/"
  exit 1
fi
echo "the guide's $(ls "$drawn" | wc -l) pictures match what the tools draw"
