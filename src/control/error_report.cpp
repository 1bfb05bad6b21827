#include "control/error_report.h"

#include "build_settings.h"
#include "platform/program_end.h"

namespace sarvelt {

const char kSupportTelephone[] = SARVELT_SUPPORT_TELEPHONE;
const char kSupportMessenger[] = SARVELT_SUPPORT_MESSENGER;

namespace {

struct ErrorRow {
  uint32_t code;
  const char* message;
  const char* parameter_line;
};

constexpr ErrorRow kErrorRows[] = {
    {0x8001, "\n   ERROR    : Read disk Failure !\n", "   Sector   : 0x%lx\n"},
    {0x8002, "\n   ERROR    : Write disk Failure !\n", "   Sector   : 0x%lx\n"},
    {0x8003, "\n   ERROR    : BootSector Flag isn't 0xaa55 !\n", "   Sector   : 0x%lx\n"},
    {0x8004, "\n   ERROR    : Parttion size can't equivalent 0 !\n", "   Parttion : 0x%lx\n"},
    {0x8005, "\n   ERROR    : Parttion Quantity less than 2 !\n", "   Parttion : 0x%lx\n"},
};

constexpr const char* kFallbackParameterLine = "   Param    : 0x%lx\n";

}  // namespace

uint16_t report_error(Program& program) {
  const ErrorState& error = program.error;
  if (error.code == 0) return 0;
  Console& console = program.platform.console;
  const ErrorRow* row = nullptr;
  for (const ErrorRow& candidate : kErrorRows) {
    if (candidate.code == error.code) {
      row = &candidate;
      break;
    }
  }
  const char* parameter_line = kFallbackParameterLine;
  if (row != nullptr) {
    console.print("%s", row->message);
    parameter_line = row->parameter_line;
  } else {
    console.print("%s%s%s%s%s", "\n   ERROR    : Unknow error code, please tel ",
                  kSupportTelephone, " or QQ", kSupportMessenger, " !\n");
  }
  console.print(parameter_line, static_cast<unsigned long>(error.parameter));
  console.print("   CODE     : 0x%x", static_cast<unsigned>(error.code & 0xFFFF));
  end_program();
}

}  // namespace sarvelt
