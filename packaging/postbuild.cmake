# SPDX-License-Identifier: MIT
# Run by CPack once it has built the packages: finishes them the way
# debhelper would, where CPack stops short.
#  - The program keeps the .comment section (compiler versions) after
#    CPack's stripping; dh_strip removes it, as we do.
#  - In the debug-symbol package, md5sums names its file by CPack's absolute
#    staging path, which dpkg and lintian cannot find in the package; and the
#    .debug file is executable, where Debian ships it 0644.
#  - usr/share/doc/vorlane-dbgsym points to vorlane's folder, as debhelper
#    makes it, so the copyright and changelog are those of the package it
#    depends on exactly.
# md5sums is then written anew for both.
#
# Two builds of one commit give the same bytes: every file and folder
# carries the time SOURCE_DATE_EPOCH names (taken from the last commit when
# the caller sets none), root as owner, modes by the executable bit alone,
# and dpkg-deb puts the members in name order with that time in the ar
# header. xz runs on one thread, as its output differs between one thread
# and several.
find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(OBJCOPY objcopy REQUIRED)

if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND ${GIT} -C ${CPACK_VORLANE_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    execute_process(COMMAND dpkg-parsechangelog -l ${CPACK_VORLANE_SOURCE_DIR}/packaging/changelog -STimestamp
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/finish-tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)

  if(package MATCHES "/([a-z0-9.+-]+)-dbgsym_[^/]*\\.ddeb$")
    set(main ${CMAKE_MATCH_1})
    file(GLOB_RECURSE debugFiles LIST_DIRECTORIES false ${tree}/usr/lib/debug/*.debug)
    foreach(debugFile IN LISTS debugFiles)
      file(CHMOD ${debugFile} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${main} ${tree}/usr/share/doc/${main}-dbgsym SYMBOLIC)
  else()
    file(GLOB programs LIST_DIRECTORIES false ${tree}/usr/bin/*)
    foreach(program IN LISTS programs)
      execute_process(COMMAND ${OBJCOPY} --remove-section=.comment --remove-section=.note ${program}
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/*)
  list(FILTER files EXCLUDE REGEX "^DEBIAN/")
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK ${tree}/${file})
      file(MD5 ${tree}/${file} sum)
      string(APPEND sums "${sum}  ${file}\n")
    endif()
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")

  execute_process(COMMAND chmod -R u+rwX,go=rX ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find ${tree} -exec touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zxz --threads-max=1 --build ${tree} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
