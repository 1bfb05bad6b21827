// SPDX-License-Identifier: GPL-3.0-or-later
// The program run in a FUSE file system on the card's partition that was
// unmounted lazily (umount -l) while the shell stood in it: the file system
// is still there for the run's directory, but no mount lists it, so where
// its writes go cannot be told. The run is refused before anything is
// written, with a line that says so. Root only: the test attaches and
// mounts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

TEST(DetachedMount, AFuseFileSystemOfTheCardThatNoMountListsTakesNoWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to attach and mount";
  if (emulated()) GTEST_SKIP() << "FUSE servers and mounts are the host's, not the emulator's";
  for (const char* tool : {"losetup", "partx", "sfdisk", "mkfs.ext2", "fuse2fs", "umount"})
    if (!have_tool(tool)) GTEST_SKIP() << "needs " << tool;
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "the kernel has no /dev/fuse";
  TempDir dir;
  const std::string image = dir.file("card.img");
  const std::string mount_point = dir.file("mnt");
  // 16 MiB, one partition from sector 2048, and a picture before it that a
  // run which is taken would copy.
  std::string head(1 << 20, '\0');
  put_found_picture(head, 64 * 1024, 20000);
  write_file(image, head);
  ASSERT_EQ(run_command("truncate -s 16M " + shell_quote(image) +
                        " && printf 'label: dos\\nstart=2048, type=83\\n' | "
                        "PATH=$PATH:/usr/sbin:/sbin sfdisk -q " + shell_quote(image) +
                        " && mkdir " + shell_quote(mount_point))
                .status,
            0);
  const LoopDevice loop(image, "-P");
  if (loop.device.empty()) GTEST_SKIP() << "no loop device could be attached";
  const std::string partition = loop.device + "p1";
  if (access(partition.c_str(), F_OK) != 0)
    run_command("partx -a " + shell_quote(loop.device) +
                " 2>/dev/null; udevadm settle 2>/dev/null");
  if (access(partition.c_str(), F_OK) != 0) GTEST_SKIP() << "no partition device was made";
  struct Partitions {
    std::string device;
    ~Partitions() { run_command("partx -d " + shell_quote(device) + " 2>/dev/null"); }
  } partitions{loop.device};
  if (run_command("PATH=$PATH:/usr/sbin:/sbin; mkfs.ext2 -q " + shell_quote(partition) +
                  " && fuse2fs " + shell_quote(partition) + " " + shell_quote(mount_point) +
                  " -o fakeroot </dev/null")
          .status != 0)
    GTEST_SKIP() << "the partition could not be made or mounted with fuse2fs";

  // The shell stands in the mount as it goes: the run's directory is the
  // file system, which the mount table no longer shows.
  const CommandResult run = run_command(
      "cd " + shell_quote(mount_point) + " && umount -l " + shell_quote(mount_point) +
      " && timeout 60 " + shell_quote(SARVELT_BINARY) + " --whole-disk " + shell_quote(image) +
      " </dev/null >/dev/null 2>" + shell_quote(dir.file("errors.txt")) + "; status=$?; ls -A; " +
      "exit $status");
  const std::string errors = read_file(dir.file("errors.txt"));
  EXPECT_EQ(run.status, 1) << errors;
  EXPECT_EQ(errors.rfind("sarvelt: SARVELT.LOG cannot be created in the current directory: it "
                         "cannot be told whether it would lie on the disk being read (the file "
                         "system on ",
                         0),
            0u)
      << errors;
  EXPECT_NE(errors.find(", which no mount lists), which is never written; name a directory on "
                        "another disk with -o\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(run.output, "lost+found\n") << "something was made on the disk being read";
}

}  // namespace
}  // namespace sarvelt::testing
