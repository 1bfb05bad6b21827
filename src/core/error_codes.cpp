// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/error_codes.h"

namespace sarvelt {

// Looks codes up by a linear scan of kErrorTexts and records the pending error; raising another
// replaces both code and parameter.
const ErrorText* find_error_text(uint32_t code) {
  for (const ErrorText& row : kErrorTexts) {
    if (static_cast<uint32_t>(row.code) == code) return &row;
  }
  return nullptr;
}

uint16_t raise_error(ErrorState& error, ErrorCode code, uint32_t parameter) {
  error.code = static_cast<uint32_t>(code);
  error.parameter = parameter;
  return static_cast<uint16_t>(code);
}

}  // namespace sarvelt
