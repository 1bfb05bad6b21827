# SPDX-License-Identifier: GPL-3.0-or-later
# The shared part of the cross builds for Linux on another processor with
# Debian's cross compilers (g++-<processor>-linux-gnu), included by the
# toolchain files that name the processor (aarch64-linux-gnu.cmake,
# s390x-linux-gnu.cmake). The target's C library and headers are Debian's
# cross packages in /usr/<processor>-linux-gnu; GoogleTest is built from
# Debian's source package with the cross compiler. ctest runs every
# program under qemu-user (qemu-<processor>, package qemu-user), its
# dynamic loader and libraries found under that same folder (-L).
set(CMAKE_SYSTEM_NAME Linux)
set(sarvelt_cross_triplet ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(sarvelt_cross_root /usr/${sarvelt_cross_triplet})

set(CMAKE_C_COMPILER ${sarvelt_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${sarvelt_cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH ${sarvelt_cross_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the target's programs under the emulator; the end-to-end tests
# start the program through it too.
find_program(SARVELT_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
if(SARVELT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SARVELT_QEMU} -L ${sarvelt_cross_root})
endif()
