#!/usr/bin/env bash
# The Windows stage of the test suite: cross-builds the plug-in and its
# Windows tests (the windows preset), then, in a throwaway Wine session,
# runs them with ctest (the validator on the Windows bundle among them);
# then opens the editor in the SDK's editorhost under Wine and Xvfb and
# drives it (tests/windows/editorhost_test.py); then builds the installer and the zip and, in a fresh Wine session,
# installs, checks and uninstalls. Needs what scripts/setup.sh installs and
# builds, and the Linux build (build/: its render tool draws the reference
# frame, its presets go into the installer).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}
start=$(date +%s)

# The Windows build needs an SDK copy mended by scripts/setup.sh; a shared,
# linked copy (or VST3_SDK_ROOT) is not mended. Outside CI the stage is then
# skipped with a word; in CI it fails.
sdk=${VST3_SDK_ROOT:-$here/.deps/vst3sdk}
if ! grep -qF 'CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:moduleinfotool>' \
  "$sdk/cmake/modules/SMTG_AddVST3Library.cmake" 2>/dev/null; then
  echo "windows: the VST 3 SDK in $sdk is not mended for the Windows build (scripts/setup.sh mends a copy of its own)"
  [ "${CI:-}" = true ] && exit 1
  echo "windows: stage skipped"
  exit 0
fi

cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" >/dev/null
# The bundle's moduleinfo.json is written by the SDK's Windows tool, so the
# build runs in the Wine session as well.
bash scripts/windows_session.sh bash -c "
  cmake --build build-windows -j$jobs &&
  ctest --test-dir build-windows -j$jobs --timeout 900 --output-on-failure"

# The editor in the SDK's editorhost, against the Linux build's headless
# frame of the same default state.
linux_frame="$here/build-windows/linux-headless-frame.png"
"$here/build/bin/Release/vesk-render" --quiet --editor "$linux_frame"
bash scripts/windows_session.sh python3 tests/windows/editorhost_test.py build-windows/bin/editorhost.exe \
  "build-windows/VST3/Release/Vesk Orvo.vst3" "$linux_frame" build-windows/editorhost-artefacts

presets="$here/build/presets/Vesk/Vesk Orvo"
if ! ls "$presets"/*.vstpreset >/dev/null 2>&1; then
  cmake --build build --target vesk_presets >/dev/null
fi
bash scripts/windows_package.sh build-windows "$presets"
installer=$(ls build-windows/Vesk-Orvo-*-Windows-x64-Setup.exe | head -n 1)
bash scripts/windows_session.sh bash scripts/windows_install_test.sh "$installer" build-windows/bin/validator.exe "$presets"

x86_64-w64-mingw32-objdump -p "build-windows/VST3/Release/Vesk Orvo.vst3/Contents/x86_64-win/Vesk Orvo.vst3" |
  awk '/DLL Name/ { printf "%s%s", sep, $3; sep=", " } END { print "" }' | sed 's/^/windows: the module imports /'
echo "windows: stage took $(($(date +%s) - start)) s"
