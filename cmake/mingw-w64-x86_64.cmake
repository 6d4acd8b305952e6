# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVORLANE_WINDOWS_PREFIXES="QT_PREFIX;DEPS_PREFIX" ...
#
# VORLANE_WINDOWS_PREFIXES are the prefixes tools/windows/build-deps.sh
# prints: Qt and hidapi/libusb built for Windows. Libraries, headers,
# CMake packages and pkg-config files come from them and the mingw
# sysroot only; programs (moc, uic, rcc) are the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

# try_compile projects read this file again: pass the prefixes on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORLANE_WINDOWS_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${VORLANE_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the Windows libraries only, never the build machine's.
set(_pc "")
foreach(_prefix IN LISTS VORLANE_WINDOWS_PREFIXES)
  list(APPEND _pc ${_prefix}/lib/pkgconfig)
endforeach()
list(JOIN _pc ":" _pc)
set(ENV{PKG_CONFIG_LIBDIR} "${_pc}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
