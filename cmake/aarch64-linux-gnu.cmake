# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for Linux on 64-bit Arm (arm64) with Debian's
# g++-aarch64-linux-gnu; the programs and the tests run under qemu-aarch64
# (qemu-user).
#
#   cmake -S . -B build/arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
