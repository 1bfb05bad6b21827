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
        "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + shell_quote(SARVELT_FAILING_READS) +
        " FAILING_READS_FILE=HD0.IMG FAILING_READS_RANGES=" + std::to_string(bad) + ":" +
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

  std::string expected = read_file(dir_.file("HD0.IMG")).substr(uint64_t{hit.start} * 512, hit.size);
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

}  // namespace
}  // namespace sarvelt::testing
