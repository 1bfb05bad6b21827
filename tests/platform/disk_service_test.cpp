// The host disk service on real image files.
#include "platform/disk_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/sector_reader.h"
#include "support/host_fixtures.h"

namespace sarvelt {
namespace {

class InDirectory : public testing::InTempDirectory {
 protected:
  // An image of `sectors` sectors, byte i of sector s being s + 1.
  void make_image(const char* name, uint32_t sectors, uint32_t extra_bytes = 0) {
    std::string bytes(static_cast<size_t>(sectors) * 512 + extra_bytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i / 512 + 1);
    testing::write_file(dir_.file(name), bytes);
  }
};

TEST_F(InDirectory, ReadsSectorsOfHdNImg) {
  make_image("HD2.IMG", 32);
  HostDiskService disk;
  uint8_t buffer[4096];
  ASSERT_EQ(read_sectors(disk, 8, 5, buffer, 0x82, 0x4200), 0);
  for (int s = 0; s < 8; ++s) EXPECT_EQ(buffer[s * 512 + 100], s + 6);
}

TEST_F(InDirectory, AReadPastTheEndFailsAndZeroFillsWhatIsMissing) {
  make_image("HD0.IMG", 12, 100);  // 12 whole sectors and a torn one
  HostDiskService disk;
  uint8_t buffer[4096];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(read_sectors(disk, 8, 8, buffer, 0x80, 0x4200), 1);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(buffer[s * 512 + 511], s + 9) << s;
  for (size_t i = 4 * 512; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0) << i;
  // Wholly beyond the end.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(read_sectors(disk, 8, 4000, buffer, 0x80, 0x4200), 1);
  for (uint8_t byte : buffer) ASSERT_EQ(byte, 0);
}

TEST_F(InDirectory, AMissingImageFailsEveryReadWhenNoHostDiskStandsBehindIt) {
  char path[128];
  HostDiskService::disk_path(9, path, sizeof path);
  if (path[0] != '\0') GTEST_SKIP() << "this machine has a tenth disk: " << path;
  HostDiskService disk;
  uint8_t buffer[512];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(read_sectors(disk, 1, 0, buffer, 0x89, 0x4200), 1);
  for (uint8_t byte : buffer) ASSERT_EQ(byte, 0);
}

TEST_F(InDirectory, OpensTheDiskReadOnlyAndAReadOnlyImageWorks) {
  make_image("HD1.IMG", 8);
  ASSERT_EQ(chmod("HD1.IMG", 0444), 0);
  HostDiskService disk;
  uint8_t buffer[512];
  ASSERT_EQ(read_sectors(disk, 1, 7, buffer, 0x81, 0x4200), 0);
  EXPECT_EQ(buffer[0], 8);
  // Find the descriptor that stands for the image and look at its flags.
  bool seen = false;
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string(target) != dir_.file("HD1.IMG")) continue;
    const std::string info = testing::read_file("/proc/self/fdinfo/" + std::to_string(fd));
    const size_t at = info.find("flags:");
    ASSERT_NE(at, std::string::npos);
    const long flags = std::strtol(info.c_str() + at + 6, nullptr, 8);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    seen = true;
  }
  EXPECT_TRUE(seen);
}

TEST_F(InDirectory, ASymbolicLinkNamedHdNImgIsFollowed) {
  make_image("card.raw", 16);
  ASSERT_EQ(symlink("card.raw", "HD4.IMG"), 0);
  char path[128];
  HostDiskService::disk_path(4, path, sizeof path);
  EXPECT_STREQ(path, "HD4.IMG");
  HostDiskService disk;
  uint8_t buffer[512];
  ASSERT_EQ(read_sectors(disk, 1, 15, buffer, 0x84, 0x4200), 0);
  EXPECT_EQ(buffer[0], 16);
}

TEST_F(InDirectory, EveryRequestReturnsExactlyTheDisksBytesWhereverItFalls) {
  // Larger than the read-ahead windows, with a torn last sector.
  const uint32_t sectors = 5000;
  std::string bytes(static_cast<size_t>(sectors) * 512 + 77, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  testing::write_file(dir_.file("HD0.IMG"), bytes);
  HostDiskService disk;
  uint8_t buffer[4096];
  // Sequential blocks, jumps back and forth (a scan and a search), and the end.
  std::vector<uint32_t> starts;
  for (uint32_t s = 0; s < 3000; s += 8) starts.push_back(s);
  for (uint32_t s : {4990u, 17u, 2040u, 2047u, 2048u, 4992u, 4993u, 1u, 4999u, 5000u, 9000u})
    starts.push_back(s);
  for (uint32_t start : starts) {
    for (uint16_t count : {uint16_t{1}, uint16_t{8}}) {
      std::memset(buffer, 0xEE, sizeof buffer);
      const bool inside = start + count <= sectors;
      EXPECT_EQ(read_sectors(disk, count, start, buffer, 0x80, 0x4200), inside ? 0 : 1)
          << start << "+" << count;
      for (uint16_t s = 0; s < count; ++s) {
        const uint64_t at = (static_cast<uint64_t>(start) + s) * 512;
        const bool readable = start + s < sectors;
        for (size_t i = 0; i < 512; ++i) {
          const uint8_t expected = readable ? static_cast<uint8_t>(bytes[at + i]) : 0;
          ASSERT_EQ(buffer[s * 512 + i], expected) << start << "+" << count << " sector " << s;
        }
      }
    }
  }
}

TEST_F(InDirectory, InterleavedStreamsGetTheDisksBytes) {
  // A scan and a search taking turns block by block, the search from an odd
  // sector so that its blocks straddle the ends of its windows; then four
  // streams at once (a scan, a search, an extraction and single sectors
  // read backwards), more than there are windows, so that every refill
  // throws out a window another stream comes back to.
  const uint32_t sectors = 13000;  // about 6 MiB: several windows apart
  std::string bytes(static_cast<size_t>(sectors) * 512, '\0');
  uint32_t state = 777;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  testing::write_file(dir_.file("HD0.IMG"), bytes);
  HostDiskService disk;
  uint8_t buffer[4096];
  auto expect_disk_bytes = [&](uint32_t start, uint16_t count) {
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(read_sectors(disk, count, start, buffer, 0x80, 0x4200), 0) << start;
    ASSERT_EQ(std::memcmp(buffer, bytes.data() + uint64_t{start} * 512, count * 512u), 0)
        << start << "+" << count;
  };
  for (uint32_t step = 0; step < 600; ++step) {
    expect_disk_bytes(8 * step, 8);
    expect_disk_bytes(4001 + 8 * step, 8);
  }
  for (uint32_t step = 0; step < 600; ++step) {
    expect_disk_bytes(8 * step, 8);
    expect_disk_bytes(4001 + 8 * step, 8);
    expect_disk_bytes(7900 + 8 * step, 8);
    expect_disk_bytes(12999 - 3 * step, 1);
  }
}

}  // namespace
}  // namespace sarvelt
