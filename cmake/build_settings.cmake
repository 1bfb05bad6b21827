# SPDX-License-Identifier: GPL-3.0-or-later
# Values a builder or packager chooses when configuring, written into
# build_settings.h in the build directory (include it as
# "build_settings.h").
#
# The two contact values stand in the report of an error code without a
# message of its own ("please tel ... or QQ ... !"): a user's "no" answer or
# Esc (code 0x8007) and a log that cannot be opened (0x8006). A packager who
# offers support sets them to a telephone number and a messenger account;
# the defaults are zeros that reach no one.
set(SARVELT_SUPPORT_TELEPHONE "0000000000" CACHE STRING
  "Support telephone number shown in the fallback error report (digits)")
set(SARVELT_SUPPORT_MESSENGER "00000000" CACHE STRING
  "Support messenger account shown in the fallback error report (digits)")
foreach(setting SARVELT_SUPPORT_TELEPHONE SARVELT_SUPPORT_MESSENGER)
  if(NOT ${setting} MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${setting} must be a string of digits, not '${${setting}}'")
  endif()
endforeach()

# Who answers for the Debian package, and the project's home page, as the
# package's control fields (Maintainer, Homepage) and the changelog's
# trailer carry them. A packager sets them to a person or team and a page
# that exist; the defaults say plainly that no one was named: an address in
# the .invalid domain, which no mail reaches, and no Homepage field at all.
set(SARVELT_PACKAGE_MAINTAINER "Sarvelt package maintainer unset <maintainer-unset@sarvelt.invalid>"
  CACHE STRING "Maintainer of the Debian package: Full Name <address>")
set(SARVELT_HOMEPAGE "" CACHE STRING
  "Home page of the project for the Debian package's Homepage field (https://...); empty: none")
if(NOT SARVELT_PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "SARVELT_PACKAGE_MAINTAINER must read 'Full Name <user@host.domain>', "
    "not '${SARVELT_PACKAGE_MAINTAINER}'")
endif()
if(NOT SARVELT_HOMEPAGE STREQUAL "" AND NOT SARVELT_HOMEPAGE MATCHES "^https?://[^ ]+$")
  message(FATAL_ERROR "SARVELT_HOMEPAGE must be empty or an http(s) address, not '${SARVELT_HOMEPAGE}'")
endif()

set(SARVELT_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
  ${SARVELT_GENERATED_INCLUDE}/build_settings.h @ONLY)
