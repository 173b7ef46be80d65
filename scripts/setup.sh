#!/usr/bin/env bash
# Installs every Debian package the build and the tests need and fetches the
# VST 3 SDK source. Safe to run again: it only does what is missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sdk_suite=${VST3_SDK_SUITE:-trixie}
sdk_version=${VST3_SDK_VERSION:-3.7.10}
cache=${VESK_CACHE:-$here/.deps}

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates dpkg-dev
  libcairo2-dev libpng-dev libx11-dev libx11-xcb-dev libxcb1-dev libxcb-util-dev
  libxcb-cursor-dev libxcb-keysyms1-dev libxcb-xkb-dev libxcb-xinput-dev libxkbcommon-dev
  libxkbcommon-x11-dev libxi-dev libxrandr-dev libfreetype-dev libfontconfig1-dev
  libgtkmm-3.0-dev libsqlite3-dev libsndfile1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-dejavu-extra
  xvfb xdotool x11-utils x11-apps imagemagick
  clang-14 libclang-rt-14-dev clang-format
  lintian fakeroot gzip man-db ardour
  lv2-dev liblilv-dev lilv-utils sordi jalv jackd2
)
# The Windows build: the cross compiler, Wine to run its programs, NSIS for
# its installer (VESK_WINDOWS=0 leaves them out).
if [ "${VESK_WINDOWS:-1}" != 0 ]; then
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine nsis zip unzip python3)
fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -n "${VST3_SDK_ROOT:-}" ]; then
  [ -f "$VST3_SDK_ROOT/pluginterfaces/base/funknown.h" ] || { echo "setup: VST3_SDK_ROOT=$VST3_SDK_ROOT is not a VST 3 SDK" >&2; exit 1; }
  echo "setup: using VST3_SDK_ROOT=$VST3_SDK_ROOT (not mended for the Windows build)"
  exit 0
fi

sdk="$cache/vst3sdk"

# After the SDK is there: its mends for the Windows build (never in a linked,
# shared copy) and the Windows build's static libraries.
windows_parts() {
  [ "${VESK_WINDOWS:-1}" != 0 ] || return 0
  if [ -L "$sdk" ]; then
    echo "setup: $sdk is a link to a shared SDK copy: not mended, the Windows build needs a copy of its own"
    return 0
  fi
  bash "$here/scripts/patch_vst3sdk.sh" "$sdk"
  VESK_CACHE="$cache" bash "$here/scripts/windows_deps.sh"
}

if [ -f "$sdk/pluginterfaces/base/funknown.h" ] && [ -e "$sdk/public.sdk/source/main/pluginfactory.h" ]; then
  echo "setup: VST 3 SDK present in $sdk"
  windows_parts
  exit 0
fi

# The SDK source comes from Debian's source package of the newer suite. The
# entry reuses the mirror this machine already uses for its own packages.
list=/etc/apt/sources.list.d/vesk-vst3sdk-src.sources
if [ ! -f "$list" ]; then
  mirror=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    mirror=$(awk '/^URIs:/{u=$2} /^Suites:/{ for(i=2;i<=NF;i++) if ($i ~ /^[a-z]+$/) { print u; exit } }' "$f")
    [ -n "$mirror" ] && break
  done
  if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(awk '$1=="deb" && $0 !~ /security/ { for(i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  [ -n "$mirror" ] || { echo "setup: no Debian mirror found in the apt configuration" >&2; exit 1; }
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" "$sdk_suite" | as_root tee "$list" >/dev/null
  updated=0
fi
[ "$updated" -eq 1 ] || as_root apt-get update -qq

work="$cache/src"
rm -rf "$work"; mkdir -p "$work"
( cd "$work" && apt-get source -qq --download-only "vst3sdk=$sdk_version"* >/dev/null 2>&1 || apt-get source -qq --download-only vst3sdk )
dsc=$(ls "$work"/vst3sdk_*.dsc | head -n 1)
rm -rf "$sdk"
dpkg-source --no-check -x "$dsc" "$sdk" >/dev/null
[ -e "$sdk/public.sdk" ] || ln -s public-sdk "$sdk/public.sdk"
rm -rf "$work"
echo "setup: VST 3 SDK unpacked in $sdk"
windows_parts
