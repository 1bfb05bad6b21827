// SPDX-License-Identifier: GPL-3.0-or-later
// The disk being read reached through a loop device: an image file with an
// ext2 partition, the partition attached as a loop device of its own (at
// its offset in the image) and mounted, and the program run inside that mount, the disk named there as the image
// itself or as a second loop device over it. Every output would land in the
// image; the first, the found log, is refused, so the run ends with the
// report for it, a line says why, and the image keeps every byte. Root
// only: the test attaches and mounts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "disk/sector_reader.h"
#include "platform/disk/host_disk_service.h"
#include "platform/files/host_files.h"
#include "platform/staging/host_staging_area.h"
#include "e2e/mounted_image.h"
#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {


struct DiskName {
  const char* name;
  bool second_loop;  // HD0.IMG names a second loop device over the image
};

void PrintTo(const DiskName& c, std::ostream* out) { *out << c.name; }

class LoopMount : public MountedImage, public ::testing::WithParamInterface<DiskName> {};

TEST_P(LoopMount, NoOutputLandsInTheImageBeingRead) {
  std::string target = "../card.img";
  if (GetParam().second_loop) {
    second_ = std::make_unique<LoopDevice>(image_, "-r");
    ASSERT_FALSE(second_->device.empty());
    target = second_->device;
  }
  ASSERT_EQ(symlink(target.c_str(), (mount_point_ + "/HD0.IMG").c_str()), 0);
  run_command("sync");
  const std::string before = sha256_of(image_);

  const CommandResult run = run_command(
      "cd " + shell_quote(mount_point_) + " && printf '0\\ny10\\nyy' | timeout 60 " +
      shell_quote(SARVELT_BINARY) + " >/dev/null 2>" + shell_quote(dir_.file("errors.txt")));
  EXPECT_EQ(run.status, 1);
  // The line names where the write would go and what of the disk it meets.
  EXPECT_EQ(read_file(dir_.file("errors.txt")),
            "sarvelt: SARVELT.LOG cannot be created in the current directory: it would lie on the "
            "disk being read (the file system on " + loop_->device + " reaches " + image_ +
            "), which is never written\n");
  EXPECT_EQ(run_command("ls -A " + shell_quote(mount_point_)).output, "HD0.IMG\nlost+found\n");
  run_command("sync");
  EXPECT_EQ(sha256_of(image_), before) << "the image was written";
}

// The services themselves, with the mount as the current directory and the
// image open as the disk: no directory is made there, no staging area opens.
TEST_F(MountedImage, NoDirectoryOrStagingAreaIsMadeOnIt) {
  ASSERT_EQ(symlink("../card.img", (mount_point_ + "/HD0.IMG").c_str()), 0);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(mount_point_.c_str()), 0);
  bool made = true;
  bool opened = true;
  {
    HostDiskService disk;
    uint8_t sector[512];
    ASSERT_EQ(read_sectors(disk, 1, 0, sector, 0x80, ReadStream::kTables), 0);
    HostFileService files;
    made = files.make_directory("JPEGFIND");
    HostStagingArea area(disk);
    opened = area.open(0x80);
    area.remove();
  }
  const std::string left = run_command("ls -A .").output;
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_FALSE(made);
  EXPECT_FALSE(opened);
  EXPECT_EQ(left, "HD0.IMG\nlost+found\n");
}

INSTANTIATE_TEST_SUITE_P(Names, LoopMount,
                         ::testing::Values(DiskName{"TheImageItself", false},
                                           DiskName{"ASecondLoopDevice", true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt::testing
