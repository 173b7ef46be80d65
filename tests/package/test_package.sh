#!/usr/bin/env bash
# The Debian package: cpack builds vesk-orvo_VERSION_amd64.deb; its file list
# is the bundle, the tool with its man page, the factory presets and the
# documentation files (the user's guide with its pictures), nothing else; no build folder is named inside it; its
# dependencies come from the binaries; lintian finds no error; installing it
# into a throwaway root gives a tool that finds its own bundle and presets,
# and removing it leaves no file behind.
#
# Arguments: BUILD_DIR SOURCE_DIR VERSION PRESET_TOOL [LV2_BUNDLE]
set -euo pipefail
build=$1 source=$2 version=$3 presets_tool=$4 lv2_bundle=${5:-}
deb_name="vesk-orvo_${version}_amd64.deb"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vesk-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

step "cpack builds $deb_name"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb="$tmp/out/$deb_name"
[ -f "$deb" ] || { ls "$tmp/out" >&2; fail "no $deb_name"; }

step "control fields"
control=$(dpkg-deb -f "$deb")
echo "$control" | grep -qx "Package: vesk-orvo" || fail "package name"
echo "$control" | grep -qx "Version: $version" || fail "version"
echo "$control" | grep -qx "Architecture: amd64" || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libcairo2 libsndfile1; do
  echo "$depends" | grep -q "\b$lib\b" || fail "Depends lacks $lib (computed from the binaries): $depends"
done

step "file list"
bundle_src="$build/VST3/Release/Vesk Orvo.vst3"
[ -d "$bundle_src" ] || bundle_src=$(find "$build/VST3" -maxdepth 2 -name "Vesk Orvo.vst3" -type d | head -n 1)
{
  (cd "$bundle_src" && find . -type f | sed "s|^\.|./usr/lib/vst3/Vesk Orvo.vst3|")
  if [ -n "$lv2_bundle" ]; then
    [ -d "$lv2_bundle" ] || fail "no LV2 bundle at $lv2_bundle"
    n=$(basename "$lv2_bundle")
    (cd "$lv2_bundle" && find . -type f | sed "s|^\.|./usr/lib/lv2/$n|")
  fi
  "$presets_tool" --table | sed -n 's|^\([^ ].*\):  *".*|./usr/share/vst3/presets/Vesk/Vesk Orvo/\1.vstpreset|p'
  echo ./usr/bin/vesk-render
  echo ./usr/share/man/man1/vesk-render.1.gz
  echo ./usr/share/doc/vesk-orvo/copyright
  echo ./usr/share/doc/vesk-orvo/changelog.gz
  echo ./usr/share/doc/vesk-orvo/guide.md
  (cd "$source/docs" && find pictures -type f -name '*.png' | sed 's|^|./usr/share/doc/vesk-orvo/|')
} | LC_ALL=C sort >"$tmp/expected"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort >"$tmp/actual"
diff -u "$tmp/expected" "$tmp/actual" || fail "the package's files differ from the expected list"
[ "$(grep -c '\.vstpreset$' "$tmp/actual")" -ge 1 ] || fail "no presets in the package"

step "no build paths inside"
mkdir "$tmp/x"
dpkg-deb -x "$deb" "$tmp/x"
for dir in "$build" "$source" "$(cd "$build" && pwd -P)" "$(cd "$source" && pwd -P)"; do
  if grep -rlF -- "$dir" "$tmp/x" >"$tmp/hits"; then cat "$tmp/hits" >&2; fail "'$dir' is named inside the package"; fi
done
while IFS= read -r -d '' elf; do
  if readelf -d "$elf" 2>/dev/null | grep -qE 'RPATH|RUNPATH'; then fail "$elf has an RPATH/RUNPATH"; fi
done < <(find "$tmp/x" -type f \( -name '*.so' -o -path '*/bin/*' \) -print0)

step "the guide's pictures are installed beside it"
doc="$tmp/x/usr/share/doc/vesk-orvo"
links=$(grep -o '](pictures/[^)]*)' "$doc/guide.md" | sed 's/^](//; s/)$//' | sort -u)
[ -n "$links" ] || fail "the installed guide shows no pictures"
for link in $links; do
  [ -f "$doc/$link" ] || fail "the installed guide shows $link, which is not installed"
done

step "lintian"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"
lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log" >&2; fail "lintian reports errors"; }
grep -E '^E:' "$tmp/lintian.log" && fail "lintian reports errors"
grep -E '^[EW]:' "$tmp/lintian.log" || true

step "install into a throwaway root"
root="$tmp/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null || fail "not root and no fakeroot (scripts/setup.sh installs it)"
  as_root=(fakeroot)
fi
dpkg_root() { "${as_root[@]}" dpkg --root="$root" --log=/dev/null --force-depends --force-not-root "$@"; }
dpkg_root -i "$deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg -i failed"; }
[ -x "$root/usr/bin/vesk-render" ] || fail "vesk-render not installed"
[ -f "$root/usr/lib/vst3/Vesk Orvo.vst3/Contents/x86_64-linux/Vesk Orvo.so" ] || fail "bundle not installed"

step "the installed tool finds the installed bundle and presets"
mkdir -p "$tmp/home"
listing=$(HOME="$tmp/home" "$root/usr/bin/vesk-render" --list-presets)
echo "$listing" | head -n 1
echo "$listing" | grep -q "refused" && fail "an installed preset is refused: $listing"
expected_count=$(grep -c '\.vstpreset$' "$tmp/expected")
echo "$listing" | head -n 1 | grep -q ": $expected_count presets" || fail "the installed tool lists: $listing"
echo "$listing" | grep -qF "$root/usr/share/vst3/presets/Vesk/Vesk Orvo" || fail "presets not read from the installed folder"

step "remove leaves nothing behind"
dpkg_root --purge vesk-orvo >>"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg' \
  -not -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "left behind after removal: $left"
echo "package test passed: $deb_name"
