// SPDX-License-Identifier: GPL-3.0-or-later
// An image file of 8 MiB with one Linux partition from sector 2048, that
// partition attached as a loop device of its own (at its offset in the
// image), made ext2 and mounted at mnt beside the image: a disk whose file
// system the program must never write to. Root only: the set-up skips the
// test otherwise.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {

class MountedImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to attach and mount a loop device";
    for (const char* tool : {"losetup", "mkfs.ext2", "sfdisk", "mount"})
      if (!have_tool(tool)) GTEST_SKIP() << "needs " << tool;
    image_ = dir_.file("card.img");
    mount_point_ = dir_.file("mnt");
    // 8 MiB, one Linux partition from sector 2048, ext2 on it.
    ASSERT_EQ(run_command("truncate -s 8M " + shell_quote(image_) +
                          " && printf 'label: dos\\nstart=2048, type=83\\n' | "
                          "PATH=$PATH:/usr/sbin:/sbin sfdisk -q " + shell_quote(image_) +
                          " && mkdir " + shell_quote(mount_point_))
                  .status,
              0);
    loop_ = std::make_unique<LoopDevice>(image_, "-o 1048576");
    if (loop_->device.empty()) GTEST_SKIP() << "no loop device could be attached";
    const std::string& partition = loop_->device;
    // Nothing but the run may write to the image between its two checksums:
    // the ext4 driver, which mounts ext2 on Debian, would otherwise mark the
    // inode tables zeroed in the group descriptors at its own moment, 0 to
    // 5 s after the mount (a driver without the option mounts without it).
    const std::string on = " " + shell_quote(partition) + " " + shell_quote(mount_point_) +
                           " 2>/dev/null";
    if (run_command("mkfs.ext2 -q " + shell_quote(partition) + " 2>&1").status != 0 ||
        run_command("mount -o noatime,noinit_itable" + on + " || mount -o noatime" + on).status !=
            0)
      GTEST_SKIP() << "the partition could not be made or mounted";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) run_command("umount " + shell_quote(mount_point_));
    second_.reset();
    loop_.reset();
  }

  TempDir dir_;
  std::string image_;
  std::string mount_point_;
  std::unique_ptr<LoopDevice> loop_;
  std::unique_ptr<LoopDevice> second_;
  bool mounted_ = false;
};

}  // namespace sarvelt::testing
