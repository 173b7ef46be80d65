#!/usr/bin/env bash
# Builds the static libraries of the Windows x64 build (zlib, libpng, pixman,
# Cairo) with mingw-w64 from Debian's source packages into
# .deps/windows/prefix. Safe to run again: a prefix that is complete is kept.
# Needs the deb-src entry of scripts/setup.sh and the mingw-w64 packages.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${VESK_CACHE:-$here/.deps}
root="$cache/windows"
prefix="$root/prefix"
stamp="$prefix/.complete-2"
host=x86_64-w64-mingw32

if [ -f "$stamp" ]; then
  echo "setup: Windows libraries present in $prefix"
  exit 0
fi

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
work="$root/src"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"

fetch() { # fetch PACKAGE: unpacks its newest source into ./PACKAGE
  local dsc
  apt-get source -qq --download-only "$1" >/dev/null 2>&1 ||
    { echo "windows_deps: no source package $1 (the deb-src entry of scripts/setup.sh is missing?)" >&2; exit 1; }
  dsc=$(ls "$1"_*.dsc | sort -V | tail -n 1)
  dpkg-source --no-check -x "$dsc" "$1" >/dev/null
}

cflags="-O2 -U_FORTIFY_SOURCE"

# zlib: its sources compiled and archived directly.
fetch zlib
(
  cd zlib
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
    uncompr zutil; do
    $host-gcc $cflags -c "$c.c" -o "$c.o"
  done
  $host-ar rcs libz.a ./*.o
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp zlib.h zconf.h "$prefix/include/"
  cp libz.a "$prefix/lib/"
  ver=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' zlib.h)
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: zlib\nDescription: zlib\nVersion: %s\nLibs: -L${libdir} -lz\nCflags: -I${includedir}\n' \
    "$prefix" "$ver" >"$prefix/lib/pkgconfig/zlib.pc"
)

toolchain="$here/cmake/mingw-w64-x86_64.cmake"

# libpng: its own CMake build, static only.
fetch libpng1.6
cmake -S libpng1.6 -B libpng-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVESK_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_TOOLS=OFF -DPNG_FRAMEWORK=OFF -DZLIB_ROOT="$prefix" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DCMAKE_C_FLAGS="$cflags" >/dev/null
cmake --build libpng-build -j"$jobs" >/dev/null
cmake --install libpng-build >/dev/null

# Meson from the newer suite (Cairo's build needs 1.3 or later), run from
# its own tree.
fetch meson
meson=(python3 "$work/meson/meson.py")

cat >cross.ini <<EOF
[binaries]
c = '$host-gcc-posix'
cpp = '$host-g++-posix'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkg-config = 'pkg-config'

[built-in options]
c_args = ['-O2', '-U_FORTIFY_SOURCE']
pkg_config_path = '$prefix/lib/pkgconfig'

[properties]
pkg_config_libdir = '$prefix/lib/pkgconfig'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=""

fetch pixman
"${meson[@]}" setup pixman-build pixman --cross-file cross.ini --prefix "$prefix" --libdir lib \
  --buildtype release --default-library static -Dtests=disabled -Ddemos=disabled -Dgtk=disabled \
  -Dlibpng=disabled -Dopenmp=disabled -Dtimers=false >/dev/null
"${meson[@]}" compile -C pixman-build -j "$jobs" >/dev/null
"${meson[@]}" install -C pixman-build >/dev/null

# Cairo: image surfaces and the Win32 surface; no fonts (the editor draws no
# text), no X11, and no _FORTIFY_SOURCE (it would pull libssp into every link).
fetch cairo
sed -i "s/cflags += '-Wp,-D_FORTIFY_SOURCE=2'/cflags += []/" cairo/meson.build
"${meson[@]}" setup cairo-build cairo --cross-file cross.ini --prefix "$prefix" --libdir lib \
  --buildtype release --default-library static -Dtests=disabled -Dxlib=disabled -Dxcb=disabled \
  -Dfreetype=disabled -Dfontconfig=disabled -Ddwrite=disabled -Dquartz=disabled -Dglib=disabled \
  -Dspectre=disabled -Dlzo=disabled -Dsymbol-lookup=disabled -Dgtk_doc=false -Dpng=enabled \
  -Dzlib=enabled >/dev/null
"${meson[@]}" compile -C cairo-build -j "$jobs" >/dev/null
"${meson[@]}" install -C cairo-build >/dev/null
# A static Cairo must be told so, or its functions are declared dllimport.
sed -i 's/^Cflags: .*/& -DCAIRO_WIN32_STATIC_BUILD/' "$prefix/lib/pkgconfig/cairo.pc"

cd "$root"
rm -rf "$work"
touch "$stamp"
echo "setup: Windows libraries built in $prefix"
