// SPDX-License-Identifier: GPL-3.0-or-later
// The command line and the way a run ends on a bad one.
#include "control/run_sequence.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::TestProgram;

// One case feeds parse_command_line the words after the program's name and states the drive number
// expected afterwards. The name becomes the suffix of the test's name, so it has to be unique and
// made of letters and digits.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;  // after the program's name
  uint8_t drive;
};

// GoogleTest finds this by its name and prints the case through it; without it a failure would
// dump the struct's bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, SetsDriveOrIgnoresTheArgumentSilently) {
  TestProgram t;
  std::vector<std::string> words = {"sarvelt"};
  for (const auto& a : GetParam().arguments) words.push_back(a);
  // The pointers are taken once words is complete: a later push_back could move the strings and
  // leave argv dangling.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  // As for main, a null pointer follows the last argument and is not counted in the size passed
  // above.
  argv.push_back(nullptr);
  parse_command_line(t.program, static_cast<int16_t>(words.size()), argv.data());
  EXPECT_EQ(t.program.drive_number, GetParam().drive);
  EXPECT_EQ(t.console.output(), "");
}

// The digit is added to 0x80, so hd3 gives 0x80 + 3 = 0x83. Whatever is not hd and exactly one
// digit leaves 0x80, the same value as hd0.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(CommandLineCase{"NoArgument", {}, 0x80},
                      CommandLineCase{"DriveZero", {"hd0"}, 0x80},
                      CommandLineCase{"DriveThree", {"hd3"}, 0x83},
                      CommandLineCase{"DriveNine", {"hd9"}, 0x89},
                      CommandLineCase{"UpperCase", {"HD3"}, 0x83},
                      CommandLineCase{"MixedCase", {"hD7"}, 0x87},
                      CommandLineCase{"LetterForTheDigit", {"hdx"}, 0x80},
                      CommandLineCase{"NoDigit", {"hd"}, 0x80},
                      CommandLineCase{"TwoDigits", {"hd10"}, 0x80},
                      CommandLineCase{"OtherLetters", {"xd3"}, 0x80},
                      CommandLineCase{"Empty", {""}, 0x80}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(CommandLineError, TwoArgumentsClearTheScreenPrintTheErrorAndReadNothing) {
  TestProgram t(testing::blank_disk(8));
  std::string name = "sarvelt", first = "hd1", second = "hd2";
  char* argv[] = {name.data(), first.data(), second.data(), nullptr};
  const int status = testing::ends_program([&] { run_program(t.program, 3, argv); });
  EXPECT_EQ(status, kExitUsage);
  EXPECT_EQ(t.console.output(), "\x1b[2J\x1b[H" "ERROR: dos command option error !\r\n");
  EXPECT_TRUE(t.disk.attempts().empty());
  // The first word alone would have given 0x81; with two arguments neither is applied.
  EXPECT_EQ(t.program.drive_number, 0x80);
}

TEST(RunSequence, ADriveWithNoDiskEndsWithTheReadFailureForSectorZero) {
  TestProgram t;  // an empty image: every read fails
  std::string name = "sarvelt";
  char* argv[] = {name.data(), nullptr};
  const int status = testing::ends_program([&] { run_program(t.program, 1, argv); });
  EXPECT_EQ(status, kExitFailure);
  // The run makes five attempts before it gives up and reports sector 0.
  EXPECT_EQ(t.disk.attempts().size(), 5u);
  const std::string& out = t.console.output();
  const std::string report =
      "\r\n   ERROR    : Read disk Failure !\r\n   Sector   : 0x0\r\n   CODE     : 0x8001";
  // Must stop the test here: with a shorter output the subtraction below would wrap and substr
  // would throw.
  ASSERT_GE(out.size(), report.size());
  EXPECT_EQ(out.substr(out.size() - report.size()), report);
}

}  // namespace
}  // namespace sarvelt
