# SPDX-License-Identifier: GPL-3.0-or-later
# GoogleTest for a cross build's target (Windows, Linux on another
# processor): built from the sources of Debian's googletest package with
# the build's own compiler, as GTest::gtest and GTest::gtest_main. The
# native build takes the host's libgtest-dev instead.
set(SARVELT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${SARVELT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
