// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's command line: the help and the version are printed
// before the screen is touched, and every other command line runs as
// before (a disk of one blank sector shows that a run took place: its table
// has no signature).
#include <gtest/gtest.h>

#include <string>

#include "control/usage.h"
#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

constexpr char kClearScreen[] = "\x1b[2J\x1b[H";

struct ArgumentCase {
  const char* name;
  const char* arguments;
  const char* output;        // the whole standard output, or nullptr
  const char* output_holds;  // a part of it, when output is nullptr
};

class CommandLineTest : public InTempDirectory,
                        public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(CommandLineTest, PrintsWhatTheArgumentsAsk) {
  write_file(dir_.file("HD0.IMG"), std::string(512, '\0'));
  const CommandResult run = run_command(shell_quote(SARVELT_BINARY) + " " +
                                        GetParam().arguments + " </dev/null 2>/dev/null");
  EXPECT_EQ(run.status, 0);
  if (GetParam().output != nullptr) {
    EXPECT_EQ(run.output, GetParam().output);
  } else {
    EXPECT_EQ(run.output.rfind(kClearScreen, 0), 0u) << run.output;
    EXPECT_NE(run.output.find(GetParam().output_holds), std::string::npos) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        ArgumentCase{"LongHelp", "--help", kUsageText, nullptr},
        ArgumentCase{"ShortHelp", "-h", kUsageText, nullptr},
        ArgumentCase{"LongVersion", "--version", kVersionText, nullptr},
        ArgumentCase{"ShortVersion", "-V", kVersionText, nullptr},
        ArgumentCase{"HelpAndDrive", "--help hd0", nullptr, "ERROR: dos command option error !"},
        ArgumentCase{"OtherOptionIsIgnored", "--verbose", nullptr, "CODE     : 0x8003"},
        ArgumentCase{"UpperCaseIsIgnored", "-H", nullptr, "CODE     : 0x8003"},
        ArgumentCase{"Drive", "hd0", nullptr, "CODE     : 0x8003"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A help that cannot be written is no success.
TEST(CommandLine, HelpOnAFullOutputFails) {
  const CommandResult run =
      run_command(shell_quote(SARVELT_BINARY) + " --help >/dev/full 2>/dev/null; echo $?");
  EXPECT_EQ(run.output, "1\n");
}

}  // namespace
}  // namespace sarvelt::testing
