# SPDX-License-Identifier: GPL-3.0-or-later
# The program's layers, one static library per folder of src/, each linked
# to exactly the layers it may use. A layer's headers include the layers
# below it, so the links are PUBLIC.
#
#   platform  the host services (disk, timer tick, console, files, staging
#             area, the end of the program) and pure helpers (byte order,
#             text format, number reader, screen model)
#   core      the program's records, error codes and fixed names
#   disk      the sector reader, the partition chain and its listing
#   recovery  the log records, the image stager, the extraction
#   scan      the range dialogue, the progress screen, the extent finder,
#             the scan loop
#   control   the run sequence, the command line, the fatal report
#   testing   in-memory services for tests and fuzzers (never the program)

set(SARVELT_LAYERS platform core disk recovery scan control testing)
set(SARVELT_LAYER_USES_platform "")
set(SARVELT_LAYER_USES_core platform)
set(SARVELT_LAYER_USES_disk core platform)
set(SARVELT_LAYER_USES_recovery disk core platform)
set(SARVELT_LAYER_USES_scan recovery disk core platform)
set(SARVELT_LAYER_USES_control scan recovery disk core platform)
set(SARVELT_LAYER_USES_testing platform)

# sarvelt_add_layers(SUFFIX OPTIONS): the libraries sarvelt_<layer><SUFFIX>,
# compiled with OPTIONS (a list) on top of the project's.
#
# The host services of platform/: the POSIX files below on Linux, the
# *_windows.cpp files beside them on Windows; every other file is the same on
# both hosts.
set(SARVELT_POSIX_SOURCES disk_facts disk_service files input_wait open_disks program_end
  staging_area terminal_console)

function(sarvelt_add_layers suffix options)
  list(JOIN SARVELT_POSIX_SOURCES "|" posix_names)
  foreach(layer IN LISTS SARVELT_LAYERS)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp)
    if(WIN32)
      list(FILTER sources EXCLUDE REGEX "/src/platform/(${posix_names})\\.cpp$")
    else()
      list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
    endif()
    set(target sarvelt_${layer}${suffix})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${SARVELT_GENERATED_INCLUDE})
    if(options)
      target_compile_options(${target} PUBLIC ${options})
    endif()
    foreach(used IN LISTS SARVELT_LAYER_USES_${layer})
      target_link_libraries(${target} PUBLIC sarvelt_${used}${suffix})
    endforeach()
  endforeach()
  target_link_libraries(sarvelt_platform${suffix} PUBLIC Threads::Threads)
endfunction()
