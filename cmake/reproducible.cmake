# SPDX-License-Identifier: MIT
# Two builds of one commit give the same bytes wherever the tree lies: the
# compiler writes paths below the source folder as ./..., in the debug
# information and in __FILE__ alike, so the build id, a hash of the linked
# program, no longer follows the folder. A build folder outside the tree is
# named as if it were build/ inside it.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" NORMALIZE VORLANE_BUILD_IN_TREE)
if(NOT VORLANE_BUILD_IN_TREE)
  add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=./build)
endif()
