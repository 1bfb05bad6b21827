// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/error_report.h"

#include "build_settings.h"
#include "platform/program/program_end.h"

namespace sarvelt {

// Turns the pending error into its message, parameter line and code line, then leaves through
// end_program. With no error pending it returns 0, so a caller can call it after a stage without a
// test of its own.
const char kSupportTelephone[] = SARVELT_SUPPORT_TELEPHONE;
const char kSupportMessenger[] = SARVELT_SUPPORT_MESSENGER;

uint16_t report_error(Program& program) {
  const ErrorState& error = program.error;
  if (error.code == 0) return 0;
  Console& console = program.platform.console;
  const ErrorText* row = find_error_text(error.code);
  const char* parameter_line = kFallbackParameterLine;
  if (row != nullptr) {
    console.print("%s", row->message);
    parameter_line = row->parameter_line;
  } else {
    console.print("%s%s%s%s%s", kUnknownCodeMessage, kSupportTelephone, " or QQ",
                  kSupportMessenger, " !\n");
  }
  // The parameter line is itself the format, so it must suit one unsigned long.
  console.print(parameter_line, static_cast<unsigned long>(error.parameter));
  console.print("   CODE     : 0x%x", static_cast<unsigned>(error.code & 0xFFFF));
  // The user's own stop (an answer N, Esc) is no failure.
  const bool stopped = error.code == static_cast<uint32_t>(ErrorCode::kUserStopped);
  end_program(stopped ? kExitSuccess : kExitFailure);
}

}  // namespace sarvelt
