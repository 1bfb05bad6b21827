// SPDX-License-Identifier: GPL-3.0-or-later
// The outputs' directory where a mount stands in the way: --output into the
// file system of the disk being read is refused before the screen and
// leaves the image as it was, and an earlier run's JPEGFIND that is a mount
// point cannot be moved aside, so the run stops with every earlier output
// where it was. Root only: the tests mount.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "e2e/mounted_image.h"
#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

struct OnTheDisk {
  const char* name;
  const char* directory;  // under the test's directory, which holds mnt
  const char* refused;    // the directory the line names as refused; "" for the one given
};

void PrintTo(const OnTheDisk& c, std::ostream* out) { *out << c.name; }

class OutputOnTheDisk : public MountedImage, public ::testing::WithParamInterface<OnTheDisk> {};

TEST_P(OutputOnTheDisk, IsRefusedBeforeTheScreenAndTheImageKeepsEveryByte) {
  const OnTheDisk& c = GetParam();
  run_command("sync");
  const std::string before = sha256_of(image_);
  const CommandResult run = run_command(
      "cd " + shell_quote(dir_.path()) + " && timeout 60 " + shell_quote(SARVELT_BINARY) +
      " --whole-disk -o " + c.directory + " card.img </dev/null 2>" +
      shell_quote(dir_.file("errors.txt")));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  const std::string on_the_way = c.refused[0] != '\0' ? std::string(c.refused) + ": " : "";
  EXPECT_EQ(read_file(dir_.file("errors.txt")),
            "sarvelt: output directory " + std::string(c.directory) + ": " + on_the_way +
                "it would lie on the disk being read (the file system on " + loop_->device +
                " reaches " + image_ +
                "), which is never written; name a directory on another disk\n");
  EXPECT_EQ(run_command("ls -A " + shell_quote(mount_point_)).output, "lost+found\n");
  run_command("sync");
  EXPECT_EQ(sha256_of(image_), before) << "the image was written";
}

INSTANTIATE_TEST_SUITE_P(
    Directories, OutputOnTheDisk,
    ::testing::Values(OnTheDisk{"ItsMountPoint", "mnt", ""},
                      OnTheDisk{"ItsLostAndFound", "mnt/lost+found", ""},
                      OnTheDisk{"OneToBeMadeThere", "mnt/card/first", "mnt/card"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// An earlier run's JPEGFIND that is a mount point (a tmpfs): it cannot be
// renamed, so nothing is moved, nothing read or written, and the line says
// which name stopped the run.
TEST(EarlierOutputs, ThatCannotBeMovedStopTheRunWithEveryOneInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempDir dir;
  std::string card(64 * 512, '\0');
  put_found_picture(card, 16 * 512, 32 * 512);
  write_file(dir.file("card.img"), card);
  write_file(dir.file("SARVELT.LOG"), "      10,      20,   0\r\n");
  write_file(dir.file("JPEGERR.LOG"), "");
  ASSERT_EQ(run_command("mkdir " + shell_quote(dir.file("JPEGFIND"))).status, 0);
  if (run_command("mount -t tmpfs -o size=1m none " + shell_quote(dir.file("JPEGFIND")) +
                  " 2>/dev/null")
          .status != 0)
    GTEST_SKIP() << "no tmpfs could be mounted";
  struct Unmount {
    std::string path;
    ~Unmount() { run_command("umount " + shell_quote(path)); }
  } unmount{dir.file("JPEGFIND")};
  write_file(dir.file("JPEGFIND/00000010.JPG"), "the first run's\n");
  const CommandResult run = run_command(
      "cd " + shell_quote(dir.path()) + " && timeout 60 " + shell_quote(SARVELT_BINARY) +
      " --whole-disk card.img </dev/null 2>errors.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(read_file(dir.file("errors.txt")),
            "sarvelt: an earlier run's outputs cannot be moved aside (JPEGFIND into SARVELT.1: "
            "Device or resource busy): nothing was moved and nothing is read or written\n");
  EXPECT_EQ(run_command("LC_ALL=C ls -A " + shell_quote(dir.path())).output,
            "JPEGERR.LOG\nJPEGFIND\nSARVELT.LOG\ncard.img\nerrors.txt\n");
  EXPECT_EQ(read_file(dir.file("SARVELT.LOG")), "      10,      20,   0\r\n");
  EXPECT_EQ(read_file(dir.file("JPEGFIND/00000010.JPG")), "the first run's\n");
}

}  // namespace
}  // namespace sarvelt::testing
