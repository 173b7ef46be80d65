#!/usr/bin/env bash
# Packs the Windows build for users: the installer (makensis) and a zip of
# the bundle, both in build-windows/.
#   bash scripts/windows_package.sh [BUILD_DIR] [PRESETS_DIR]
# PRESETS_DIR holds the factory .vstpreset files (the Linux build writes
# them, through the real module, into build/presets/Vesk/Vesk Orvo).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build-windows}" && pwd)
presets=${2:-$here/build/presets/Vesk/Vesk Orvo}
bundle="$build/VST3/Release/Vesk Orvo.vst3"
[ -f "$bundle/Contents/x86_64-win/Vesk Orvo.vst3" ] || { echo "windows_package: no Windows bundle in $build" >&2; exit 1; }
ls "$presets"/*.vstpreset >/dev/null 2>&1 || { echo "windows_package: no factory presets in $presets" >&2; exit 1; }
version=$(sed -n 's/^project(VeskOrvo VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")

# The installer lists the factory presets one by one, so that the
# uninstaller removes those and nothing else.
nsh="$build/vesk-orvo-presets.nsh"
{
  echo '!macro VeskInstallPresets'
  for f in "$presets"/*.vstpreset; do printf '  File "%s"\n' "$f"; done
  echo '!macroend'
  echo '!macro VeskRemovePresets'
  for f in "$presets"/*.vstpreset; do printf '  Delete "$APPDATA\\VST3 Presets\\Vesk\\Vesk Orvo\\%s"\n' "$(basename "$f")"; done
  echo '!macroend'
} >"$nsh"

installer="$build/Vesk-Orvo-$version-Windows-x64-Setup.exe"
makensis -V2 -DVERSION="$version" -DBUNDLE="$bundle" -DPRESETS_NSH="$nsh" -DOUTFILE="$installer" \
  "$here/cmake/windows/vesk-orvo.nsi"

zipfile="$build/Vesk-Orvo-$version-Windows-x64.zip"
rm -f "$zipfile"
(cd "$build/VST3/Release" && zip -qr -X "$zipfile" "Vesk Orvo.vst3")
listing=$(unzip -Z1 "$zipfile")
for f in "Vesk Orvo.vst3/Contents/x86_64-win/Vesk Orvo.vst3" "Vesk Orvo.vst3/Contents/Resources/moduleinfo.json" \
  "Vesk Orvo.vst3/Contents/Resources/approved-panel.png"; do
  grep -qxF "$f" <<<"$listing" || { echo "windows_package: $f is missing from the zip" >&2; exit 1; }
done
echo "windows: $(basename "$installer") and $(basename "$zipfile") in $build"
