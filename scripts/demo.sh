#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in and the render
# tool (Release, in build/), installs the bundles into ~/.vst3 and ~/.lv2,
# checks them with the SDK's validator and the LV2 schemas, and renders a
# generated drum-bus clip through the installed VST 3 plug-in, with a picture
# of the editor at those settings (drawn without a display), and through the
# installed LV2 plug-in with lilv. Results land in out/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
build=${VESK_BUILD_DIR:-$here/build}
out=$here/out

step() { printf '\n=== %s\n' "$*"; }

# Files this script writes itself go under a temporary name beside their
# place and are moved in when complete, like the render tool's outputs: an
# existing one that is not a regular file (a FIFO, a device) is refused, a
# link is replaced rather than written through, and an interrupted run
# leaves no partial file.
pending=()
cleanup() { [ ${#pending[@]} -eq 0 ] || rm -f -- "${pending[@]}"; }
trap cleanup EXIT
for sig in HUP INT QUIT PIPE TERM USR1 USR2 ALRM XFSZ; do
  trap "cleanup; trap - $sig EXIT; kill -$sig \$\$" "$sig"
done
# Prints the temporary name for FILE (refusing FILE as above).
temp_for() {
  if [ -e "$1" ] && [ ! -f "$1" ]; then
    echo "demo: cannot write '$1': it is not a regular file" >&2
    return 1
  fi
  mktemp "$(dirname -- "$1")/.$(basename -- "$1").XXXXXX"
}
# Moves the temporary file $1 into place as $2, with the permissions a new
# file gets.
commit_file() {
  chmod "$(printf '%o' $((0666 & ~0$(umask))))" -- "$1"
  mv -fT -- "$1" "$2"
}

step "Set-up"
bash scripts/setup.sh

step "Build (Release, $build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target VeskOrvo vesk-render validator vesk_lv2_bundle vesk-lv2-render

step "Install into ~/.vst3 and ~/.lv2"
cmake --build "$build" --target install-user >/dev/null
bundle="$HOME/.vst3/Vesk Orvo.vst3"
lv2bundle="$HOME/.lv2/vesk-orvo.lv2"
echo "installed: $bundle"
echo "installed: $lv2bundle"

mkdir -p "$out"
step "SDK validator on the installed bundle"
validator=$(find "$build/bin" -type f -name validator -perm -u+x | head -n 1)
[ -n "$validator" ] || { echo "demo: the validator was not built" >&2; exit 1; }
log=$(temp_for "$out/validator.txt")
pending+=("$log")
status=0
"$validator" "$bundle" >"$log" 2>&1 || status=$?
commit_file "$log" "$out/validator.txt"
if [ "$status" -eq 0 ] && grep -q ' 0 tests failed' "$out/validator.txt"; then
  grep -E 'tests passed' "$out/validator.txt" | tail -n 1
else
  tail -n 20 "$out/validator.txt" >&2
  echo "demo: the validator found faults (full report: $out/validator.txt)" >&2
  exit 1
fi

step "Render the demo clip"
tool=$(find "$build/bin" -type f -name vesk-render -perm -u+x | head -n 1)
[ -n "$tool" ] || { echo "demo: vesk-render was not built" >&2; exit 1; }
settings=(--set "Threshold=+4 dB" --set "Ratio=4:1" --set "Attack=10 ms" --set "Release=AUTO"
          --set "Makeup Gain=+4 dB" --set "Oversampling=2x")
"$tool" --generate-demo "$out/demo-drums.wav"
"$tool" --plugin "$bundle" "${settings[@]}" \
  "$out/demo-drums.wav" "$out/demo-drums-orvo.wav" \
  --plot "$out/demo-drums-orvo.png" --save-state "$out/demo-settings.vstate" \
  --editor "$out/demo-editor.png" --scale 2

step "LV2: description checked against the LV2 schemas"
if lv2_validate "$lv2bundle/manifest.ttl" "$lv2bundle/vesk-orvo.ttl" >"$out/lv2-validate.txt" 2>&1 &&
   grep -q 'Found 0 errors' "$out/lv2-validate.txt" && ! grep -q 'warning:' "$out/lv2-validate.txt"; then
  grep -E 'Found 0 errors' "$out/lv2-validate.txt"
else
  tail -n 20 "$out/lv2-validate.txt" >&2
  echo "demo: the LV2 description does not validate (full report: $out/lv2-validate.txt)" >&2
  exit 1
fi

step "LV2: the same clip through the installed LV2 plug-in (lilv)"
lv2tool=$(find "$build/bin" -type f -name vesk-lv2-render -perm -u+x | head -n 1)
[ -n "$lv2tool" ] || { echo "demo: vesk-lv2-render was not built" >&2; exit 1; }
"$lv2tool" --bundle "$lv2bundle" --set threshold=4 --set ratio=4 --set attack=10 --set release=6 \
  --set makeup_gain=4 --set oversampling=2 "$out/demo-drums.wav" "$out/demo-drums-orvo-lv2.wav"
if cmp -s "$out/demo-drums-orvo.wav" "$out/demo-drums-orvo-lv2.wav"; then
  echo "the LV2 render is sample for sample the VST 3 render"
else
  echo "demo: the LV2 render differs from the VST 3 render" >&2
  exit 1
fi

step "Done"
cat <<MSG
  plug-in:         $bundle
  LV2 plug-in:     $lv2bundle (URI https://www.vesk.audio/plugins/orvo)
  demo clip:       $out/demo-drums.wav
  processed clip:  $out/demo-drums-orvo.wav
  LV2 render:      $out/demo-drums-orvo-lv2.wav (identical)
  plot:            $out/demo-drums-orvo.png
  settings state:  $out/demo-settings.vstate (vesk-render --load-state)
  editor picture:  $out/demo-editor.png (the settings, meter at the last gain reduction)
  validator log:   $out/validator.txt
  render tool:     $tool --help
MSG
