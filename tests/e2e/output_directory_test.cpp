// SPDX-License-Identifier: GPL-3.0-or-later
// Where the real program puts what it recovers: the directory named with
// --output (made when missing, the disk still found from where the program
// was started), and an earlier run's outputs in it moved together into
// SARVELT.1, SARVELT.2, ... before a new run writes anything, each of their
// bytes kept. The disk, card.img, is 64 sectors with one picture of 32
// sectors at sector 16, scanned whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

constexpr char kPictureFile[] = "JPEGFIND/00000010.JPG";

std::string tiny_card() {
  std::string disk(64 * 512, '\0');
  put_found_picture(disk, 16 * 512, 32 * 512);
  return disk;
}

const std::string kRead =
    "sarvelt: read card.img, sectors 0 to 3f (hex): the whole disk\n"
    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n";

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

class OutputDirectory : public InTempDirectory {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    card_ = tiny_card();
    write_file(dir_.file("card.img"), card_);
  }
  // The program in the test's directory; standard output and error kept
  // apart from the outputs' directories.
  CommandResult run(const std::string& arguments) {
    const CommandResult result =
        run_command("cd " + shell_quote(dir_.path()) + " && timeout 60 " +
                    shell_quote(SARVELT_BINARY) + " " + arguments + " </dev/null 2>" +
                    shell_quote(errors_.file("errors.txt")));
    errors = read_file(errors_.file("errors.txt"));
    return result;
  }
  // What `directory` holds, one name a line, hidden names included.
  std::string listing(const std::string& directory) {
    return run_command("LC_ALL=C ls -A " + shell_quote(directory)).output;
  }

  std::string card_;
  TempDir errors_;
  std::string errors;
};

struct OutputCase {
  const char* name;
  const char* arguments;
  const char* made;  // the directory that holds the outputs, under the test's
  const char* before;  // a shell command run first in the test's directory, or ""
  std::string lines;   // standard error
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class OutputDirectoryCases : public OutputDirectory,
                             public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputDirectoryCases, EveryOutputGoesThereAndNothingElseIsMade) {
  const OutputCase& c = GetParam();
  if (c.before[0] != '\0') {
    ASSERT_EQ(
        run_command(std::string("cd ") + shell_quote(dir_.path()) + " && " + c.before).status,
        0);
  }
  const std::string before = listing(dir_.path());
  ASSERT_EQ(run(c.arguments).status, 0) << errors;
  EXPECT_EQ(errors, c.lines);
  const std::string made = dir_.file(c.made);
  EXPECT_EQ(listing(made), "JPEGERR.LOG\nJPEGFAIL\nJPEGFIND\nSARVELT.LOG\n");
  EXPECT_EQ(read_file(made + "/" + kPictureFile), card_.substr(16 * 512, 32 * 512));
  EXPECT_EQ(read_file(made + "/SARVELT.LOG"), std::string("      10,      20,   0\r\n"));
  // Nothing of the run is left where it was started.
  const std::string top = std::string(c.made).substr(0, std::string(c.made).find('/'));
  std::string after = listing(dir_.path());
  const size_t at = after.find(top + "\n");
  if (before.find(top + "\n") == std::string::npos && at != std::string::npos)
    after.erase(at, top.size() + 1);
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputDirectoryCases,
    ::testing::Values(
        OutputCase{"MadeWithItsParents", "--whole-disk -o out/card/first card.img",
                   "out/card/first", "", kRead},
        OutputCase{"AnExistingOneByItsLongOption", "--whole-disk --output=out card.img", "out",
                   "mkdir out", kRead},
        OutputCase{"AnAbsolutePath", "--whole-disk card.img -o \"$PWD/out/\"", "out", "", kRead},
        // A relative disk path and HD0.IMG are found where the program
        // was started, and named so at the end.
        OutputCase{"TheDiskByARelativePath", "--whole-disk -o out ./card.img", "out", "",
                   "sarvelt: read ./card.img, sectors 0 to 3f (hex): the whole disk\n"
                   "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"},
        OutputCase{"TheDriveByItsImage", "--whole-disk -o out", "out", "ln -s card.img HD0.IMG",
                   "sarvelt: read hd0 (HD0.IMG), sectors 0 to 3f (hex): the whole disk\n"
                   "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"},
        // The drive's letters in upper case, as its image's.
        OutputCase{"TheDriveInUpperCase", "--whole-disk -o out HD2", "out", "cp card.img HD2.IMG",
                   "sarvelt: read hd2 (HD2.IMG), sectors 0 to 3f (hex): the whole disk\n"
                   "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A directory that cannot be made or entered stops the run before the
// screen: one line, status 1, nothing made.
struct RefusedCase {
  const char* name;
  const char* before;  // a shell command run first in the test's directory
  const char* arguments;
  const char* line;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class OutputDirectoryRefused : public OutputDirectory,
                               public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(OutputDirectoryRefused, StopsBeforeTheScreenWithALine) {
  const RefusedCase& c = GetParam();
  ASSERT_EQ(
      run_command(std::string("cd ") + shell_quote(dir_.path()) + " && " + c.before).status, 0);
  const std::string before = listing(dir_.path());
  const CommandResult result = run(c.arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(errors, c.line);
  EXPECT_EQ(listing(dir_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputDirectoryRefused,
    ::testing::Values(
        RefusedCase{"AFileOnTheWay", "touch notes", "--whole-disk -o notes/out card.img",
                    "sarvelt: output directory notes/out: notes: it is no directory\n"},
        RefusedCase{"AFileItself", "touch notes", "--whole-disk -o notes card.img",
                    "sarvelt: output directory notes: it is no directory\n"},
        RefusedCase{"ALinkToNothing", "ln -s gone out", "--whole-disk -o out card.img",
                    "sarvelt: output directory out: something that is no directory has its "
                    "name\n"},
        RefusedCase{"ControlsInItsName", "touch \"$(printf 'a\\033b')\"",
                    "--whole-disk -o \"$(printf 'a\\033b')/x\" card.img",
                    "sarvelt: output directory a\\x1bb/x: a\\x1bb: it is no directory\n"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Three runs in one directory: each finds the one before it and moves its
// outputs aside, whole, into the first free SARVELT.<n>.
TEST_F(OutputDirectory, EachRunMovesTheOneBeforeAsideAndKeepsItsBytes) {
  ASSERT_EQ(run("--whole-disk card.img").status, 0);
  EXPECT_EQ(errors, kRead);
  const std::string first_log = read_file(dir_.file("SARVELT.LOG"));
  const std::string first_picture = read_file(dir_.file(kPictureFile));
  ASSERT_EQ(first_picture.size(), 32u * 512);
  // Something of the user's beside them stays where it is.
  write_file(dir_.file("notes.txt"), "mine\n");

  ASSERT_EQ(run("--whole-disk card.img").status, 0);
  EXPECT_EQ(errors,
            "sarvelt: an earlier run's SARVELT.LOG, JPEGERR.LOG, JPEGFIND, JPEGFAIL were moved "
            "into SARVELT.1\n" + kRead);
  EXPECT_EQ(listing(dir_.file("SARVELT.1")), "JPEGERR.LOG\nJPEGFAIL\nJPEGFIND\nSARVELT.LOG\n");
  EXPECT_EQ(read_file(dir_.file("SARVELT.1/SARVELT.LOG")), first_log);
  EXPECT_EQ(read_file(dir_.file("SARVELT.1/JPEGERR.LOG")), "");
  EXPECT_EQ(read_file(dir_.file(std::string("SARVELT.1/") + kPictureFile)), first_picture);
  EXPECT_EQ(listing(dir_.file("SARVELT.1/JPEGFIND")), "00000010.JPG\n");

  // The third, ended by the report on its partition tables (card.img has
  // none), still moves the second's aside first.
  ASSERT_EQ(run("card.img").status, 1);
  EXPECT_EQ(errors.substr(0, errors.find('\n') + 1),
            "sarvelt: an earlier run's SARVELT.LOG, JPEGERR.LOG, JPEGFIND, JPEGFAIL were moved "
            "into SARVELT.2\n");
  EXPECT_EQ(read_file(dir_.file("SARVELT.1/SARVELT.LOG")), first_log);
  EXPECT_EQ(read_file(dir_.file(std::string("SARVELT.1/") + kPictureFile)), first_picture);
  EXPECT_EQ(read_file(dir_.file("SARVELT.2/SARVELT.LOG")), first_log);
  EXPECT_EQ(read_file(dir_.file(std::string("SARVELT.2/") + kPictureFile)), first_picture);
  EXPECT_EQ(listing(dir_.path()), "SARVELT.1\nSARVELT.2\ncard.img\nnotes.txt\n");
}

// The first free number: a name taken by anything is passed over, and the
// outputs of --reassemble go along; what no run makes (a link where a log
// belongs, a file where a directory belongs) stays, and the run meets it.
TEST_F(OutputDirectory, TakesTheFirstFreeNumberAndOnlyWhatARunMakes) {
  ASSERT_EQ(mkdir(dir_.file("out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir_.file("out/SARVELT.1").c_str(), 0755), 0);
  write_file(dir_.file("out/SARVELT.2"), "a file of the user's\n");
  ASSERT_EQ(mkdir(dir_.file("out/JPEGJOIN").c_str(), 0755), 0);
  write_file(dir_.file("out/JPEGJOIN/00000010.JPG"), "joined\n");
  write_file(dir_.file("out/JPEGJOIN.LOG"), "      10,   2\r\n");
  write_file(dir_.file("out/JPEGFAIL"), "not a directory\n");
  ASSERT_EQ(symlink("elsewhere", dir_.file("out/JPEGERR.LOG").c_str()), 0);
  const CommandResult result = run("--whole-disk -o out card.img");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(errors.substr(0, errors.find('\n') + 1),
            "sarvelt: an earlier run's JPEGJOIN, JPEGJOIN.LOG were moved into out/SARVELT.3\n");
  EXPECT_EQ(listing(dir_.file("out/SARVELT.3")), "JPEGJOIN\nJPEGJOIN.LOG\n");
  EXPECT_EQ(read_file(dir_.file("out/SARVELT.3/JPEGJOIN/00000010.JPG")), "joined\n");
  EXPECT_EQ(read_file(dir_.file("out/SARVELT.2")), "a file of the user's\n");
  EXPECT_EQ(read_file(dir_.file("out/JPEGFAIL")), "not a directory\n");
  EXPECT_EQ(listing(dir_.file("out/SARVELT.1")), "");
  // The link stays a link, and the run ends at it, as it always has.
  EXPECT_TRUE(exists(dir_.file("out/JPEGERR.LOG")));
  EXPECT_NE(errors.find("JPEGERR.LOG cannot be created in out: it is a symbolic link"),
            std::string::npos)
      << errors;
}

// --list reads and writes nothing: an earlier run's outputs stay.
TEST_F(OutputDirectory, ListMovesNothing) {
  ASSERT_EQ(run("--whole-disk card.img").status, 0);
  const std::string before = listing(dir_.path());
  ASSERT_EQ(run("--list card.img").status, 0);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(run("--list -o out card.img").status, 0);
  EXPECT_EQ(listing(dir_.path()), before);
}

// Two arguments and a name that is no disk end before anything is moved.
TEST_F(OutputDirectory, ABadCommandLineMovesNothing) {
  ASSERT_EQ(run("--whole-disk card.img").status, 0);
  const std::string before = listing(dir_.path());
  EXPECT_EQ(run("card.img card.img").status, 2);
  EXPECT_EQ(run("--whole-disk -o out crad.img").status, 2);
  EXPECT_EQ(listing(dir_.path()), before);
}

}  // namespace
}  // namespace sarvelt::testing
