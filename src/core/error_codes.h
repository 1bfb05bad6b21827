// SPDX-License-Identifier: GPL-3.0-or-later
// The program's error codes, one name each, beside the fatal report's texts
// for them; and the pending error: the stage that fails sets it, the fatal
// report (control/error_report) prints it.
//
// The texts are kept byte for byte as the program has always printed them,
// misspellings included ("Parttion", and "Unknow" and "tel" in the message
// for a code without a row): scripts that watch the screen match them, so
// they are not to be corrected.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace sarvelt {

enum class ErrorCode : uint32_t {
  kNone = 0,
  kReadDiskFailure = 0x8001,    // a partition table sector cannot be read
  kWriteDiskFailure = 0x8002,   // no stage raises it: the disk is never written
  kBootSectorFlag = 0x8003,     // a partition table sector without 0x55 0xAA
  kPartitionSizeZero = 0x8004,  // no stage raises it
  kPartitionQuantity = 0x8005,  // no stage raises it
  kLogFile = 0x8006,            // a log cannot be created (scan) or opened (extraction)
  kUserStopped = 0x8007,        // a No in the range dialogue, or Esc during the scan
};

// One row of the fatal report's table: the message, then the line that shows
// the error's parameter (a printf format with one unsigned long).
struct ErrorText {
  ErrorCode code;
  const char* message;
  const char* parameter_line;
};

// Every row of the report's table. 0x8002, 0x8004 and 0x8005 are raised by
// no stage; their rows are kept because they belong to the report's table.
// Codes without a row (0x8006, 0x8007 and any other) get the message for an
// unknown code and the fallback parameter line.
inline constexpr ErrorText kErrorTexts[] = {
    {ErrorCode::kReadDiskFailure, "\n   ERROR    : Read disk Failure !\n", "   Sector   : 0x%lx\n"},
    {ErrorCode::kWriteDiskFailure, "\n   ERROR    : Write disk Failure !\n", "   Sector   : 0x%lx\n"},
    {ErrorCode::kBootSectorFlag, "\n   ERROR    : BootSector Flag isn't 0xaa55 !\n",
     "   Sector   : 0x%lx\n"},
    {ErrorCode::kPartitionSizeZero, "\n   ERROR    : Parttion size can't equivalent 0 !\n",
     "   Parttion : 0x%lx\n"},
    {ErrorCode::kPartitionQuantity, "\n   ERROR    : Parttion Quantity less than 2 !\n",
     "   Parttion : 0x%lx\n"},
};
// The message for a code without a row is these two texts with the contact
// settings between them (control/error_report).
inline constexpr const char kUnknownCodeMessage[] = "\n   ERROR    : Unknow error code, please tel ";
inline constexpr const char kFallbackParameterLine[] = "   Param    : 0x%lx\n";

// The row of `code`, nullptr when it has none. The whole 32-bit code is
// compared: a code that only matches a row in its low half has no row.
const ErrorText* find_error_text(uint32_t code);

// Sets the ErrorState and returns the code's low 16 bits as a status.
uint16_t raise_error(ErrorState& error, ErrorCode code, uint32_t parameter);

}  // namespace sarvelt
