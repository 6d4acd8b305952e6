# SPDX-License-Identifier: MIT
# Instrumented builds. Included before any target exists, so the flags set
# here reach the product, the tests and the tools alike.
#
#   VORLANE_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer on
#                     everything; any report ends the process with an error.
#   VORLANE_FUZZ      libFuzzer targets in fuzz/ (clang only). The product
#                     libraries get coverage hooks (fuzzer-no-link) and both
#                     sanitizers; fuzz targets link libFuzzer's main.

option(VORLANE_SANITIZE "Build product and tests with ASan and UBSan" OFF)
option(VORLANE_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(VORLANE_SANITIZE AND VORLANE_FUZZ)
  message(FATAL_ERROR "VORLANE_SANITIZE and VORLANE_FUZZ want separate build trees")
endif()

if(VORLANE_SANITIZE)
  set(VORLANE_SANITIZER_FLAGS
      -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${VORLANE_SANITIZER_FLAGS})
  add_link_options(${VORLANE_SANITIZER_FLAGS})

  # Runtime defaults compiled into every executable, so a test behaves the
  # same under ctest, by hand, or when one test starts the program itself.
  set(VORLANE_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/sanitize/lsan.supp)
  add_library(vorlane_sanitizer_defaults INTERFACE)
  target_sources(vorlane_sanitizer_defaults INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/sanitize/defaults.cpp>)
  target_compile_definitions(vorlane_sanitizer_defaults INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:VORLANE_LSAN_SUPPRESSIONS="${VORLANE_LSAN_SUPPRESSIONS}">)
  link_libraries(vorlane_sanitizer_defaults)
endif()

if(VORLANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VORLANE_FUZZ needs clang (libFuzzer): configure with "
                        "-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Read by fuzz/CMakeLists.txt for the targets themselves.
  set(VORLANE_FUZZER_FLAGS -fsanitize=fuzzer,address,undefined)
endif()
