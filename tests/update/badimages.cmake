# SPDX-License-Identifier: MIT
# Two resource bundles whose firmware image is one byte short and one byte
# long, as binary .rcc files in the current binary folder, made by the
# target update_bad_images.
foreach(kind short long)
  if(kind STREQUAL "short")
    string(REPEAT "Z" 65535 bytes)
  else()
    string(REPEAT "Z" 65537 bytes)
  endif()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${kind}/QTR417_V1.1.5_1.bin "${bytes}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${kind}/image.qrc
    "<RCC><qresource prefix=\"/\"><file>QTR417_V1.1.5_1.bin</file></qresource></RCC>\n")
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${kind}.rcc
    COMMAND Qt5::rcc -binary ${CMAKE_CURRENT_BINARY_DIR}/${kind}/image.qrc -o ${CMAKE_CURRENT_BINARY_DIR}/${kind}.rcc
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${kind}/image.qrc ${CMAKE_CURRENT_BINARY_DIR}/${kind}/QTR417_V1.1.5_1.bin)
endforeach()
add_custom_target(update_bad_images DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/short.rcc ${CMAKE_CURRENT_BINARY_DIR}/long.rcc)
