# SPDX-License-Identifier: MIT
# Release builds get the flags Debian's dpkg-buildflags gives with
# hardening=+all: stack protector, fortified libc calls, PIE, full RELRO and
# immediate binding. Instrumented builds go without them: the sanitizers do
# their own checking and do not see inside glibc's fortified variants.
#
# _FORTIFY_SOURCE only works with optimisation, so debug builds (-O0) get
# none of the compile flags; they would warn on every file otherwise. Level
# 3 (GCC 12, glibc 2.34 and later; older ones treat it as 2) also checks
# copies whose bounds are only known at run time, such as a caller's buffer
# of a stated length.

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(VORLANE_SANITIZE OR VORLANE_FUZZ)
  return()
endif()

# Windows: the linker already marks the program for ASLR and DEP; the stack
# protector and fortified calls would need libssp, one more DLL to ship.
if(WIN32)
  return()
endif()

set(VORLANE_RELEASE_CONFIG "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

set(VORLANE_HARDENING_COMPILE_FLAGS
    -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -fstack-protector-strong -Wformat -Werror=format-security)
# Not every compiler and architecture has these two.
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "VORLANE_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    list(APPEND VORLANE_HARDENING_COMPILE_FLAGS ${flag})
  endif()
endforeach()

add_compile_options("$<${VORLANE_RELEASE_CONFIG}:${VORLANE_HARDENING_COMPILE_FLAGS}>")
add_link_options("$<${VORLANE_RELEASE_CONFIG}:LINKER:-z,relro,-z,now>")

# Position-independent executables (Qt wants -fPIC anyway).
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
