# SPDX-License-Identifier: GPL-3.0-or-later
# THIRD-PARTY.txt of the Windows release: the licence of every library that
# the link of sarvelt.exe took in, found from the link map, not guessed. Each
# archive the map names (libstdc++, libgcc, winpthreads, the C runtime's
# import libraries) is looked up in the Debian package that holds it
# (dpkg -S), and that package's copyright file is copied in whole.
#   cmake -DMAP=<sarvelt.map> -DOUT=<THIRD-PARTY.txt> -P cmake/third_party.cmake
cmake_minimum_required(VERSION 3.20)

file(STRINGS ${MAP} lines REGEX "^[^ \t(]+\\.a\\(")
set(archives "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([^ \t(]+\\.a)\\(" archive "${line}")
  set(archive ${CMAKE_MATCH_1})
  get_filename_component(archive ${archive} REALPATH)
  list(APPEND archives ${archive})
endforeach()
list(REMOVE_DUPLICATES archives)
list(SORT archives)

# Archives of this project's own build (its layers) are not third-party.
set(packages "")
foreach(archive IN LISTS archives)
  if(archive MATCHES "/libsarvelt_")
    continue()
  endif()
  execute_process(COMMAND dpkg -S ${archive} OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(package "unknown")
  if(NOT failed AND owner MATCHES "^([^:]+):")
    set(package ${CMAKE_MATCH_1})
  endif()
  get_filename_component(name ${archive} NAME)
  list(APPEND packages ${package})
  set(archives_of_${package} "${archives_of_${package}} ${name}")
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

set(text "Libraries linked into sarvelt.exe, and their licences\n")
string(APPEND text "======================================================\n\n")
string(APPEND text "sarvelt.exe is linked statically: the libraries below are part of it. Each\n")
string(APPEND text "section names the archives the link took in and the package of the build\n")
string(APPEND text "system that holds them, followed by that package's copyright and licence\n")
string(APPEND text "text as it stands.\n")
foreach(package IN LISTS packages)
  string(APPEND text "\n\n------------------------------------------------------------------------\n")
  string(APPEND text "Package: ${package}\nArchives:${archives_of_${package}}\n")
  string(APPEND text "------------------------------------------------------------------------\n\n")
  set(copyright /usr/share/doc/${package}/copyright)
  if(EXISTS ${copyright})
    file(READ ${copyright} licence)
    string(APPEND text "${licence}")
  else()
    string(APPEND text "(no copyright file was found for this package on the build machine)\n")
  endif()
endforeach()
file(WRITE ${OUT} "${text}")
