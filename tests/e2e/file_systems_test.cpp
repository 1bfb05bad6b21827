// SPDX-License-Identifier: GPL-3.0-or-later
// The disk being read, with the program run inside a file system that
// stands on it, of every kind a card or a disk is mounted with: a kernel
// file system on a partition of a loop device made with losetup -P and
// partx -a (btrfs, ext2, an overlay over it), FUSE file systems (fuse2fs,
// exfat-fuse, ntfs-3g) on the partition or on the image itself, an image
// file on the partition loop-mounted in turn, and the partition's device
// left with no image behind it, as a real card has none. Every run is
// refused before anything is written, with a line that says what was found,
// and the image keeps every byte. The same file systems on another image
// take the run, and its staging area goes when the run ends. Root only: the
// tests attach and mount; each kind is skipped, saying why, where this
// machine lacks its tool or the kernel its driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

struct MountCase {
  const char* name;
  const char* tools;  // blank-separated: every one must be on PATH
  // Shell commands that make a file system and mount it at $MNT; they may
  // use $IMG (the card image), $DEV (its loop device, with partitions),
  // $PART (its first partition's device), $DIR (a scratch directory) and
  // $OTHER (an image that is not the card's).
  const char* mount;
  const char* disk;   // the disk named to the program, a shell word
  bool refused;       // true: the file system stands on the card
  const char* found;  // for a refusal, what the line names ("" for any)
  // False where the file system writes to its device on its own while it
  // is mounted (btrfs's commits, an overlay's work directory): the disk's
  // bytes are then not compared, only what the mount holds.
  bool keeps_bytes = true;
};

void PrintTo(const MountCase& c, std::ostream* out) { *out << c.name; }

const MountCase kCases[] = {
    {"BtrfsOnAPartition", "mkfs.btrfs", "mkfs.btrfs -q -f -M $PART >/dev/null && mount $PART $MNT",
     "\"$IMG\"", true, "the btrfs file system mounted from $PART reaches $IMG", false},
    {"BtrfsOnTheImageItself", "mkfs.btrfs",
     "mkfs.btrfs -q -f -M \"$IMG\" >/dev/null && mount -o loop \"$IMG\" $MNT", "\"$IMG\"", true,
     "", false},
    {"Ext2OnAPartitionOfTheImage", "mkfs.ext2", "mkfs.ext2 -q $PART && mount $EXT2 $PART $MNT",
     "\"$IMG\"", true, "the file system on $PART reaches $IMG"},
    {"Ext2OnAPartitionWithNoImageLeft", "mkfs.ext2",
     "mkfs.ext2 -q $PART && mount $EXT2 $PART $MNT && rm \"$IMG\"", "$DEV", true,
     "the file system on $PART reaches $DEV"},
    {"AnImageOnThePartitionLoopMounted", "mkfs.ext2",
     "mkfs.ext2 -q $PART && mkdir $DIR/part && mount $EXT2 $PART $DIR/part && "
     "truncate -s 8M $DIR/part/inner.img && mkfs.ext2 -q -F "
     "$DIR/part/inner.img && "
     "mount $EXT2,loop $DIR/part/inner.img $MNT",
     "$DEV", true, ""},
    {"OverlayOnAPartition", "mkfs.ext2",
     "mkfs.ext2 -q $PART && mkdir $DIR/part $DIR/lower && mount $EXT2 $PART "
     "$DIR/part && "
     "mkdir $DIR/part/upper $DIR/part/work && mount -t overlay overlay -o "
     "lowerdir=$DIR/lower,upperdir=$DIR/part/upper,workdir=$DIR/part/work $MNT",
     "\"$IMG\"", true, "", false},
    {"Fuse2fsOnAPartition", "mkfs.ext2 fuse2fs",
     "mkfs.ext2 -q $PART && fuse2fs $PART $MNT -o fakeroot", "\"$IMG\"", true,
     "the fuse.ext4 file system mounted from $PART reaches $IMG"},
    {"Fuse2fsOnTheImageItself", "mkfs.ext2 fuse2fs",
     "mkfs.ext2 -q -E offset=1048576 \"$IMG\" 7168 && "
     "fuse2fs \"$IMG\" $MNT -o fakeroot,offset=1048576",
     "\"$IMG\"", true, ""},
    {"ExfatFuseOnAPartition", "mkfs.exfat mount.exfat-fuse",
     "mkfs.exfat $PART >/dev/null && mount.exfat-fuse $PART $MNT 2>/dev/null", "\"$IMG\"", true,
     ""},
    {"Ntfs3gOnAPartition", "mkfs.ntfs ntfs-3g",
     "mkfs.ntfs -q -Q -F $PART >/dev/null 2>&1 && ntfs-3g $PART $MNT", "\"$IMG\"", true, ""},
    {"Ntfs3gOnTheImageItself", "mkfs.ntfs ntfs-3g",
     "mkfs.ntfs -q -Q -F \"$IMG\" >/dev/null 2>&1 && ntfs-3g \"$IMG\" $MNT", "$DEV", true,
     "the fuse file system mounted from $IMG reaches $IMG"},
    {"BtrfsOnAnotherImage", "mkfs.btrfs",
     "mkfs.btrfs -q -f $OTHER >/dev/null && mount -o loop $OTHER $MNT", "\"$IMG\"", false, ""},
    {"Fuse2fsOnAnotherImage", "mkfs.ext2 fuse2fs",
     "mkfs.ext2 -q -F $OTHER && fuse2fs $OTHER $MNT -o fakeroot", "\"$IMG\"", false, ""},
    {"TmpfsInMemory", "", "mount -t tmpfs -o size=8m none $MNT", "\"$IMG\"", false, ""},
};

// Puts `value` where `name` stands in `text`.
std::string replace_all(std::string text, const std::string& name, const std::string& value) {
  for (size_t at = text.find(name); at != std::string::npos;
       at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
  return text;
}

// The card attached with its partition, and what a test mounted on it
// taken down afterwards.
class CardOnALoopDevice : public ::testing::Test {
 protected:
  // Skips the test (IsSkipped()) where this machine cannot make it.
  void attach(const char* needed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to attach and mount";
    if (emulated()) GTEST_SKIP() << "FUSE servers and mounts are the host's, not the emulator's";
    std::string tools = std::string("losetup partx sfdisk mount ") + needed;
    for (size_t at = 0; at < tools.size();) {
      const size_t end = std::min(tools.find(' ', at), tools.size());
      const std::string tool = tools.substr(at, end - at);
      if (!tool.empty() && !have_tool(tool)) GTEST_SKIP() << "needs " << tool;
      at = end + 1;
    }
    const bool fuse = std::string(needed).find("fuse") != std::string::npos ||
                      std::string(needed).find("ntfs-3g") != std::string::npos;
    if (fuse && access("/dev/fuse", R_OK | W_OK) != 0)
      GTEST_SKIP() << "the kernel has no /dev/fuse";
    image_ = dir_.file("card.img");
    mount_point_ = dir_.file("mnt");
    // 64 MiB, one partition from sector 2048; two pictures the scan finds
    // whole in the space before it, so that a run that is taken copies them.
    std::string head(1 << 20, '\0');
    put_found_picture(head, 64 * 1024, 20000);
    put_found_picture(head, 128 * 1024, 30000);
    write_file(image_, head);
    ASSERT_EQ(run_command("truncate -s 64M " + shell_quote(image_) + " && truncate -s 300M " +
                          shell_quote(dir_.file("other.img")) +
                          " && printf 'label: dos\\nstart=2048, type=83\\n' | sfdisk -q " +
                          shell_quote(image_) + " && mkdir " + shell_quote(mount_point_))
                  .status,
              0);
    loop_ = std::make_unique<LoopDevice>(image_, "-P");
    if (loop_->device.empty()) GTEST_SKIP() << "no loop device could be attached";
    // losetup -P makes no partition devices on some kernels; partx does.
    partition_ = loop_->device + "p1";
    if (access(partition_.c_str(), F_OK) != 0)
      run_command("partx -a " + shell_quote(loop_->device) +
                  " 2>/dev/null; udevadm settle 2>/dev/null");
    if (access(partition_.c_str(), F_OK) != 0) GTEST_SKIP() << "no partition device was made";
  }
  void TearDown() override {
    // The mounts go innermost first; a FUSE server ends with its mount.
    run_command(take_down_ + "umount " + shell_quote(mount_point_) + " 2>/dev/null; umount " +
                shell_quote(dir_.file("part")) + " 2>/dev/null; sync");
    if (loop_ && !loop_->device.empty())
      run_command("partx -d " + shell_quote(loop_->device) + " 2>/dev/null");
    loop_.reset();
  }

  // The command with the case's names put in.
  std::string with_names(const std::string& text) const {
    // The ext4 driver, which mounts ext2, would otherwise write the inode
    // tables' state at its own moment, after the mount.
    std::string out = replace_all(text, "$EXT2", "-o noatime,noinit_itable");
    out = replace_all(out, "$IMG", image_);
    out = replace_all(out, "$DEV", loop_->device);
    out = replace_all(out, "$PART", partition_);
    out = replace_all(out, "$MNT", shell_quote(mount_point_));
    out = replace_all(out, "$DIR", shell_quote(dir_.path()));
    return replace_all(out, "$OTHER", shell_quote(dir_.file("other.img")));
  }

  // The program run in the mount on the disk `disk` (a shell word), as
  // `user` ("" for root): its status; its standard error into `errors`.
  CommandResult run_in_mount(const std::string& disk, std::string* errors,
                             const std::string& user = "") const {
    const CommandResult run = run_command(
        "cd " + shell_quote(mount_point_) + " && timeout 60 " + user + program_ + " --whole-disk " +
        disk + " </dev/null >/dev/null 2>" + shell_quote(dir_.file("errors.txt")));
    *errors = read_file(dir_.file("errors.txt"));
    return run;
  }

  TempDir dir_;
  std::string image_;
  std::string mount_point_;
  std::string partition_;
  std::unique_ptr<LoopDevice> loop_;
  std::string program_ = shell_quote(SARVELT_BINARY);  // shell words
  std::string take_down_;  // shell commands run first at the end, each ending in "; "
};

class FileSystemOnTheDisk : public CardOnALoopDevice,
                            public ::testing::WithParamInterface<MountCase> {
 protected:
  void SetUp() override { attach(GetParam().tools); }
};

TEST_P(FileSystemOnTheDisk, IsRefusedOrTakesTheRunAndLeavesNoStagingArea) {
  const MountCase& c = GetParam();
  if (run_command("PATH=$PATH:/usr/sbin:/sbin; " + with_names(c.mount) + " </dev/null").status != 0)
    GTEST_SKIP() << "the file system could not be made or mounted here";
  run_command("sync");
  const bool image_kept = access(image_.c_str(), F_OK) == 0;
  const std::string disk = image_kept ? sha256_of(image_) : sha256_of(loop_->device);
  const std::string listed = run_command("ls -A " + shell_quote(mount_point_)).output;

  std::string errors;
  const CommandResult run = run_in_mount(with_names(c.disk), &errors);
  const std::string left = run_command("ls -A " + shell_quote(mount_point_)).output;
  if (c.refused) {
    EXPECT_EQ(run.status, 1) << errors;
    const std::string line =
        "sarvelt: SARVELT.LOG cannot be created in the "
        "current directory: it would lie on the "
        "disk being read (";
    EXPECT_EQ(errors.rfind(line, 0), 0u) << errors;
    if (c.found[0] != '\0') {
      EXPECT_NE(errors.find(with_names(c.found) + ")"), std::string::npos) << errors;
    }
    EXPECT_EQ(left, listed) << "something was made on the disk being read";
    run_command("sync");
    if (c.keeps_bytes) {
      EXPECT_EQ(image_kept ? sha256_of(image_) : sha256_of(loop_->device), disk)
          << "the disk being read was written";
    }
  } else {
    EXPECT_EQ(run.status, 0) << errors;
    // Only the run's outputs beside what was there: its staging area went.
    std::string outputs = left;
    for (const char* name : {"JPEGERR.LOG\n", "JPEGFAIL\n", "JPEGFIND\n", "SARVELT.LOG\n"}) {
      const size_t at = outputs.find(name);
      ASSERT_NE(at, std::string::npos) << name << " is missing";
      outputs.erase(at, std::strlen(name));
    }
    EXPECT_EQ(outputs, listed);
    EXPECT_EQ(run_command("ls " + shell_quote(mount_point_ + "/JPEGFIND")).output,
              "00000080.JPG\n00000100.JPG\n");
  }
}

// A FUSE file system whose server runs as root, the program as another
// user: the server's open files cannot be seen, so where a write would go
// cannot be told. The run is refused and says what was found.
TEST_F(CardOnALoopDevice, AFileSystemWhoseServerCannotBeSeenIsRefusedSayingSo) {
  attach("mkfs.ext2 fuse2fs setpriv");
  if (IsSkipped()) return;
  const std::string other = shell_quote(dir_.file("other.img"));
  if (run_command("mkfs.ext2 -q -F " + other + " && fuse2fs " + other + " " +
                  shell_quote(mount_point_) + " -o fakeroot,allow_other && chmod 777 " +
                  shell_quote(mount_point_))
          .status != 0)
    GTEST_SKIP() << "the file system could not be made or mounted here";
  ASSERT_EQ(
      run_command("chmod 755 " + shell_quote(dir_.path()) + " && chmod 644 " + shell_quote(image_))
          .status,
      0);
  const ProgramCopy copy;
  program_ = copy.command();
  std::string errors;
  const CommandResult run = run_in_mount(shell_quote(image_), &errors,
                                         "setpriv --reuid=65534 --regid=65534 --clear-groups -- ");
  EXPECT_EQ(run.status, 1) << errors;
  EXPECT_EQ(errors,
            "sarvelt: SARVELT.LOG cannot be created in the current directory: it cannot be told "
            "whether it would lie on the disk being read (the fuse.ext4 file system mounted from " +
                dir_.file("other.img") +
                ": its server cannot be seen), which is never written; name a directory on another "
                "disk with -o\n");
  EXPECT_EQ(run_command("ls -A " + shell_quote(mount_point_)).output, "lost+found\n");
}

// A volume mapped over the card's partition (device-mapper's linear map, as
// LVM makes them; an md array built over it), mounted: the volume is made
// of the card, so writing on it writes on the card.
struct VolumeCase {
  const char* name;
  const char* tools;
  const char* kernel;  // what shows the kernel has the driver
  const char* make;    // makes the volume over $PART as $VOL
  const char* volume;  // the volume's device
  const char* remove;  // takes it down
};

void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

const VolumeCase kVolumes[] = {
    {"DeviceMapperLinear", "dmsetup mkfs.ext2", "/dev/mapper/control",
     "dmsetup create sarvelt-test-card --table \"0 $(blockdev --getsz $PART) linear $PART 0\"",
     "/dev/mapper/sarvelt-test-card", "dmsetup remove sarvelt-test-card"},
    {"MdLinear", "mdadm mkfs.ext2", "/proc/mdstat",
     "mdadm --build /dev/md/sarvelt-test --level=linear --raid-devices=1 --force $PART",
     "/dev/md/sarvelt-test", "mdadm --stop /dev/md/sarvelt-test"},
};

class VolumeOnTheDisk : public CardOnALoopDevice, public ::testing::WithParamInterface<VolumeCase> {
 protected:
  void SetUp() override {
    attach(GetParam().tools);
    if (IsSkipped()) return;
    if (access(GetParam().kernel, F_OK) != 0)
      GTEST_SKIP() << "the kernel has no driver for " << GetParam().name << " (no "
                   << GetParam().kernel << ")";
  }
};

TEST_P(VolumeOnTheDisk, IsRefused) {
  const VolumeCase& c = GetParam();
  if (run_command(with_names(c.make) + " >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "the volume could not be made here";
  take_down_ = std::string(c.remove) + " >/dev/null 2>&1; ";
  // The volume's file system is unmounted before the volume goes.
  take_down_ = "umount " + shell_quote(mount_point_) + " 2>/dev/null; " + take_down_;
  ASSERT_EQ(run_command("mkfs.ext2 -q " + std::string(c.volume) + " && mount " +
                        with_names("$EXT2 ") + c.volume + " " + shell_quote(mount_point_))
                .status,
            0);
  std::string errors;
  const CommandResult run = run_in_mount(loop_->device, &errors);
  EXPECT_EQ(run.status, 1) << errors;
  EXPECT_NE(errors.find("it would lie on the disk being read (the file system on "),
            std::string::npos)
      << errors;
  EXPECT_EQ(run_command("ls -A " + shell_quote(mount_point_)).output, "lost+found\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, VolumeOnTheDisk, ::testing::ValuesIn(kVolumes),
                         [](const auto& instance) { return std::string(instance.param.name); });

INSTANTIATE_TEST_SUITE_P(Kinds, FileSystemOnTheDisk, ::testing::ValuesIn(kCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt::testing
