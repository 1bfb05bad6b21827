// SPDX-License-Identifier: GPL-3.0-or-later
// The options and the arguments of a command line: what each line asks
// for, and which arguments the run's own rules then see, in their order.
#include "control/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace sarvelt {
namespace {

// One command line and the result it must give. The name becomes the test's suffix, so it has to
// be unique and free of blanks and punctuation. The last three fields have defaults, so a row
// spells them out only up to the last one it needs.
struct OptionCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  Request request;
  bool whole_disk;
  // Compared by count, text and order, so an option word left among the arguments, or an argument
  // swallowed by an option, fails the row.
  std::vector<std::string> kept;  // the arguments that are no option
  bool reassemble = false;
  const char* output = nullptr;  // the output directory; nullptr: none given
  const char* why = nullptr;     // for a bad value: why it is not taken
};

// GoogleTest finds this overload by the parameter's type when it describes a case. Without it a
// failure would show the bytes of the struct instead of the row's name.
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

// Holds no state of its own; it only ties the rows to the test body.
class ParseOptionsTest : public ::testing::TestWithParam<OptionCase> {};

// Runs each row through parse_options and checks both results: the CommandLine returned, and the
// argv array, which the call rearranges so that the kept arguments stand right after the program's
// name.
TEST_P(ParseOptionsTest, SeparatesOptionsFromArguments) {
  const OptionCase& c = GetParam();
  // The argv array wants writable characters, so the literals are copied into strings. All strings
  // are in place before the first pointer is taken; growing the vector later could move them and
  // leave argv pointing at freed memory.
  std::vector<std::string> storage = {"sarvelt"};
  storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : storage) argv.push_back(text.data());
  // Like main's own array, this one ends with a null pointer that is not counted. For {"-o",
  // "out", "hd1"} the array has five entries and the count passed is 4.
  argv.push_back(nullptr);
  const CommandLine line = parse_options(static_cast<int>(argv.size() - 1), argv.data());
  EXPECT_EQ(line.request, c.request);
  EXPECT_EQ(line.whole_disk, c.whole_disk);
  EXPECT_EQ(line.reassemble, c.reassemble);
  // This one is an ASSERT because the loop below reads argv by the row's own count; with fewer
  // arguments kept than expected it could reach a null entry.
  ASSERT_EQ(line.argument_count, static_cast<int>(c.kept.size()));
  EXPECT_STREQ(argv[0], "sarvelt");
  // Index 0 is the program's name, so argument i sits at i + 1. With {"--whole-disk", "hd1",
  // "hd2"}, argv[1] must now be "hd1" and argv[2] "hd2".
  for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(argv[i + 1], c.kept[i]) << i;
  // Checked for refused lines as well: in OutputTwice the first directory, "a", is still the one
  // reported, although the request is kBadOption.
  if (c.output == nullptr) {
    EXPECT_EQ(line.output, nullptr);
  } else {
    EXPECT_STREQ(line.output, c.output);
  }
  // Here it is enough that some option is named; the MaxImage test further down checks the exact
  // text.
  if (c.request == Request::kBadOption) {
    EXPECT_NE(line.bad_option, nullptr);
  }
  // Rows without a reason leave bad_value unchecked. A null reason therefore does not claim that
  // the parser gave none, as with MaxImageTooSmall.
  if (c.why != nullptr) {
    EXPECT_STREQ(line.bad_value, c.why);
  }
}

// The rows also settle which request wins when several are given: a bad option beats help, and
// help beats the list, whatever their order. A bad option does not end the parsing:
// OutputShortBeforeAnOption still sets whole_disk and keeps "card.img". After "--" words are
// arguments even when they begin with a dash, while a lone "-" is an argument anywhere.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseOptionsTest,
    ::testing::Values(
        OptionCase{"Nothing", {}, Request::kRun, false, {}},
        OptionCase{"SectorSizeOfALargeSectorDisk", {"--sector-size=4096", "card.img"}, Request::kRun,
                   false, {"card.img"}},
        OptionCase{"SectorSizeThatNoDiskHas", {"--sector-size=1000", "card.img"},
                   Request::kBadOption, false, {"card.img"}, false, nullptr,
                   "the sector size is 512 or 4096 bytes"},
        OptionCase{"SectorSizeWithoutItsValue", {"--sector-size"}, Request::kBadOption, false, {}},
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
                   {"HD1", "xd3"}},
        OptionCase{"MaxImageBesideADrive", {"--max-image=64M", "hd1"}, Request::kRun, false,
                   {"hd1"}},
        OptionCase{"MaxImageWithoutASize", {"--max-image"}, Request::kBadOption, false, {}},
        OptionCase{"MaxImageTooSmall", {"hd1", "--max-image=5M"}, Request::kBadOption, false,
                   {"hd1"}},
        OptionCase{"MaxImageMisspelt", {"--max-images=64M"}, Request::kBadOption, false, {}},
        OptionCase{"ReassembleBesideWholeDisk", {"--reassemble", "--whole-disk", "card.img"},
                   Request::kRun, true, {"card.img"}, true},
        OptionCase{"ReassembleWithAValue", {"--reassemble=yes"}, Request::kBadOption, false, {}},
        OptionCase{"OutputLong", {"--output=/data/card", "card.img"}, Request::kRun, false,
                   {"card.img"}, false, "/data/card"},
        OptionCase{"OutputShortTakesTheNextWord", {"-o", "out", "hd1"}, Request::kRun, false,
                   {"hd1"}, false, "out"},
        OptionCase{"OutputAfterThePath", {"card.img", "--whole-disk", "-o", "out"}, Request::kRun,
                   true, {"card.img"}, false, "out"},
        OptionCase{"OutputNamedLikeADrive", {"-o", "hd1"}, Request::kRun, false, {}, false,
                   "hd1"},
        OptionCase{"OutputAfterTheOptionsEnd", {"--", "-o", "out"}, Request::kRun, false,
                   {"-o", "out"}},
        OptionCase{"OutputShortAtTheEnd", {"card.img", "-o"}, Request::kBadOption, false,
                   {"card.img"}, false, nullptr, "it wants a directory: --output=DIR or -o DIR"},
        // A forgotten DIR: the next option is not taken as one.
        OptionCase{"OutputShortBeforeAnOption", {"-o", "--whole-disk", "card.img"},
                   Request::kBadOption, true, {"card.img"}, false, nullptr,
                   "it wants a directory: --output=DIR or -o DIR"},
        OptionCase{"OutputLongWithoutAValue", {"--output", "out"}, Request::kBadOption, false,
                   {"out"}, false, nullptr, "it wants a directory: --output=DIR or -o DIR"},
        OptionCase{"OutputEmpty", {"--output="}, Request::kBadOption, false, {}, false, nullptr,
                   "it wants a directory: --output=DIR or -o DIR"},
        OptionCase{"OutputTwice", {"-o", "a", "--output=b"}, Request::kBadOption, false, {},
                   false, "a", "the output directory is given twice"},
        OptionCase{"OutputMisspelt", {"--outputs=a"}, Request::kBadOption, false, {}},
        OptionCase{"OutputJoinedToTheShortOption", {"-oout"}, Request::kBadOption, false, {}},
        OptionCase{"HelpBesideAnOutput", {"-o", "out", "-h"}, Request::kHelp, false, {}, false,
                   "out"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The whole word has to match, so the near misses include a second digit, a trailing blank, a path
// in front and a suffix behind.
TEST(DriveArgument, IsHdAndOneDigitExactlyInEitherCase) {
  for (const char* drive : {"hd0", "hd5", "hd9", "HD1", "Hd3", "hD9"})
    EXPECT_TRUE(is_drive_argument(drive)) << drive;
  for (const char* other : {"hdx", "hd", "hd10", "HD10", "xd3", "hd1 ", "hd1.img", "", "/hd1"})
    EXPECT_FALSE(is_drive_argument(other)) << other;
  // The drive number is 0x80 plus the digit, so "HD3" gives 0x83.
  EXPECT_EQ(drive_of_argument("HD3"), 0x83);
  EXPECT_EQ(drive_of_argument("hd9"), 0x89);
  // Whatever is not a drive word, a null pointer included, gives 0x80, which is also the number of
  // hd0. The number alone therefore does not tell the two apart; is_drive_argument does.
  EXPECT_EQ(drive_of_argument("hd10"), 0x80);
  EXPECT_EQ(drive_of_argument("card.img"), 0x80);
  EXPECT_EQ(drive_of_argument(nullptr), 0x80);
}

TEST(ParseOptions, MaxImageGivesItsBytesAndABadValueSaysWhy) {
  // Kept in named strings because argv needs writable text that outlives the calls: bad_option is
  // read after parse_options has returned.
  std::string name = "sarvelt", size = "--max-image=64M", small = "--max-image=1M";
  char* good[] = {name.data(), size.data(), nullptr};
  // 64 << 20 is 67108864 bytes: the suffix M counts in units of 1048576.
  EXPECT_EQ(parse_options(2, good).max_image_bytes, uint64_t{64} << 20);
  char* bad[] = {name.data(), small.data(), nullptr};
  const CommandLine line = parse_options(2, bad);
  EXPECT_EQ(line.request, Request::kBadOption);
  // The option is reported as the user typed it, value included, not just its name.
  EXPECT_STREQ(line.bad_option, "--max-image=1M");
  EXPECT_STREQ(line.bad_value, "the smallest size is 10M, the search's own");
}

// A size as text and the bytes it stands for. Zero can mark a refusal because no accepted size is
// below 10M.
struct SizeCase {
  const char* name;
  const char* text;
  uint64_t bytes;  // 0: not taken
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class ImageSize : public ::testing::TestWithParam<SizeCase> {};

// Checks the result and then the one output that belongs to it: the bytes when the size is taken,
// a reason when it is not. The reason's wording is left open here.
TEST_P(ImageSize, IsBytesWithABinarySuffixFromTenMToFourG) {
  uint64_t bytes = 0;
  const char* why = nullptr;
  const bool taken = parse_image_size(GetParam().text, &bytes, &why);
  EXPECT_EQ(taken, GetParam().bytes != 0) << GetParam().text;
  if (taken) {
    EXPECT_EQ(bytes, GetParam().bytes);
  } else {
    EXPECT_NE(why, nullptr);
  }
}

// The accepted sizes run from 10485760 (10M) to 4294967296 (4G), both ends included, and must be
// whole 4096-byte blocks. So 10489856 (10M + 4096) passes, while 10486272 (+ 512) and 10489344 (+
// 3584) are whole sectors but not whole blocks and fail. The suffix is a single K, M or G right
// after the digits, with lower case taken for M and G too; a sign, a blank or a hexadecimal prefix
// refuses the text.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageSize,
    ::testing::Values(
        SizeCase{"TenM", "10M", uint64_t{10} << 20},
        SizeCase{"SixtyFourM", "64M", uint64_t{64} << 20},
        SizeCase{"LowerCaseM", "64m", uint64_t{64} << 20},
        SizeCase{"LowerCaseG", "1g", uint64_t{1} << 30},
        SizeCase{"FourG", "4G", uint64_t{4} << 30},
        SizeCase{"Kibibytes", "20480K", uint64_t{20} << 20},
        SizeCase{"FourGInBytes", "4294967296", uint64_t{4} << 30},
        SizeCase{"TenMInBytes", "10485760", uint64_t{10} << 20},
        // Above the least, a whole number of 512-byte sectors and of 4 KiB
        // blocks: one block, or four KiB, past 10M.
        SizeCase{"OneBlockPastTenMInBytes", "10489856", (uint64_t{10} << 20) + 4096},
        SizeCase{"OneBlockPastTenMInKibibytes", "10244K", (uint64_t{10} << 20) + 4096},
        // Above the least, whole sectors but no whole number of blocks.
        SizeCase{"OneSectorPastTenMInBytes", "10486272", 0},
        SizeCase{"SevenSectorsPastTenMInBytes", "10489344", 0},
        SizeCase{"OneKibibytePastTenM", "10241K", 0},
        SizeCase{"NineM", "9M", 0},
        SizeCase{"OneByteBelowTenM", "10485759", 0},
        SizeCase{"PastFourGInM", "4097M", 0},
        SizeCase{"FiveG", "5G", 0},
        SizeCase{"MoreDigitsThanANumberHolds", "99999999999999999999999", 0},
        SizeCase{"TenMillionBytes", "10000000", 0},
        SizeCase{"Empty", "", 0},
        SizeCase{"SuffixAlone", "M", 0},
        SizeCase{"SuffixWithB", "64MB", 0},
        SizeCase{"Negative", "-64M", 0},
        SizeCase{"BlankBeforeTheSuffix", "64 M", 0},
        SizeCase{"Hexadecimal", "0x4000000", 0}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt
