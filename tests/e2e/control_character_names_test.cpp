// SPDX-License-Identifier: GPL-3.0-or-later
// A disk image whose name holds a terminal's control sequences (an OSC that
// retitles the window, ended by BEL, and a line feed) listed and read by the
// real program, and typed as an option: what it writes shows the name
// escaped and never puts those bytes on the terminal. HD1.IMG is a link to
// the image, HD2.IMG a link to nothing under such a name.
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

const std::string kName = "evil\x1b]0;owned\x07\nline.img";
const std::string kShown = "evil\\x1b]0;owned\\x07\\nline.img";
const std::string kEmptyTable = ": image file, 40 sectors (hex), 0 MB; sector 0: a partition table "
                                "with no partition (use --whole-disk)\n";

struct NameCase {
  const char* label;
  std::string arguments;
  bool screen;               // standard output is the screen, with its own escapes
  std::string output_holds;  // a part of standard output ("" for none)
  std::string errors;        // the whole standard error
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

// Where `text` holds a control character other than a line feed, or npos.
size_t first_control(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '\n' && (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F))) return i;
  }
  return std::string::npos;
}

class ControlCharacterName : public InTempDirectory,
                             public ::testing::WithParamInterface<NameCase> {};

TEST_P(ControlCharacterName, IsShownEscaped) {
  const NameCase& c = GetParam();
  std::string image(64 * 512, '\0');
  image[510] = 0x55;
  image[511] = static_cast<char>(0xAA);
  write_file(dir_.file(kName), image);
  ASSERT_EQ(symlink(kName.c_str(), dir_.file("HD1.IMG").c_str()), 0);
  ASSERT_EQ(symlink(("gone/" + kName).c_str(), dir_.file("HD2.IMG").c_str()), 0);
  const CommandResult run = run_command("cd " + shell_quote(dir_.path()) + " && " +
                                        shell_quote(SARVELT_BINARY) + " " + c.arguments +
                                        " </dev/null 2>errors.txt");
  const std::string errors = read_file(dir_.file("errors.txt"));
  EXPECT_EQ(errors, c.errors);
  EXPECT_EQ(first_control(errors), std::string::npos) << errors;
  if (c.screen) {
    // The screen's own escapes are there; none of the name's.
    EXPECT_EQ(run.output.find("\x1b]"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\x07'), std::string::npos) << run.output;
  } else {
    EXPECT_EQ(first_control(run.output), std::string::npos) << run.output;
  }
  EXPECT_NE(run.output.find(c.output_holds), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ControlCharacterName,
    ::testing::Values(
        NameCase{"ListOfEveryDrive", "--list", false,
                 "hd1  HD1.IMG -> " + kShown + kEmptyTable + "hd2  HD2.IMG -> gone/" + kShown +
                     ": cannot be read: No such file or directory (a link to nothing)\n",
                 ""},
        NameCase{"ListOfTheImage", "--list " + shell_quote(kName), false, kShown + kEmptyTable,
                 ""},
        NameCase{"RunOfTheImage", shell_quote(kName), true, "",
                 "sarvelt: the range questions ended with no (an answer N, or the end of the "
                 "input): nothing was scanned\n"
                 "sarvelt: the partition tables of " +
                     kShown +
                     " list no partition (a card or stick formatted without a table has none): "
                     "sarvelt --whole-disk " +
                     kShown + " scans all of it\n"},
        NameCase{"RunOfALinkToNothing", "hd2", true, "",
                 "sarvelt: hd2: HD2.IMG -> gone/" + kShown +
                     ": No such file or directory (a link to nothing)\n"},
        NameCase{"PathToNothing", shell_quote("./gone/" + kName), false, "",
                 "sarvelt: ./gone/" + kShown + ": no such disk (nothing of that name); the drives are hd0 to hd9, and sarvelt "
                 "alone reads hd0\n"},
        NameCase{"UnknownOption", shell_quote("--" + kName), false, "",
                 "sarvelt: unknown option --" + kShown + " (sarvelt --help lists the options)\n"}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace sarvelt::testing
