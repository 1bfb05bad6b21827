// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's command line, argument by argument: which disk is
// read, what standard output and standard error say, and the exit status.
// HD0.IMG is one blank sector (no partition table: the walk's report names
// it), card.img an empty partition table (the listing, then the range
// questions meet the end of the input); so every line on standard error
// tells which of them was read. HD1.IMG and HD2.IMG are drives beside
// HD0.IMG, for the list of one drive among several.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "control/usage.h"
#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

constexpr char kClearScreen[] = "\x1b[2J\x1b[H";
constexpr char kHd0NoTable[] =
    "sarvelt: hd0: HD0.IMG: sector 0 holds no partition table (it does not end in 55 AA)\n"
    "sarvelt: to scan the whole disk without its tables: sarvelt --whole-disk hd0\n";

struct ArgumentCase {
  const char* name;
  const char* arguments;
  int status;
  const char* output;        // the whole standard output, or nullptr
  const char* output_holds;  // a part of it, when output is nullptr
  std::string errors;        // the whole standard error
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class CommandLineTest : public InTempDirectory,
                        public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(CommandLineTest, ReadsTheDiskItNamesAndSaysWhatHappened) {
  const ArgumentCase& c = GetParam();
  write_file(dir_.file("HD0.IMG"), std::string(512, '\0'));
  std::string card(64 * 512, '\0');
  card[510] = 0x55;
  card[511] = static_cast<char>(0xAA);
  write_file(dir_.file("card.img"), card);
  card.resize(128 * 512);
  write_file(dir_.file("HD1.IMG"), card);
  write_file(dir_.file("HD2.IMG"), std::string(16 * 512, '\0'));
  ASSERT_EQ(mkdir(dir_.file("photos").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0644), 0);
  const CommandResult run = run_command("cd " + shell_quote(dir_.path()) + " && " +
                                        shell_quote(SARVELT_BINARY) + " " + c.arguments +
                                        " </dev/null 2>errors.txt");
  EXPECT_EQ(run.status, c.status);
  if (c.output != nullptr) {
    EXPECT_EQ(run.output, c.output);
  } else {
    EXPECT_EQ(run.output.rfind(kClearScreen, 0), 0u) << run.output;
    EXPECT_NE(run.output.find(c.output_holds), std::string::npos) << run.output;
  }
  EXPECT_EQ(read_file(dir_.file("errors.txt")), c.errors);
}

constexpr char kDrivesAre[] = "; the drives are hd0 to hd9, and sarvelt alone reads hd0\n";
const std::string kHd1NoPartition =
    "sarvelt: the partition tables of hd1 list no partition (a card or stick formatted without a "
    "table has none): sarvelt --whole-disk hd1 scans all of it\n";

const std::string kCardStopped =
    "sarvelt: the range questions ended with no (an answer N, or the end of the input): nothing "
    "was scanned\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        ArgumentCase{"LongHelp", "--help", 0, usage_text(), nullptr, ""},
        ArgumentCase{"ShortHelp", "-h", 0, usage_text(), nullptr, ""},
        ArgumentCase{"LongVersion", "--version", 0, kVersionText, nullptr, ""},
        ArgumentCase{"ShortVersion", "-V", 0, kVersionText, nullptr, ""},
        ArgumentCase{"HelpBesideADrive", "hd0 --help", 0, usage_text(), nullptr, ""},
        ArgumentCase{"UnknownOption", "--frobnicate", 2, "", nullptr,
                     "sarvelt: unknown option --frobnicate (sarvelt --help lists the options)\n"},
        ArgumentCase{"UpperCaseShortOption", "-H hd0", 2, "", nullptr,
                     "sarvelt: unknown option -H (sarvelt --help lists the options)\n"},
        ArgumentCase{"NoArgument", "", 1, nullptr, "CODE     : 0x8003", kHd0NoTable},
        ArgumentCase{"Drive", "hd0", 1, nullptr, "CODE     : 0x8003", kHd0NoTable},
        // A disk by its path is drive 0x80 in the listing.
        ArgumentCase{"ImageByName", "card.img", 0, nullptr, " Hard disk number : 0x80\r\n",
                     kCardStopped +
                         "sarvelt: the partition tables of card.img list no partition (a card "
                         "or stick formatted without a table has none): sarvelt --whole-disk "
                         "card.img scans all of it\n"},
        ArgumentCase{"ImageByPath", "./card.img", 0, nullptr, " Hard disk number : 0x80\r\n",
                     kCardStopped +
                         "sarvelt: the partition tables of ./card.img list no partition (a card "
                         "or stick formatted without a table has none): sarvelt --whole-disk "
                         "./card.img scans all of it\n"},
        ArgumentCase{"PathAfterTheOptionsEnd", "-- card.img", 0, nullptr, "0x80", kCardStopped +
                     "sarvelt: the partition tables of card.img list no partition (a card or "
                     "stick formatted without a table has none): sarvelt --whole-disk card.img "
                     "scans all of it\n"},
        // A name that is no drive and no disk: nothing is read, the screen
        // is never touched, and the line says how the drives are named.
        ArgumentCase{"PathToNothing", "./nothing.img", 2, "", nullptr,
                     "sarvelt: ./nothing.img: no such disk (nothing of that name)" +
                         std::string(kDrivesAre)},
        ArgumentCase{"NameToNothing", "nothing.img", 2, "", nullptr,
                     "sarvelt: nothing.img: no such disk (nothing of that name)" +
                         std::string(kDrivesAre)},
        ArgumentCase{"TypoOfAnImage", "crad.img", 2, "", nullptr,
                     "sarvelt: crad.img: no such disk (nothing of that name)" +
                         std::string(kDrivesAre)},
        ArgumentCase{"DirectoryIsNoDisk", "photos", 2, "", nullptr,
                     "sarvelt: photos: not a disk (a disk is an image file or a block device)" +
                         std::string(kDrivesAre)},
        ArgumentCase{"FifoIsNoDisk", "fifo", 2, "", nullptr,
                     "sarvelt: fifo: not a disk (a disk is an image file or a block device)" +
                         std::string(kDrivesAre)},
        ArgumentCase{"TwoDigitDrive", "hd10", 2, "", nullptr,
                     "sarvelt: hd10: no such disk (nothing of that name)" +
                         std::string(kDrivesAre)},
        ArgumentCase{"OtherLetters", "xd3", 2, "", nullptr,
                     "sarvelt: xd3: no such disk (nothing of that name)" +
                         std::string(kDrivesAre)},
        // The drive's letters in either case: HD1 is hd1, as its HD1.IMG.
        ArgumentCase{"UpperCaseDrive", "HD1", 0, nullptr, " Hard disk number : 0x81\r\n",
                     kCardStopped + kHd1NoPartition},
        ArgumentCase{"MixedCaseDrive", "Hd1", 0, nullptr, " Hard disk number : 0x81\r\n",
                     kCardStopped + kHd1NoPartition},
        ArgumentCase{"TwoArguments", "hd0 card.img", 2,
                     "\x1b[2J\x1b[HERROR: dos command option error !\r\n", nullptr, ""},
        // Options never count as arguments.
        ArgumentCase{"TwoArgumentsAndAnOption", "--whole-disk hd0 card.img", 2,
                     "\x1b[2J\x1b[HERROR: dos command option error !\r\n", nullptr, ""},
        ArgumentCase{"WholeDiskOfADriveWithNoTable", "--whole-disk hd0", 0, nullptr,
                     "============ Saveing files ============",
                     "sarvelt: read hd0 (HD0.IMG), sectors 0 to 0 (hex): the whole disk\n"
                     "sarvelt: 0 images in JPEGFIND, 0 in JPEGFAIL\n"},
        // The drive named alone, whatever other drives there are.
        ArgumentCase{"ListOfOneDriveAmongSeveral", "--list hd1", 0,
                     "hd1  HD1.IMG: image file, 80 sectors (hex), 0 MB; sector 0: a partition "
                     "table with no partition (use --whole-disk)\n",
                     nullptr, ""},
        ArgumentCase{"ListOfTheLastDriveNamedFirst", "hd2 -l", 0,
                     "hd2  HD2.IMG: image file, 10 sectors (hex), 0 MB; sector 0: no partition "
                     "table (use --whole-disk)\n",
                     nullptr, ""},
        ArgumentCase{"ListOfAnUpperCaseDrive", "-l HD2", 0,
                     "hd2  HD2.IMG: image file, 10 sectors (hex), 0 MB; sector 0: no partition "
                     "table (use --whole-disk)\n",
                     nullptr, ""},
        ArgumentCase{"ListOfNothing", "--list crad.img", 2, "", nullptr,
                     "sarvelt: crad.img: no such disk (nothing of that name)" +
                         std::string(kDrivesAre)},
        ArgumentCase{"WholeDiskAfterThePath", "card.img --whole-disk", 0, nullptr,
                     "============ Saveing files ============",
                     "sarvelt: read card.img, sectors 0 to 3f (hex): the whole disk\n"
                     "sarvelt: 0 images in JPEGFIND, 0 in JPEGFAIL\n"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A help that cannot be written is no success.
TEST(CommandLine, HelpOnAFullOutputFails) {
  const CommandResult run =
      run_command(shell_quote(SARVELT_BINARY) + " --help >/dev/full 2>/dev/null; echo $?");
  EXPECT_EQ(run.output, "1\n");
}

}  // namespace
}  // namespace sarvelt::testing
