// SPDX-License-Identifier: GPL-3.0-or-later
// Photos of today's cameras on a card made by real tools: sfdisk, mkfs.fat,
// mcopy and mdel over JPEG files that cjpeg made of about 12, 24 and 40 MiB,
// beside small ones, and behind the partition the start of an image whose
// end never comes. By default the large ones land in JPEGFAIL cut at 10 MiB;
// with --max-image=64M every photo comes back whole in JPEGFIND, and the
// image without an end gives a JPEGFAIL file of exactly the limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

// Builds one card image for the whole suite, deletes its photos again and checks what the program
// recovers from the raw sectors. The photos' JPEG bytes are kept in memory, and each one's first
// sector is looked up in the finished image. That sector gives the name of the expected output
// file, so the indices of kPhotos, photos_ and starts_ must stay in step. Each test runs in a
// directory of its own, where HD0.IMG links to the shared card.
constexpr uint32_t kDiskMiB = 200;
constexpr uint32_t kPartitionStart = 0x800;
// 128 MiB in sectors of 512 bytes. The endless image thus starts at sector 0x800 + 0x40000 + 0x800
// = 0x41000, 130 MiB into the disk; the 70 MiB left must exceed the 64 MiB limit, or the disk's
// end would cut the image first.
constexpr uint32_t kPartitionSectors = 128 * 2048;
// Behind the partition: an image's first sector, then zeros to the disk's
// end, 70 MiB on.
constexpr uint32_t kEndlessStart = kPartitionStart + kPartitionSectors + 0x800;
constexpr uint64_t kTenMiB = uint64_t{10} << 20;

struct Photo {
  const char* name;
  int width;
  int height;
  int noise;  // 0..255
  // A fixed seed gives the same pixels on every run.
  uint32_t seed;
};

// Noise at quality 100 takes about 2 bytes a pixel.
const Photo kPhotos[] = {
    {"SMALL1.JPG", 400, 300, 80, 1},
    {"LARGE12.JPG", 3000, 2100, 255, 2},
    {"SMALL2.JPG", 900, 600, 120, 3},
    {"LARGE24.JPG", 4300, 2930, 255, 4},
    {"LARGE40.JPG", 5600, 3750, 255, 5},
};

// A binary PPM: a text header, then three bytes a pixel. Each byte is a ramp plus a pseudo-random
// 0..noise, modulo 256, so a larger noise compresses worse and makes a larger JPEG.
std::string ppm(const Photo& p) {
  std::string out = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  const size_t header = out.size();
  out.resize(header + static_cast<size_t>(p.width) * p.height * 3);
  uint32_t x = p.seed;
  for (size_t i = header; i < out.size(); ++i) {
    x = x * 1103515245u + 12345u;
    // The upper bits are taken because the low bits of such a generator repeat after a short
    // period.
    const uint32_t n = (x >> 16) % static_cast<uint32_t>(p.noise + 1);
    out[i] = static_cast<char>((i * 7 + n) & 0xFF);
  }
  return out;
}

// The assertion leaves only this function: after a failed step the caller goes on with the next
// one. The redirection added at the end covers just the last command of a pipeline.
void fixture(const std::string& command) {
  const CommandResult result = run_command(command + " 2>&1");
  ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

// Where `bytes` stand whole on `disk`, in sectors; -1 when not in one piece.
int64_t sector_of(const std::string& disk, const std::string& bytes) {
  const std::string head = bytes.substr(0, 4096);
  // The first 4 KiB find candidates cheaply; a hit counts only on a sector boundary and with every
  // byte following in order. Empty `bytes` would match at sector 0, which SetUp rejects along with
  // -1.
  for (size_t at = disk.find(head); at != std::string::npos; at = disk.find(head, at + 1))
    if (at % 512 == 0 && disk.compare(at, bytes.size(), bytes) == 0)
      return static_cast<int64_t>(at / 512);
  return -1;
}

std::string file_name(uint32_t sector) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X.JPG", sector);
  return name;
}

class LargePhotos : public ::testing::Test {
 protected:
  // Returns with made_ still null when a tool is missing, which SetUp turns into a skip.
  static void SetUpTestSuite() {
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "mdel", "cjpeg", "truncate"})
      if (!have_tool(tool)) return;
    made_ = new TempDir;
    const std::string disk = made_->file("card.img");
    // The same partition start is given in three ways: mtools takes a byte offset after @@ (2048 *
    // 512 = 1048576), while sfdisk and mkfs.fat take sectors. The size for mkfs.fat is in blocks
    // of 1 KiB, hence the division by 2.
    const std::string volume = shell_quote(disk + "@@" + std::to_string(kPartitionStart * 512));
    std::string files;
    for (const Photo& p : kPhotos) {
      const std::string raw = made_->file("photo.ppm");
      write_file(raw, ppm(p));
      fixture("cjpeg -quality 100 -outfile " + shell_quote(made_->file(p.name)) + " " +
              shell_quote(raw));
      photos_.push_back(read_file(made_->file(p.name)));
      files += " " + shell_quote(made_->file(p.name));
    }
    fixture("truncate -s " + std::to_string(kDiskMiB) + "M " + shell_quote(disk));
    fixture("printf 'label: dos\\nstart=" + std::to_string(kPartitionStart) + ", size=" +
            std::to_string(kPartitionSectors) + ", type=c\\n' | PATH=$PATH:/usr/sbin:/sbin sfdisk -q " +
            shell_quote(disk));
    fixture("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -F 32 -n CAMERA --offset " +
            std::to_string(kPartitionStart) + " " + shell_quote(disk) + " " +
            std::to_string(kPartitionSectors / 2));
    fixture("MTOOLS_SKIP_CHECK=1 mcopy -i " + volume + files + " ::");
    // Deleting frees the directory entries and clusters but leaves the data in place, so the
    // photos can still be located below.
    fixture("MTOOLS_SKIP_CHECK=1 mdel -i " + volume + " '::*.JPG'");
    // The endless image: FF D8, an APP0 segment, then nothing but zeros.
    const std::string start("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00",
                            20);
    // Octal escapes, since the zero bytes could not stand in a shell command. Without conv=notrunc
    // dd would cut the disk off behind these 20 bytes.
    fixture("printf '" + std::string("\\377\\330\\377\\340\\000\\020JFIF\\000\\001\\001\\000\\000\\001\\000\\001\\000\\000") +
            "' | dd of=" + shell_quote(disk) + " bs=512 seek=" + std::to_string(kEndlessStart) +
            " conv=notrunc status=none");
    const std::string bytes = read_file(disk);
    for (const std::string& photo : photos_) starts_.push_back(sector_of(bytes, photo));
    endless_ = bytes.substr(uint64_t{kEndlessStart} * 512, 512);
    ok_ = endless_.compare(0, start.size(), start) == 0;
  }
  static void TearDownTestSuite() {
    delete made_;
    made_ = nullptr;
  }
  void SetUp() override {
    if (made_ == nullptr || !ok_) GTEST_SKIP() << "needs sfdisk, mkfs.fat, mtools and cjpeg";
    // Photos in one piece are what the tests rely on: a fragmented one could not be compared as a
    // run of sectors, and -1 would give a meaningless file name.
    for (size_t i = 0; i < photos_.size(); ++i)
      ASSERT_GT(starts_[i], 0) << kPhotos[i].name << " does not lie in one piece";
    // These bounds keep the cases apart: LARGE12 must pass the default 10 MiB, and LARGE40 must
    // stay under the 64 MiB of the second test.
    ASSERT_GT(photos_[1].size(), 11u << 20);
    ASSERT_GT(photos_[4].size(), 36u << 20);
    ASSERT_LT(photos_[4].size(), 60u << 20);
    fixture("ln -s " + shell_quote(made_->file("card.img")) + " " + shell_quote(dir_.file("HD0.IMG")));
  }

  CommandResult run(const std::string& options) {
    // A run that hangs is ended after 300 s and shows up as a nonzero status.
    return run_command("cd " + shell_quote(dir_.path()) + " && timeout 300 " +
                       shell_quote(SARVELT_BINARY) + " --whole-disk " + options +
                       " </dev/null >/dev/null 2>errors.txt");
  }
  std::string found(size_t i) const {
    return read_file(dir_.file("JPEGFIND/" + file_name(static_cast<uint32_t>(starts_[i]))));
  }
  std::string failed(size_t i) const {
    return read_file(dir_.file("JPEGFAIL/" + file_name(static_cast<uint32_t>(starts_[i]))));
  }

  static TempDir* made_;
  static std::vector<std::string> photos_;
  static std::vector<int64_t> starts_;
  static std::string endless_;
  static bool ok_;
  TempDir dir_;
};

TempDir* LargePhotos::made_ = nullptr;
std::vector<std::string> LargePhotos::photos_;
std::vector<int64_t> LargePhotos::starts_;
std::string LargePhotos::endless_;
bool LargePhotos::ok_ = false;

TEST_F(LargePhotos, ByDefaultTheLargeOnesAreCutAtTenMiB) {
  ASSERT_EQ(run("").status, 0) << read_file(dir_.file("errors.txt"));
  for (size_t i = 0; i < photos_.size(); ++i) {
    SCOPED_TRACE(kPhotos[i].name);
    if (photos_[i].size() < kTenMiB) {
      // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
      EXPECT_TRUE(found(i) == photos_[i]);
    } else {
      const std::string cut = failed(i);
      EXPECT_EQ(cut.size(), kTenMiB);
      EXPECT_TRUE(cut == photos_[i].substr(0, kTenMiB));
    }
  }
  const std::string endless = read_file(dir_.file("JPEGFAIL/" + file_name(kEndlessStart)));
  EXPECT_EQ(endless.size(), kTenMiB);
}

TEST_F(LargePhotos, WithALargerLimitEveryPhotoComesBackWhole) {
  ASSERT_EQ(run("--max-image=64M").status, 0) << read_file(dir_.file("errors.txt"));
  for (size_t i = 0; i < photos_.size(); ++i) {
    SCOPED_TRACE(kPhotos[i].name);
    const std::string whole = found(i);
    EXPECT_EQ(whole.size(), photos_[i].size());
    EXPECT_TRUE(whole == photos_[i]);
  }
  // The image whose end never comes: exactly the limit, its first sector
  // and zeros; JPEGERR.LOG holds it with the limit as its count.
  const std::string endless = read_file(dir_.file("JPEGFAIL/" + file_name(kEndlessStart)));
  // Fatal, because the search for a nonzero byte from 512 on would also succeed on a file too
  // short to have one.
  ASSERT_EQ(endless.size(), uint64_t{64} << 20);
  EXPECT_TRUE(endless.substr(0, 512) == endless_);
  EXPECT_EQ(endless.find_first_not_of('\0', 512), std::string::npos);
  char record[32];
  // The limit is counted in sectors: 0x20000 * 512 bytes = 64 MiB. The record reads "   41000,
  // 20000,   0" and a CR LF.
  std::snprintf(record, sizeof record, "%8x,%8x,%4x\r\n", kEndlessStart, 0x20000u, 0u);
  EXPECT_EQ(read_file(dir_.file("JPEGERR.LOG")), record);
  EXPECT_NE(read_file(dir_.file("errors.txt")).find("sarvelt: 5 images in JPEGFIND, 1 in JPEGFAIL\n"),
            std::string::npos)
      << read_file(dir_.file("errors.txt"));
}

TEST_F(LargePhotos, AWrongSizeIsSaidBeforeAnythingIsRead) {
  // A size under the default, one too large, an unknown suffix and no value at all.
  for (const char* option : {"--max-image=9M", "--max-image=5G", "--max-image=64MB", "--max-image"}) {
    SCOPED_TRACE(option);
    const CommandResult bad = run_command("cd " + shell_quote(dir_.path()) + " && " +
                                          shell_quote(SARVELT_BINARY) + " " + option +
                                          " </dev/null 2>&1");
    EXPECT_EQ(bad.status, 2);
    // rfind from position 0 matches only at the start, so the message must be the first thing
    // printed.
    EXPECT_EQ(bad.output.rfind(std::string("sarvelt: ") + option + ": ", 0), 0u) << bad.output;
    EXPECT_EQ(bad.output.find("\x1b["), std::string::npos) << "the screen was touched";
  }
}

}  // namespace
}  // namespace sarvelt::testing
