#include "core/error_codes.h"

namespace sarvelt {

uint16_t raise_error(Program& program, uint32_t code, uint32_t parameter) {
  program.error.code = code;
  program.error.parameter = parameter;
  return static_cast<uint16_t>(code);
}

}  // namespace sarvelt
