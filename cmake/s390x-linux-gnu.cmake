# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for Linux on IBM Z (s390x), a big-endian machine, with
# Debian's g++-s390x-linux-gnu; the programs and the tests run under
# qemu-s390x (qemu-user). Every on-disk field the program reads or writes
# goes through the byte-order helpers, and this build's tests show that a
# big-endian host gets the same bytes.
#
#   cmake -S . -B build/s390x -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
