#!/usr/bin/env bash
# The Windows installer in a fresh Wine prefix: a silent install puts the
# bundle and the factory presets in place, the SDK validator passes the
# installed copy, and a silent uninstall leaves the prefix's files and the
# registry as they were before, except a preset the user saved beside the
# factory ones, which stays.
#   bash scripts/windows_session.sh bash scripts/windows_install_test.sh INSTALLER VALIDATOR PRESETS_DIR
set -euo pipefail
installer=$1 validator=$2 presets=$3
[ -n "${VESK_WINE_SESSION:-}" ] || { echo "install test: run it under scripts/windows_session.sh" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
run() { bash "$here/scripts/wine-run.sh" "$@"; }
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
c="$WINEPREFIX/drive_c"
vst3="$c/Program Files/Common Files/VST3"
bundle="$vst3/Vesk Orvo.vst3"
factory="$c/ProgramData/VST3 Presets/Vesk/Vesk Orvo"
failures=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "  ok   $1"; else echo "  FAIL $1"; failures=$((failures + 1)); fi
}
snapshot() { (cd "$c" && find . -path ./users -prune -o -path ./windows -prune -o -print | LC_ALL=C sort); }
registry() { run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vesk Orvo' >/dev/null 2>&1; }
not_registered() { ! registry; }

before=$(snapshot)
run "$installer" /S
"$wineserver" -w

echo "install test: after a silent install"
check "the module is in the VST 3 folder" test -f "$bundle/Contents/x86_64-win/Vesk Orvo.vst3"
check "moduleinfo.json is in Resources" test -f "$bundle/Contents/Resources/moduleinfo.json"
check "the artwork is in Resources" test -f "$bundle/Contents/Resources/approved-panel.png"
n_built=$(ls "$presets"/*.vstpreset | wc -l)
n_installed=$(find "$factory" -maxdepth 1 -name "*.vstpreset" 2>/dev/null | wc -l)
check "the $n_built factory presets are in the VST 3 preset folder" test "$n_installed" -eq "$n_built"
check "the presets are the built ones" diff -r "$presets" "$factory"
check "the uninstaller is registered" registry

out=$(run "$validator" 'C:\Program Files\Common Files\VST3\Vesk Orvo.vst3' 2>&1 || true)
summary=$(printf '%s\n' "$out" | tr -d '\r' | grep -E 'tests passed' | tail -n 1)
echo "  validator on the installed copy: ${summary:-no result}"
check "the validator passes the installed copy" grep -q ' 0 tests failed' <<<"$summary"

# A preset of the user's own beside the factory ones.
cp "$(ls "$presets"/*.vstpreset | head -n 1)" "$factory/Mine.vstpreset"
run "$c/Program Files/Vesk/Vesk Orvo/Uninstall.exe" /S
"$wineserver" -w
# The uninstaller runs from a copy in the temporary folder, which Windows
# removes later; it is not part of what the installer left.
rm -rf "$c/users/"*/Temp/~nsu* "$c/users/"*/AppData/Local/Temp/~nsu* "$c/windows/temp/"~nsu* 2>/dev/null || true

echo "install test: after a silent uninstall"
check "the user's own preset stays" test -f "$factory/Mine.vstpreset"
rm -f "$factory/Mine.vstpreset"
rmdir "$factory" "$c/ProgramData/VST3 Presets/Vesk" "$c/ProgramData/VST3 Presets" 2>/dev/null || true
after=$(snapshot)
check "no file of the installer is left" test "$before" = "$after"
[ "$before" = "$after" ] || diff <(echo "$before") <(echo "$after") | head -n 20
check "the uninstall entry is gone" not_registered

echo "install test: $failures failed"
[ "$failures" -eq 0 ]
