#!/usr/bin/env bash
# Mends the VST 3 SDK source for the Windows cross build with mingw-w64. Each
# mend touches only code the Linux build does not compile or leaves the same
# there, and is applied once (a second run changes nothing).
#   bash scripts/patch_vst3sdk.sh SDK_ROOT
set -euo pipefail
sdk=${1:?usage: patch_vst3sdk.sh SDK_ROOT}
[ -f "$sdk/pluginterfaces/base/funknown.h" ] || { echo "patch_vst3sdk: $sdk is not a VST 3 SDK" >&2; exit 1; }
changed=0

# mend FILE MARKER SED: applies SED to FILE unless MARKER is in it already.
mend() {
  local file="$sdk/$1"
  [ -f "$file" ] || { echo "patch_vst3sdk: $1 missing" >&2; exit 1; }
  grep -qF -- "$2" "$file" && return 0
  [ -w "$file" ] || { echo "patch_vst3sdk: $1 is read-only; give the build its own SDK copy" >&2; exit 1; }
  sed -i "$3" "$file"
  grep -qF -- "$2" "$file" || { echo "patch_vst3sdk: mending $1 failed" >&2; exit 1; }
  changed=1
}

# The Windows header is <windows.h> in mingw-w64 (file names are case
# sensitive on the build machine).
mend public.sdk/source/vst/utility/systemtime.cpp '#include <windows.h>' 's/#include <Windows.h>/#include <windows.h>/'

# The Windows C library has no aligned_alloc; mingw-w64 has MSVC's
# _aligned_malloc and _aligned_free.
mend public.sdk/source/vst/utility/alignedalloc.h 'defined(__MINGW32__)' \
  's/^#ifdef _MSC_VER$/#if defined(_MSC_VER) || defined(__MINGW32__)/; s/^#elif defined(_MSC_VER)$/#elif defined(_MSC_VER) || defined(__MINGW32__)/; s/^#if defined(_MSC_VER)$/#if defined(_MSC_VER) || defined(__MINGW32__)/'

# The bundle's moduleinfo.json is written by running the module's own
# platform's moduleinfotool: through the emulator (Wine) when cross-compiling;
# the variable is empty in a native build.
mend cmake/modules/SMTG_AddVST3Library.cmake '${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:moduleinfotool>' \
  's/\$<TARGET_FILE:moduleinfotool> -create/${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:moduleinfotool> -create/'

# The bundle's folder icon is marked with `attrib`, a Windows command: only a
# build on Windows does it (the installer marks the installed copy).
mend cmake/modules/SMTG_AddSMTGLibrary.cmake 'EXISTS ${SMTG_PACKAGE_ICON_PATH} AND CMAKE_HOST_WIN32' \
  's/if(EXISTS ${SMTG_PACKAGE_ICON_PATH})/if(EXISTS ${SMTG_PACKAGE_ICON_PATH} AND CMAKE_HOST_WIN32)/'

[ "$changed" -eq 1 ] && echo "setup: VST 3 SDK mended for the Windows build" || true
