# SPDX-License-Identifier: GPL-3.0-or-later
# The program's layers, one static library per folder of src/, each linked
# to exactly the layers it may use. A layer's headers include the layers
# below it, so the links are PUBLIC.
#
#   platform  the host services, a folder each (below): text (byte order,
#             character classes, formats, the number reader), program (the
#             end of the program, signals, the timer tick), console, disk,
#             files, staging
#   core      the program's records, error codes and fixed names
#   picture   the JPEG header reader, the scan decoder (MCU by MCU, its state
#             a value to snapshot), the colour rows of a decoded photo
#   disk      the sector reader, the partition chain and its listing
#   recovery  the log records, the image stager, the extraction
#   scan      the range dialogue, the progress screen, the extent finder,
#             the scan loop
#   reassembly  photos in pieces put back together after the extraction:
#             the cluster grid, the joins' log
#   control   the run sequence, the command line, the fatal report
#   testing   in-memory services for tests and fuzzers (never the program)

set(SARVELT_LAYERS platform core picture disk recovery scan reassembly control testing)
set(SARVELT_LAYER_USES_platform "")
set(SARVELT_LAYER_USES_core platform)
set(SARVELT_LAYER_USES_picture platform)
set(SARVELT_LAYER_USES_disk core platform)
set(SARVELT_LAYER_USES_recovery disk core platform)
set(SARVELT_LAYER_USES_scan recovery disk core platform)
set(SARVELT_LAYER_USES_reassembly picture recovery disk core platform)
set(SARVELT_LAYER_USES_control scan reassembly recovery disk core platform)
set(SARVELT_LAYER_USES_testing platform)

# sarvelt_add_layers(SUFFIX OPTIONS): the libraries sarvelt_<layer><SUFFIX>,
# compiled with OPTIONS (a list) on top of the project's.
#
# platform/ holds a folder a service, each with its interface headers at its
# top and its host implementations beneath, in posix/ and windows/: the build
# takes the posix/ files on Linux, the windows/ files on Windows, and every
# other file on both. The services use each other one way too, text and
# program at the bottom (platform.h, at the top of platform/, names the four
# services the stages are handed):
#
#   staging  ->  files  ->  disk  ->  program
#   console  ->  text, program
set(SARVELT_SERVICES text program console disk files staging)
set(SARVELT_SERVICE_USES_text "")
set(SARVELT_SERVICE_USES_program "")
set(SARVELT_SERVICE_USES_console text program)
set(SARVELT_SERVICE_USES_disk program)
set(SARVELT_SERVICE_USES_files disk program)
set(SARVELT_SERVICE_USES_staging files disk program text)

function(sarvelt_add_layers suffix options)
  foreach(layer IN LISTS SARVELT_LAYERS)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp)
    if(WIN32)
      list(FILTER sources EXCLUDE REGEX "/src/([a-z]+/)+posix/")
    else()
      list(FILTER sources EXCLUDE REGEX "/src/([a-z]+/)+windows/")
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
