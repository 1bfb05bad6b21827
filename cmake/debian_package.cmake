# SPDX-License-Identifier: GPL-3.0-or-later
# The files a Debian package carries besides the program: the manual page
# and the changelog compressed as Debian wants them (gzip -9n: no name, no
# time stamp, so the same sources give the same bytes), the licence in the
# machine-readable copyright format, lintian's notes on what is meant as it
# is, and a program without the sections that only the build needs. Included from the packaging section, after the
# program's install rule and before CPack.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(SARVELT_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(SARVELT_PACKAGE_FILES ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian.in
  ${SARVELT_PACKAGE_FILES}/changelog.Debian @ONLY)

find_program(SARVELT_GZIP gzip REQUIRED)
set(SARVELT_COMPRESSED)
foreach(source ${CMAKE_SOURCE_DIR}/sarvelt.1 ${SARVELT_PACKAGE_FILES}/changelog.Debian)
  get_filename_component(name ${source} NAME)
  set(copy ${SARVELT_PACKAGE_FILES}/gz/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${SARVELT_GZIP} -9nf ${copy}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND SARVELT_COMPRESSED ${copy}.gz)
endforeach()
add_custom_target(sarvelt_package_files ALL DEPENDS ${SARVELT_COMPRESSED})

install(FILES ${SARVELT_PACKAGE_FILES}/gz/sarvelt.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/sarvelt)
# The Debian package's own files: its changelog and lintian's overrides
# mean something only to dpkg and lintian, so `cmake --install` leaves them
# out (component "debian", not installed by default) and the package takes
# them in beside everything else.
install(FILES ${SARVELT_PACKAGE_FILES}/gz/changelog.Debian.gz DESTINATION share/doc/sarvelt
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION share/lintian/overrides RENAME sarvelt COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME};/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")

# A stripped install (cmake --install --strip, and CPack with
# CPACK_STRIP_FILES) also drops the compiler's notes, which nothing reads
# at run time.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/sarvelt\")
  endif()")
