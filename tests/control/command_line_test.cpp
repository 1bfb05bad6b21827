// SPDX-License-Identifier: GPL-3.0-or-later
// The options and the arguments of a command line: what each line asks
// for, and which arguments the run's own rules then see, in their order.
#include "control/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sarvelt {
namespace {

struct OptionCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  Request request;
  bool whole_disk;
  std::vector<std::string> kept;  // the arguments that are no option
};

class ParseOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ParseOptionsTest, SeparatesOptionsFromArguments) {
  const OptionCase& c = GetParam();
  std::vector<std::string> storage = {"sarvelt"};
  storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : storage) argv.push_back(text.data());
  argv.push_back(nullptr);
  const CommandLine line = parse_options(static_cast<int>(argv.size() - 1), argv.data());
  EXPECT_EQ(line.request, c.request);
  EXPECT_EQ(line.whole_disk, c.whole_disk);
  ASSERT_EQ(line.argument_count, static_cast<int>(c.kept.size()));
  EXPECT_STREQ(argv[0], "sarvelt");
  for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(argv[i + 1], c.kept[i]) << i;
  if (c.request == Request::kBadOption) {
    EXPECT_NE(line.bad_option, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseOptionsTest,
    ::testing::Values(
        OptionCase{"Nothing", {}, Request::kRun, false, {}},
        OptionCase{"Drive", {"hd1"}, Request::kRun, false, {"hd1"}},
        OptionCase{"LongHelp", {"--help"}, Request::kHelp, false, {}},
        OptionCase{"ShortHelp", {"-h"}, Request::kHelp, false, {}},
        OptionCase{"LongVersion", {"--version"}, Request::kVersion, false, {}},
        OptionCase{"ShortVersion", {"-V"}, Request::kVersion, false, {}},
        OptionCase{"LongList", {"--list"}, Request::kList, false, {}},
        OptionCase{"ShortListOfOneDisk", {"-l", "card.img"}, Request::kList, false, {"card.img"}},
        OptionCase{"HelpWinsOverList", {"--list", "--help"}, Request::kHelp, false, {}},
        OptionCase{"HelpBesideADrive", {"--help", "hd1"}, Request::kHelp, false, {"hd1"}},
        OptionCase{"WholeDiskAfterThePath", {"/dev/sdb", "--whole-disk"}, Request::kRun, true,
                   {"/dev/sdb"}},
        OptionCase{"OptionsDoNotCountAsArguments", {"--whole-disk", "hd1", "hd2"}, Request::kRun,
                   true, {"hd1", "hd2"}},
        OptionCase{"UnknownOption", {"--frobnicate", "hd1"}, Request::kBadOption, false, {"hd1"}},
        OptionCase{"UnknownWinsOverHelp", {"--help", "-x"}, Request::kBadOption, false, {}},
        OptionCase{"UpperCaseShortHelp", {"-H"}, Request::kBadOption, false, {}},
        OptionCase{"AbbreviatedOption", {"--whole"}, Request::kBadOption, false, {}},
        OptionCase{"OptionWithAValue", {"--help=yes"}, Request::kBadOption, false, {}},
        OptionCase{"LoneDashIsAnArgument", {"-"}, Request::kRun, false, {"-"}},
        OptionCase{"DoubleDashEndsTheOptions", {"--", "--help", "-l"}, Request::kRun, false,
                   {"--help", "-l"}},
        OptionCase{"DriveWordsAreArguments", {"HD1", "xd3"}, Request::kRun, false,
                   {"HD1", "xd3"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(DriveArgument, IsHdAndOneDigitExactly) {
  for (const char* drive : {"hd0", "hd5", "hd9"}) EXPECT_TRUE(is_drive_argument(drive)) << drive;
  for (const char* other : {"HD1", "Hd3", "hdx", "hd", "hd10", "xd3", "hd1 ", ""})
    EXPECT_FALSE(is_drive_argument(other)) << other;
}

}  // namespace
}  // namespace sarvelt
