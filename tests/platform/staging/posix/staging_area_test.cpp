// SPDX-License-Identifier: GPL-3.0-or-later
// The host's staging area on a real file system: copies of a disk image's
// bytes, their moves into place under the output rules, and what a start
// removes of the areas that earlier runs left.
#include "platform/staging/host_staging_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "platform/disk/host_disk_service.h"
#include "support/host_fixtures.h"

namespace sarvelt {
namespace {

using testing::read_file;
using testing::write_file;

// The names in the current directory that begin with `prefix`.
std::vector<std::string> entries(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  closedir(listing);
  return names;
}

std::string disk_text() {
  std::string bytes(64 * 512, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 9));
  return bytes;
}

class HostStaging : public testing::InTempDirectory {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    write_file(dir_.file("HD0.IMG"), disk_text());
    ASSERT_EQ(mkdir("JPEGFIND", 0777), 0);
  }
  HostDiskService disk;
  std::atomic<bool> cancelled{false};
};

TEST_F(HostStaging, StagedBytesArePlacedAsTheImageFileAndTheAreaGoes) {
  HostStagingArea area(disk);
  ASSERT_TRUE(area.open(0x80));
  const std::vector<std::string> areas = entries(".", ".sarvelt-staging-");
  ASSERT_EQ(areas.size(), 1u);
  struct stat info;
  ASSERT_EQ(lstat(areas[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ASSERT_TRUE(area.stage("JPEGFIND", "00000002.JPG", 2 * 512, 12304, cancelled));
  // Only for the byte count it holds.
  EXPECT_FALSE(area.place("JPEGFIND", "00000002.JPG", 12305, "JPEGFIND\\00000002.JPG"));
  ASSERT_TRUE(area.place("JPEGFIND", "00000002.JPG", 12304, "JPEGFIND\\00000002.JPG"));
  EXPECT_EQ(read_file(dir_.file("JPEGFIND/00000002.JPG")), disk_text().substr(1024, 12304));
  EXPECT_FALSE(area.place("JPEGFIND", "00000002.JPG", 12304, "JPEGFIND\\00000002.JPG"));  // gone
  area.remove();
  EXPECT_TRUE(entries(".", ".sarvelt-staging-").empty());
}

TEST_F(HostStaging, ACopyThatIsNotWholeLeavesNothingStaged) {
  HostStagingArea area(disk);
  ASSERT_TRUE(area.open(0x80));
  const std::string where = entries(".", ".sarvelt-staging-").at(0);
  // Past the end of the disk.
  EXPECT_FALSE(area.stage("JPEGFIND", "0000003C.JPG", 60 * 512, 24 * 512, cancelled));
  // Given up at the end of the run.
  std::atomic<bool> ended{true};
  EXPECT_FALSE(area.stage("JPEGFIND", "00000000.JPG", 0, 24 * 512, ended));
  EXPECT_EQ(entries(where + "/JPEGFIND", "0"), std::vector<std::string>{});
  EXPECT_FALSE(area.place("JPEGFIND", "0000003C.JPG", 24 * 512, "JPEGFIND\\0000003C.JPG"));
  EXPECT_FALSE(area.place("JPEGFIND", "00000000.JPG", 24 * 512, "JPEGFIND\\00000000.JPG"));
  EXPECT_TRUE(entries("JPEGFIND", "0").empty());
}

TEST_F(HostStaging, AWholeDirectoryMovesIntoPlaceAndFilesNotReachedGoAtTheEnd) {
  HostStagingArea area(disk);
  ASSERT_TRUE(area.open(0x80));
  ASSERT_TRUE(area.stage("JPEGFAIL", "00000002.JPG", 2 * 512, 12304, cancelled));
  ASSERT_TRUE(area.stage("JPEGFAIL", "00000020.JPG", 32 * 512, 4096, cancelled));
  ASSERT_TRUE(area.stage("JPEGFAIL", "00000030.JPG", 48 * 512, 512, cancelled));
  EXPECT_TRUE(area.holds("JPEGFAIL", "00000020.JPG", 4096));
  // Another byte count, a file not staged, another directory.
  EXPECT_FALSE(area.holds("JPEGFAIL", "00000020.JPG", 4095));
  EXPECT_FALSE(area.holds("JPEGFAIL", "00000040.JPG", 4096));
  EXPECT_FALSE(area.holds("JPEGFIND", "00000020.JPG", 4096));

  ASSERT_TRUE(area.move_directory("JPEGFAIL", "JPEGFAIL"));
  struct stat info;
  ASSERT_EQ(lstat("JPEGFAIL", &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(read_file(dir_.file("JPEGFAIL/00000002.JPG")), disk_text().substr(1024, 12304));
  EXPECT_EQ(read_file(dir_.file("JPEGFAIL/00000020.JPG")), disk_text().substr(32 * 512, 4096));
  area.reached("JPEGFAIL", "00000002.JPG");
  // A file that is not one of the run's image files stays.
  write_file(dir_.file("JPEGFAIL/notes.txt"), "a user's file");

  // The run ends before the second file is reached: it goes with the one
  // after it, the first stays.
  area.remove();
  EXPECT_TRUE(entries(".", ".sarvelt-staging-").empty());
  EXPECT_EQ(entries("JPEGFAIL", "0"), std::vector<std::string>{"00000002.JPG"});
  EXPECT_EQ(read_file(dir_.file("JPEGFAIL/notes.txt")), "a user's file");
}

TEST_F(HostStaging, AMovedDirectoryWhoseEveryFileWasReachedStaysWhole) {
  HostStagingArea area(disk);
  ASSERT_TRUE(area.open(0x80));
  ASSERT_TRUE(area.stage("JPEGFAIL", "00000002.JPG", 2 * 512, 12304, cancelled));
  ASSERT_TRUE(area.stage("JPEGFAIL", "00000020.JPG", 32 * 512, 4096, cancelled));
  ASSERT_TRUE(area.move_directory("JPEGFAIL", "JPEGFAIL"));
  area.reached("JPEGFAIL", "00000002.JPG");
  area.reached("JPEGFAIL", "00000020.JPG");
  area.remove();
  std::vector<std::string> left = entries("JPEGFAIL", "0");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"00000002.JPG", "00000020.JPG"}));
}

TEST_F(HostStaging, AnOutputDirectoryThatIsThereIsNotReplaced) {
  write_file(dir_.file("JPEGFIND/user.txt"), "a user's file");
  HostStagingArea area(disk);
  ASSERT_TRUE(area.open(0x80));
  ASSERT_TRUE(area.stage("JPEGFIND", "00000002.JPG", 2 * 512, 12304, cancelled));
  EXPECT_FALSE(area.move_directory("JPEGFIND", "JPEGFIND"));
  EXPECT_EQ(read_file(dir_.file("JPEGFIND/user.txt")), "a user's file");
  // The copy is placed by itself instead, and keeps one name once the area
  // is gone.
  ASSERT_TRUE(area.place("JPEGFIND", "00000002.JPG", 12304, "JPEGFIND\\00000002.JPG"));
  area.remove();
  EXPECT_TRUE(entries(".", ".sarvelt-staging-").empty());
  struct stat info;
  ASSERT_EQ(lstat("JPEGFIND/00000002.JPG", &info), 0);
  EXPECT_EQ(info.st_nlink, 1u);
  EXPECT_EQ(read_file(dir_.file("JPEGFIND/00000002.JPG")), disk_text().substr(1024, 12304));
}

// An output directory that is there, even empty, is the user's: it keeps
// its inode and its mode (a group's, with its set-group-ID bit), and the
// copies are placed into it.
TEST_F(HostStaging, AnEmptyOutputDirectoryThatIsThereKeepsItsMode) {
  ASSERT_EQ(chmod("JPEGFIND", 02770), 0);
  struct stat before;
  ASSERT_EQ(lstat("JPEGFIND", &before), 0);
  HostStagingArea area(disk);
  ASSERT_TRUE(area.open(0x80));
  ASSERT_TRUE(area.stage("JPEGFIND", "00000002.JPG", 2 * 512, 12304, cancelled));
  EXPECT_FALSE(area.move_directory("JPEGFIND", "JPEGFIND"));
  ASSERT_TRUE(area.place("JPEGFIND", "00000002.JPG", 12304, "JPEGFIND\\00000002.JPG"));
  area.remove();
  struct stat after;
  ASSERT_EQ(lstat("JPEGFIND", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(read_file(dir_.file("JPEGFIND/00000002.JPG")), disk_text().substr(1024, 12304));
}

// A move stands for a create only onto nothing or onto a plain file of the
// user's with one name; everything else is left for the create to judge.
struct DestinationCase {
  const char* label;
  const char* setup;  // shell commands run in the directory first
  bool placed;
};

void PrintTo(const DestinationCase& c, std::ostream* out) { *out << c.label; }

class Destination : public HostStaging, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(Destination, IsReplacedOnlyWhereACreateWouldGiveTheSameFile) {
  ASSERT_EQ(testing::run_command(GetParam().setup).status, 0);
  struct stat before;
  const bool existed = lstat("JPEGFIND/00000002.JPG", &before) == 0;
  HostStagingArea area(disk);
  ASSERT_TRUE(area.open(0x80));
  ASSERT_TRUE(area.stage("JPEGFIND", "00000002.JPG", 2 * 512, 12304, cancelled));
  EXPECT_EQ(area.place("JPEGFIND", "00000002.JPG", 12304, "JPEGFIND\\00000002.JPG"),
            GetParam().placed);
  struct stat after;
  ASSERT_EQ(lstat("JPEGFIND/00000002.JPG", &after), 0);
  if (GetParam().placed) {
    EXPECT_EQ(read_file(dir_.file("JPEGFIND/00000002.JPG")), disk_text().substr(1024, 12304));
    if (existed) {
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
  } else {
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  // The disk is never touched.
  EXPECT_EQ(read_file(dir_.file("HD0.IMG")), disk_text());
}

INSTANTIATE_TEST_SUITE_P(
    Names, Destination,
    ::testing::Values(
        DestinationCase{"Absent", "true", true},
        DestinationCase{"RegularFile", "echo old >JPEGFIND/00000002.JPG", true},
        DestinationCase{"RegularFileKeepsItsMode",
                        "echo old >JPEGFIND/00000002.JPG && chmod 600 JPEGFIND/00000002.JPG", true},
        DestinationCase{"LinkToTheDisk", "ln -s ../HD0.IMG JPEGFIND/00000002.JPG", false},
        DestinationCase{"DanglingLink", "ln -s nowhere JPEGFIND/00000002.JPG", false},
        DestinationCase{"HardLinkOfTheDisk", "ln HD0.IMG JPEGFIND/00000002.JPG", false},
        // The disk being read is that very file, HD0.IMG a link to it.
        DestinationCase{"TheDiskItself",
                        "mv HD0.IMG JPEGFIND/00000002.JPG && ln -s JPEGFIND/00000002.JPG HD0.IMG",
                        false},
        DestinationCase{"Directory", "mkdir JPEGFIND/00000002.JPG", false},
        DestinationCase{"Fifo", "mkfifo JPEGFIND/00000002.JPG", false}),
    [](const auto& instance) { return std::string(instance.param.label); });

// Areas in the current directory at a start: only those of ours whose run
// has ended go.
class Leftovers : public testing::InTempDirectory {};

void make_area(const std::string& name, const std::string& lock_text) {
  ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
  if (!lock_text.empty()) write_file(name + "/lock", lock_text);
  write_file(name + "/00000010-00000018-0010", "staged bytes");
}

TEST_F(Leftovers, OnlyAreasOfEndedRunsAreRemoved) {
  const std::string signature = "sarvelt staging area\n";
  make_area(".sarvelt-staging-dead01", signature);
  // With an output directory it was making.
  ASSERT_EQ(mkdir(".sarvelt-staging-dead01/JPEGFIND", 0777), 0);
  ASSERT_EQ(link(".sarvelt-staging-dead01/00000010-00000018-0010",
                 ".sarvelt-staging-dead01/JPEGFIND/00000010.JPG"),
            0);
  make_area(".sarvelt-staging-live01", signature);
  make_area(".sarvelt-staging-nolock", "");
  make_area(".sarvelt-staging-other1", "a user's file\n");
  // As long as the signature, other bytes.
  make_area(".sarvelt-staging-other2", std::string(signature.size() - 1, 'u') + "\n");
  make_area(".sarvelt-staging-longer-name", signature);
  write_file(".sarvelt-staging-file01", "a user's file");
  ASSERT_EQ(symlink(".sarvelt-staging-live01", ".sarvelt-staging-link01"), 0);
  // A live run holds its lock.
  const int held = open(".sarvelt-staging-live01/lock", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  HostStagingArea::remove_leftovers();

  std::vector<std::string> left = entries(".", ".sarvelt-staging-");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".sarvelt-staging-file01", ".sarvelt-staging-link01",
                                            ".sarvelt-staging-live01", ".sarvelt-staging-longer-name",
                                            ".sarvelt-staging-nolock", ".sarvelt-staging-other1",
                                            ".sarvelt-staging-other2"}));
  EXPECT_EQ(read_file(".sarvelt-staging-live01/00000010-00000018-0010"), "staged bytes");
  EXPECT_EQ(read_file(".sarvelt-staging-nolock/00000010-00000018-0010"), "staged bytes");
  close(held);

  // Once its run has ended, the live one goes too.
  HostStagingArea::remove_leftovers();
  left = entries(".", ".sarvelt-staging-live01");
  EXPECT_TRUE(left.empty());
}

}  // namespace
}  // namespace sarvelt

namespace sarvelt {
namespace {

// A tmpfs of 20 MiB (as root) as the current directory, HD0.IMG in it a link
// to `disk` elsewhere; the directory and the mount go with it.
class SmallFileSystem : public ::testing::Test {
 protected:
  void enter(const std::string& disk) {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to mount a small file system";
    }
    write_file(disk_dir_.file("disk.img"), disk);
    if (testing::run_command("mount -t tmpfs -o size=20m tmpfs " +
                             testing::shell_quote(small_.path()) + " 2>/dev/null")
            .status != 0) {
      GTEST_SKIP() << "no tmpfs could be mounted";
    }
    mounted_ = true;
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(small_.path().c_str()), 0);
    entered_ = true;
    ASSERT_EQ(symlink(disk_dir_.file("disk.img").c_str(), "HD0.IMG"), 0);
  }
  void TearDown() override {
    if (entered_) {
      EXPECT_EQ(chdir(previous_), 0);
    }
    if (mounted_) testing::run_command("umount " + testing::shell_quote(small_.path()));
  }

  testing::TempDir disk_dir_;
  testing::TempDir small_;
  char previous_[4096] = {};
  bool mounted_ = false;
  bool entered_ = false;
};

// A copy is staged only where it leaves the reserve free for the logs:
// 1 MiB is, 8 MiB is not.
TEST_F(SmallFileSystem, ACopyThatWouldEatTheReserveIsNotStaged) {
  std::string disk(uint64_t{10} << 20, '\0');
  for (size_t i = 0; i < disk.size(); i += 4096) disk[i] = static_cast<char>(i >> 12);
  enter(disk);
  if (IsSkipped() || HasFatalFailure()) return;
  bool small_staged = false;
  bool large_staged = true;
  {
    HostDiskService service;
    HostStagingArea area(service);
    std::atomic<bool> cancelled{false};
    if (area.open(0x80)) {
      small_staged = area.stage("JPEGFIND", "00000000.JPG", 0, uint64_t{1} << 20, cancelled);
      large_staged = area.stage("JPEGFIND", "00000800.JPG", uint64_t{1} << 20, uint64_t{8} << 20,
                                cancelled);
    }
    area.remove();
  }
  EXPECT_TRUE(small_staged);
  EXPECT_FALSE(large_staged);
}

// Copies one after another, each small beside the room: they are staged
// until the next would eat into the reserve, and not one after that, though
// the file system is not asked before each copy.
TEST_F(SmallFileSystem, ManySmallCopiesStopAtTheReserve) {
  enter(std::string(uint64_t{1} << 20, 'x'));
  if (IsSkipped() || HasFatalFailure()) return;
  int staged = 0;
  uint64_t free_after = 0;
  {
    HostDiskService service;
    HostStagingArea area(service);
    std::atomic<bool> cancelled{false};
    ASSERT_TRUE(area.open(0x80));
    bool refused = false;
    for (int i = 0; i < 16; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%08X.JPG", i);
      const bool whole = area.stage("JPEGFIND", name, 0, uint64_t{1} << 19, cancelled);  // 512 KiB
      if (!whole) refused = true;
      EXPECT_FALSE(whole && refused) << "a copy staged after one was refused: " << i;
      if (whole) ++staged;
    }
    struct statvfs space;
    ASSERT_EQ(statvfs(".", &space), 0);
    free_after = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
    area.remove();
  }
  EXPECT_GT(staged, 0);
  EXPECT_LT(staged, 16);
  EXPECT_GE(free_after, HostStagingArea::kReserveBytes);
  EXPECT_LT(free_after, HostStagingArea::kReserveBytes + (uint64_t{1} << 20));
}

}  // namespace
}  // namespace sarvelt
