# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening Debian builds its packages with: checked buffer functions
# (_FORTIFY_SOURCE, which needs -O2 or more), stack protector, relocations
# read-only after start (relro, with now: no lazy binding) and a
# position-independent executable. The sanitizer and fuzz builds do without
# _FORTIFY_SOURCE: it hides the calls their checks intercept.
# Only for a Linux target: relro and now are ELF linker options.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
if(NOT SARVELT_SANITIZE AND NOT SARVELT_FUZZ)
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
