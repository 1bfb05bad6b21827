// SPDX-License-Identifier: GPL-3.0-or-later
// The fatal report: the pending error's message, parameter line and code
// line, then the end of the program.
#pragma once

#include <cstdint>

#include "core/error_codes.h"
#include "core/records.h"

namespace sarvelt {

// Contact settings shown in the message for codes without a row of their own,
// chosen when the build is configured (SARVELT_SUPPORT_TELEPHONE and
// SARVELT_SUPPORT_MESSENGER; zeros unless a packager sets them).
extern const char kSupportTelephone[];
extern const char kSupportMessenger[];

// 0 when no error is pending; otherwise prints the report and ends the
// program (does not return): with status 0 when the user stopped the run,
// 1 for every other error.
uint16_t report_error(Program& program);

}  // namespace sarvelt
