# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source of src/<layer>/ includes a header of a layer it may not
# use (cmake/layers.cmake lists what each layer uses).
#   cmake -DSARVELT_SOURCE_DIR=<top> -P cmake/check_layers.cmake
cmake_minimum_required(VERSION 3.20)
include(${SARVELT_SOURCE_DIR}/cmake/layers.cmake)

set(faults "")
foreach(layer IN LISTS SARVELT_LAYERS)
  file(GLOB files ${SARVELT_SOURCE_DIR}/src/${layer}/*.h ${SARVELT_SOURCE_DIR}/src/${layer}/*.cpp)
  set(allowed ${layer} ${SARVELT_LAYER_USES_${layer}})
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "\"([^\"/]+)/" folder "${line}")
      if(NOT folder)
        continue()
      endif()
      set(folder ${CMAKE_MATCH_1})
      if(NOT folder IN_LIST SARVELT_LAYERS)
        list(APPEND faults "${file}: ${line} (no such layer)")
      elseif(NOT folder IN_LIST allowed)
        list(APPEND faults "${file}: ${line} (${layer} may use only: ${allowed})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Includes against the layers:\n${text}")
endif()
list(LENGTH SARVELT_LAYERS count)
message(STATUS "Includes run one way in all ${count} layers")
