// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs of the real program on a photo card made by real tools
// (scripts/make-photo-disk: sfdisk, mkfs.fat, mtools, cjpeg) whose reads fail
// with EIO over a 64 KiB region, through a preloaded library that damages
// the image's reads as a dying medium's (tests/support/failing_reads.c) and
// counts the reads that failed. Then an image just below sector FFFFFFFF of
// a sparse disk over 2 TiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

constexpr uint64_t kBadBytes = 65536;  // 16 blocks, 128 sectors

struct Photo {
  std::string sha256;
  uint32_t start;
  size_t size;
};

class FailingCard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "cjpeg"}) {
      if (!have_tool(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/test installs it)";
    }
    const CommandResult made = run_command(
        std::string(SARVELT_SOURCE_DIR) + "/scripts/make-photo-disk --out " +
        shell_quote(dir_.file("HD0.IMG")) + " --size-mib 40 --photos 4 --min-kb 100" +
        " --max-kb 300 --manifest " + shell_quote(dir_.file("manifest.tsv")) + " 2>/dev/null");
    ASSERT_EQ(made.status, 0);
    std::istringstream lines(read_file(dir_.file("manifest.tsv")));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string name, size, sha, start;
      std::getline(fields, name, '\t');
      std::getline(fields, size, '\t');
      std::getline(fields, sha, '\t');
      std::getline(fields, start, '\t');
      photos_[name] = Photo{sha, static_cast<uint32_t>(std::stoul(start, nullptr, 16)),
                            std::stoul(size)};
    }
    ASSERT_EQ(photos_.size(), 4u);
  }

  // Runs the program over the whole partition with reads failing on
  // [bad, bad + 64 KiB); returns the count of failing reads.
  unsigned long run_damaged(uint64_t bad) {
    const std::string count = dir_.file("failing.count");
    const CommandResult run = run_command(
        "cd " + shell_quote(dir_.path()) + " && printf '800\\ny11000\\nyy' | " +
        "ASAN_OPTIONS=verify_asan_link_order=0 " + preloaded(SARVELT_FAILING_READS) +
        "FAILING_READS_FILE=HD0.IMG FAILING_READS_RANGES=" + std::to_string(bad) + ":" +
        std::to_string(kBadBytes) + " FAILING_READS_COUNT=" + shell_quote(count) +
        " timeout 300 " + shell_quote(SARVELT_BINARY) + " >/dev/null 2>&1; echo $?");
    EXPECT_EQ(run.output, "0\n");
    const std::string counted = read_file(count);
    return counted.empty() ? ~0ul : std::stoul(counted);
  }

  std::string recovered(uint32_t start) const {
    char name[32];
    std::snprintf(name, sizeof name, "JPEGFIND/%08X.JPG", start);
    return dir_.file(name);
  }

  TempDir dir_;
  std::map<std::string, Photo> photos_;
};

// Damage in the card's free space: the scan meets it once, and each of its
// 16 blocks costs five requests and eight single sectors. Every photo comes
// back byte for byte.
TEST_F(FailingCard, DamageInFreeSpaceCostsFiveRequestsAndEightSectorsPerBlock) {
  const uint64_t bad = (uint64_t{16} << 20) + 4096;  // far behind the photos
  EXPECT_EQ(run_damaged(bad), 16u * (5 + 8));
  for (const auto& [name, photo] : photos_)
    EXPECT_EQ(sha256_of(recovered(photo.start)), photo.sha256) << name;
}

// Damage inside a photo: the scan, the end-marker search and the copy each
// meet it once (five requests a block they touch, then its 128 sectors one
// by one); the photo gets zeros there and its other bytes, the other photos
// all of theirs.
TEST_F(FailingCard, DamageInAPhotoIsZerosInItsFileAndCostsEachReaderOnePass) {
  const Photo& hit = photos_.at("IMG_0002.JPG");
  const uint64_t bad = (uint64_t{hit.start} + 40) * 512;
  ASSERT_LT(40 * 512 + kBadBytes, hit.size);
  const unsigned long failing = run_damaged(bad);
  // Each reader's blocks straddle the damage at most one block more.
  EXPECT_LE(failing, 3u * (5 * 17 + 128));
  EXPECT_GE(failing, 3u * (5 * 16 + 128));

  std::string expected =
      read_file(dir_.file("HD0.IMG")).substr(uint64_t{hit.start} * 512, hit.size);
  expected.replace(40 * 512, kBadBytes, kBadBytes, '\0');
  const std::string file = read_file(recovered(hit.start));
  ASSERT_EQ(file.size(), expected.size());
  EXPECT_TRUE(file == expected);
  for (const auto& [name, photo] : photos_) {
    if (&photo != &hit) {
      EXPECT_EQ(sha256_of(recovered(photo.start)), photo.sha256) << name;
    }
  }
}

// A sparse disk of 2 TiB + 1 MiB (only its written sectors take room) with
// an image from sector FFFFFFF0 whose end marker lies past sector FFFFFFFF,
// and FF D9 pairs in the sectors after the boot record, where a read that
// wrapped to sector 0 would find an end: the image is measured and copied
// from the sectors that follow it.
TEST(TopOfTheDisk, AnImageJustBelowSectorFFFFFFFFIsReadOnPastIt) {
  TempDir dir;
  const std::string path = dir.file("HD0.IMG");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const uint64_t top = 0xFFFFFFF0u;
  if (::ftruncate(fd, static_cast<off_t>((uint64_t{1} << 41) + (1 << 20))) != 0) {
    ::close(fd);
    GTEST_SKIP() << "the file system holds no 2 TiB file";
  }
  std::string front(64 * 512, '\0');
  for (size_t i = 512; i < front.size(); i += 2) front.replace(i, 2, "\xFF\xD9");
  front[446 + 4] = 0x0C;  // one partition from sector 8 to the top
  for (int i = 0; i < 4; ++i) {
    front[446 + 8 + i] = static_cast<char>(8 >> (8 * i));
    front[446 + 12 + i] = static_cast<char>(0xFFFFFFF8u >> (8 * i));
  }
  front[510] = 0x55;
  front[511] = static_cast<char>(0xAA);
  // FF D8, an APP0 segment to relative sector 15 (sector FFFFFFFF), then
  // bytes that tell their sector, and FF D9 in sector 0x100000018.
  std::string image(40 * 512 + 102, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(0x20 + i / 512);
  image.replace(0, 6, std::string("\xFF\xD8\xFF\xE0\x1D\xFC", 6));
  image.replace(15 * 512, 2, std::string("\xFF\xDB", 2));
  image.replace(image.size() - 2, 2, "\xFF\xD9");
  ASSERT_EQ(::pwrite(fd, front.data(), front.size(), 0), static_cast<ssize_t>(front.size()));
  ASSERT_EQ(::pwrite(fd, image.data(), image.size(), static_cast<off_t>(top * 512)),
            static_cast<ssize_t>(image.size()));
  ::close(fd);

  const CommandResult run = run_command("cd " + shell_quote(dir.path()) +
                                        " && printf 'fffffff0\\ny10\\nyy' | timeout 120 " +
                                        shell_quote(SARVELT_BINARY) + " >/dev/null 2>&1; echo $?");
  EXPECT_EQ(run.output, "0\n");
  EXPECT_EQ(read_file(dir.file("SARVELT.LOG")), "fffffff0,      28,  66\r\n");
  const std::string file = read_file(dir.file("JPEGFIND/FFFFFFF0.JPG"));
  ASSERT_EQ(file.size(), image.size());
  EXPECT_TRUE(file == image);
}

}  // namespace
}  // namespace sarvelt::testing
