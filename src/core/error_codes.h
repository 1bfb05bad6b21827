// The pending error: the stage that fails sets it, the fatal report
// (control/error_report) prints it.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace sarvelt {

// Sets the ErrorState and returns the code's low 16 bits as a status.
uint16_t raise_error(Program& program, uint32_t code, uint32_t parameter);

}  // namespace sarvelt
