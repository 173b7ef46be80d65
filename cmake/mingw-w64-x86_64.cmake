# Cross-compiles for Windows x64 with Debian's mingw-w64 (posix threads).
# The static libraries it links (Cairo, pixman, libpng, zlib) are built by
# scripts/windows_deps.sh into .deps/windows/prefix; programs run under Wine
# through scripts/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VESK_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VESK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VESK_MINGW}-windres)
set(CMAKE_AR ${VESK_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VESK_MINGW}-ranlib CACHE FILEPATH "")

if(NOT VESK_WINDOWS_PREFIX)
  get_filename_component(VESK_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../.deps/windows/prefix" ABSOLUTE)
endif()
set(VESK_WINDOWS_PREFIX "${VESK_WINDOWS_PREFIX}" CACHE PATH "Static Windows libraries")

set(CMAKE_FIND_ROOT_PATH /usr/${VESK_MINGW} "${VESK_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the cross prefix only, never the build machine's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${VESK_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The C and C++ runtimes are linked in, so that the module imports system
# DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

get_filename_component(VESK_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VESK_WINE_RUN}")

# Static libraries: pkg-config gives their own dependencies too.
set(PKG_CONFIG_ARGN --static)
