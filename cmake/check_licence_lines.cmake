# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file, build file or script of the tree does not carry
# the licence line in its first lines.
#   cmake -DSARVELT_SOURCE_DIR=<top> -P cmake/check_licence_lines.cmake
cmake_minimum_required(VERSION 3.20)

file(GLOB_RECURSE files
  ${SARVELT_SOURCE_DIR}/src/*.h ${SARVELT_SOURCE_DIR}/src/*.cpp
  ${SARVELT_SOURCE_DIR}/tests/*.h ${SARVELT_SOURCE_DIR}/tests/*.cpp ${SARVELT_SOURCE_DIR}/tests/*.c
  ${SARVELT_SOURCE_DIR}/fuzz/*.h ${SARVELT_SOURCE_DIR}/fuzz/*.cpp ${SARVELT_SOURCE_DIR}/bench/*.cpp
  ${SARVELT_SOURCE_DIR}/cmake/*)
list(APPEND files
  ${SARVELT_SOURCE_DIR}/CMakeLists.txt
  ${SARVELT_SOURCE_DIR}/sarvelt.1
  ${SARVELT_SOURCE_DIR}/bench/run
  ${SARVELT_SOURCE_DIR}/bench/bad-media
  ${SARVELT_SOURCE_DIR}/.ci/run)
file(GLOB scripts ${SARVELT_SOURCE_DIR}/scripts/*)
list(APPEND files ${scripts})

set(missing "")
foreach(file IN LISTS files)
  file(STRINGS ${file} head LIMIT_COUNT 3)
  if(NOT head MATCHES "SPDX-License-Identifier: GPL-3.0-or-later")
    list(APPEND missing ${file})
  endif()
endforeach()

if(missing)
  list(JOIN missing "\n" text)
  message(FATAL_ERROR "No licence line (SPDX-License-Identifier: GPL-3.0-or-later) in:\n${text}")
endif()
