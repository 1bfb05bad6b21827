// SPDX-License-Identifier: GPL-3.0-or-later
// Disks a run of the partition tables cannot scan, made by real tools: a
// camera card whose sector 0 was wiped, and a stick formatted as one FAT32
// volume with no partition table at all. --whole-disk recovers every photo
// of both, byte for byte; --list tells what each disk is. The photos come
// from scripts/make-photo-disk (cjpeg, mcopy, mdel).
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

constexpr char kZeroedTableAdvice[] =
    "sarvelt: hd0: HD0.IMG: sector 0 holds no partition table (it does not end in 55 AA)\n"
    "sarvelt: to scan the whole disk without its tables: sarvelt --whole-disk hd0\n";

// Runs a fixture command; a failure stops the test with its output.
void fixture(const std::string& command) {
  const CommandResult result = run_command(command + " 2>&1");
  ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

struct ProgramRun {
  int status;
  std::string console;
  std::string errors;
};

ProgramRun run_in(const std::string& directory, const std::string& arguments) {
  const CommandResult run = run_command("cd " + shell_quote(directory) + " && timeout 120 " +
                                        shell_quote(SARVELT_BINARY) + " " + arguments +
                                        " </dev/null 2>errors.txt");
  return ProgramRun{run.status, run.output, read_file(directory + "/errors.txt")};
}

// The sha256 of every file in `directory`, by name.
std::map<std::string, std::string> hashes_in(const std::string& directory) {
  std::map<std::string, std::string> hashes;
  std::istringstream lines(
      run_command("cd " + shell_quote(directory) + " 2>/dev/null && sha256sum *").output);
  for (std::string hash, name; lines >> hash >> name;) hashes[name] = hash;
  return hashes;
}

class WholeDisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "cjpeg", "exiftool"})
      if (!have_tool(tool)) return;
    made_ = new TempDir;
    // A card of 40 MiB: a table, FAT32, four deleted photos in one piece.
    const CommandResult card = run_command(
        shell_quote(SARVELT_SOURCE_DIR "/scripts/make-photo-disk") + " --out " +
        shell_quote(made_->file("card.img")) + " --size-mib 40 --photos 4 --max-kb 200" +
        " --manifest " + shell_quote(made_->file("photos.tsv")) + " --keep-photos " +
        shell_quote(made_->file("photos")) + " --quiet 2>&1");
    if (card.status != 0) {
      std::fprintf(stderr, "make-photo-disk: %s\n", card.output.c_str());
      return;
    }
    std::istringstream manifest(read_file(made_->file("photos.tsv")));
    std::string line;
    std::getline(manifest, line);  // the header
    while (std::getline(manifest, line)) {
      std::istringstream fields(line);
      std::string name, size, hash, start, contiguous;
      fields >> name >> size >> hash >> start >> contiguous;
      if (contiguous == "yes") card_photos_[start + ".JPG"] = hash;
      photo_hashes_.push_back(hash);
    }
  }
  static void TearDownTestSuite() {
    delete made_;
    made_ = nullptr;
  }
  void SetUp() override {
    if (made_ == nullptr || card_photos_.empty())
      GTEST_SKIP() << "needs sfdisk, mkfs.fat, mtools, cjpeg and exiftool";
  }

  // A stick of 40 MiB formatted as one FAT32 volume, sector 0 its boot
  // sector; the photos copied on and deleted.
  static void make_stick(const std::string& path) {
    fixture("mkfs.fat -C -F 32 " + shell_quote(path) + " 40960 >/dev/null");
    fixture("mcopy -i " + shell_quote(path) + " " + shell_quote(made_->file("photos")) +
            "/*.JPG ::/");
    fixture("mdel -i " + shell_quote(path) + " '::/*.JPG'");
  }

  static TempDir* made_;
  static std::map<std::string, std::string> card_photos_;  // file name -> sha256
  static std::vector<std::string> photo_hashes_;
  TempDir dir_;
};

TempDir* WholeDisk::made_ = nullptr;
std::map<std::string, std::string> WholeDisk::card_photos_;
std::vector<std::string> WholeDisk::photo_hashes_;

// Sector 0 wiped: the tables end the run, and say the way; --whole-disk
// brings every photo back under its start sector's name.
TEST_F(WholeDisk, RecoversACardWhoseSectorZeroIsGone) {
  fixture("cp " + shell_quote(made_->file("card.img")) + " " + shell_quote(dir_.file("HD0.IMG")));
  fixture("dd if=/dev/zero of=" + shell_quote(dir_.file("HD0.IMG")) +
          " bs=512 count=1 conv=notrunc status=none");

  const ProgramRun tables = run_in(dir_.path(), "");
  EXPECT_EQ(tables.status, 1);
  EXPECT_NE(tables.console.find("   CODE     : 0x8003"), std::string::npos) << tables.console;
  EXPECT_EQ(tables.errors, kZeroedTableAdvice);

  const ProgramRun whole = run_in(dir_.path(), "--whole-disk");
  EXPECT_EQ(whole.status, 0) << whole.errors;
  EXPECT_EQ(whole.errors.rfind("sarvelt: read hd0 (HD0.IMG), sectors 0 to 13fff (hex): the "
                               "whole disk\nsarvelt: 4 images in JPEGFIND",
                               0),
            0u)
      << whole.errors;
  const std::map<std::string, std::string> found = hashes_in(dir_.file("JPEGFIND"));
  for (const auto& [name, hash] : card_photos_) {
    ASSERT_TRUE(found.count(name)) << name << " not recovered";
    EXPECT_EQ(found.at(name), hash) << name;
  }
}

// No partition table at all: the listing is empty and says so afterwards;
// --whole-disk by the stick's path recovers every photo.
TEST_F(WholeDisk, RecoversAStickFormattedWithoutAPartitionTable) {
  make_stick(dir_.file("stick.img"));

  const ProgramRun listed = run_in(dir_.path(), "--list stick.img");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.console,
            "stick.img: image file, 14000 sectors (hex), 40 MB; sector 0: a FAT32 file system, "
            "no partition table (use --whole-disk)\n");

  const ProgramRun tables = run_in(dir_.path(), "stick.img");
  EXPECT_EQ(tables.status, 0);
  EXPECT_NE(tables.console.find(" NO. State   Start      Max       System      Size\r\n\r\n"),
            std::string::npos)
      << tables.console;
  EXPECT_NE(tables.errors.find("sarvelt --whole-disk stick.img scans all of it\n"),
            std::string::npos)
      << tables.errors;

  const ProgramRun whole = run_in(dir_.path(), "--whole-disk stick.img");
  EXPECT_EQ(whole.status, 0) << whole.errors;
  std::map<std::string, int> recovered;
  for (const auto& [name, hash] : hashes_in(dir_.file("JPEGFIND"))) ++recovered[hash];
  for (const std::string& hash : photo_hashes_) EXPECT_EQ(recovered[hash], 1) << hash;
}

// The drives of a directory: an image, a link to a stick's image, a link
// to nothing, a loop device where one can be attached; then the host's own
// disks, each a device path.
TEST_F(WholeDisk, ListTellsWhatEveryDriveOfTheDirectoryIs) {
  fixture("cp " + shell_quote(made_->file("card.img")) + " " + shell_quote(dir_.file("HD0.IMG")));
  make_stick(dir_.file("stick.img"));
  ASSERT_EQ(symlink("stick.img", dir_.file("HD1.IMG").c_str()), 0);
  ASSERT_EQ(symlink("unplugged", dir_.file("HD2.IMG").c_str()), 0);
  std::unique_ptr<LoopDevice> loop;
  if (geteuid() == 0 && have_tool("losetup")) {
    loop = std::make_unique<LoopDevice>(made_->file("card.img"));
    if (!loop->device.empty()) {
      ASSERT_EQ(symlink(loop->device.c_str(), dir_.file("HD3.IMG").c_str()), 0);
    }
  }

  const ProgramRun listed = run_in(dir_.path(), "-l");
  EXPECT_EQ(listed.status, 0);
  std::istringstream lines(listed.console);
  std::vector<std::string> rows;
  for (std::string row; std::getline(lines, row);) rows.push_back(row);
  ASSERT_GE(rows.size(), 3u) << listed.console;
  EXPECT_EQ(rows[0], "hd0  HD0.IMG: image file, 14000 sectors (hex), 40 MB; sector 0: partition "
                     "table");
  EXPECT_EQ(rows[1], "hd1  HD1.IMG -> stick.img: image file, 14000 sectors (hex), 40 MB; sector "
                     "0: a FAT32 file system, no partition table (use --whole-disk)");
  EXPECT_EQ(rows[2], "hd2  HD2.IMG -> unplugged: cannot be read: No such file or directory (a "
                     "link to nothing)");
  size_t next = 3;
  if (loop && !loop->device.empty()) {
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[3], "hd3  HD3.IMG -> " + loop->device + ": loop device of " +
                           made_->file("card.img") +
                           ", fixed, 14000 sectors (hex), 40 MB; sector 0: partition table");
    next = 4;
  }
  // The drives without an image here are the host's whole disks.
  for (size_t i = next; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].substr(0, 2), "hd") << rows[i];
    EXPECT_EQ(rows[i].substr(3, 7), "  /dev/") << rows[i];
  }
  EXPECT_EQ(listed.errors, "");
}

}  // namespace
}  // namespace sarvelt::testing
