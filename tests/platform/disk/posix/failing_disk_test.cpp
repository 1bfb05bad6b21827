// SPDX-License-Identifier: GPL-3.0-or-later
// The host disk service over a real image whose reads fail on a chosen
// region, as a damaged medium's do (a read that starts there fails, one that
// runs into it ends short in front of it), and what reads past the end cost.
#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "disk/sector_reader.h"
#include "platform/disk/host_disk_service.h"
#include "support/host_fixtures.h"

namespace sarvelt {
namespace {

// Every read the service makes, and the damaged region.
struct DeviceRead {
  off_t offset;
  size_t count;
  bool failed;
};
std::vector<DeviceRead> device_reads;
off_t bad_start = 0;
off_t bad_end = 0;

ssize_t damaged_pread(int fd, void* out, size_t count, off_t offset) {
  if (offset >= bad_start && offset < bad_end) {
    device_reads.push_back({offset, count, true});
    errno = EIO;
    return -1;
  }
  if (offset < bad_start && static_cast<size_t>(bad_start - offset) < count)
    count = static_cast<size_t>(bad_start - offset);
  device_reads.push_back({offset, count, false});
  return ::pread(fd, out, count, offset);
}

class DamagedImage : public testing::InTempDirectory {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    device_reads.clear();
    bad_start = bad_end = 0;
  }
  // An image of `sectors` sectors, byte i of sector s being s + 1 (mod 256).
  void make_image(uint32_t sectors) {
    bytes_.assign(static_cast<size_t>(sectors) * 512, '\0');
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<char>(i / 512 + 1);
    testing::write_file(dir_.file("HD0.IMG"), bytes_);
  }
  size_t failing_reads() const {
    size_t n = 0;
    for (const DeviceRead& r : device_reads) n += r.failed;
    return n;
  }
  std::string bytes_;
};

// A scan over 16 unreadable blocks that start 4 KiB into a read-ahead
// window: every block of the damage costs its five requests and its eight
// sectors, and no more; the window fill that runs into the damage ends in
// front of it and is not repeated for the blocks around it.
TEST_F(DamagedImage, AScanPaysFiveRequestsAndEightSectorsPerUnreadableBlock) {
  make_image(4096);  // 2 MiB
  bad_start = (1 << 20) + 4096;
  bad_end = bad_start + 65536;
  HostDiskService disk(damaged_pread);
  uint8_t buffer[4096];
  for (uint32_t sector = 0; sector < 4096; sector += 8) {
    const off_t at = off_t{sector} * 512;
    const bool bad = at >= bad_start && at < bad_end;
    ASSERT_EQ(read_sectors(disk, 8, sector, buffer, 0x80, ReadStream::kBlocks), bad ? 1 : 0) << sector;
    for (size_t i = 0; i < sizeof buffer; ++i)
      ASSERT_EQ(buffer[i], bad ? 0 : static_cast<uint8_t>(bytes_[at + i])) << sector;
  }
  EXPECT_EQ(failing_reads(), 16u * (5 + 8));
  for (off_t block = bad_start; block < bad_end; block += 4096) {
    size_t requests = 0, sectors = 0;
    for (const DeviceRead& r : device_reads) {
      if (!r.failed) continue;
      if (r.offset == block && r.count >= 4096) ++requests;
      if (r.offset >= block && r.offset < block + 4096 && r.count == 512) ++sectors;
    }
    EXPECT_EQ(requests, 5u) << block;
    EXPECT_EQ(sectors, 8u) << block;
  }
  // Past the damage's first block, and right behind it, requests go to the
  // disk as themselves: no read there is larger than a block.
  for (const DeviceRead& r : device_reads) {
    if (r.offset > bad_start && r.offset < bad_end + 4096) {
      EXPECT_LE(r.count, 4096u) << r.offset;
    }
  }
}

// Requests past the end of a 12-sector disk: wholly past it they fail at
// once, without a read of the disk, and hold zeros; partly past it they read
// the sectors that exist.
struct PastEndCase {
  const char* label;
  uint32_t sector;
  uint16_t count;
  uint16_t result;
  uint32_t sectors_with_data;  // from the request's first sector on
  bool costs_no_read;  // of the disk
};

void PrintTo(const PastEndCase& c, std::ostream* out) { *out << c.label; }

class PastTheEnd : public DamagedImage, public ::testing::WithParamInterface<PastEndCase> {};

TEST_P(PastTheEnd, CostsNoReadOfTheDisk) {
  const PastEndCase& c = GetParam();
  make_image(12);
  HostDiskService disk(damaged_pread);
  uint8_t buffer[4096];
  ASSERT_EQ(read_sectors(disk, 1, 0, buffer, 0x80, ReadStream::kBlocks), 0);  // opens the disk
  device_reads.clear();
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(read_sectors(disk, c.count, c.sector, buffer, 0x80, ReadStream::kBlocks), c.result);
  if (c.costs_no_read) {
    EXPECT_TRUE(device_reads.empty());
  }
  for (uint32_t s = 0; s < c.count; ++s) {
    const uint8_t expected = s < c.sectors_with_data ? static_cast<uint8_t>(c.sector + s + 1) : 0;
    for (int i = 0; i < 512; ++i) ASSERT_EQ(buffer[s * 512 + i], expected) << "sector " << s;
  }
  // And again: the size is not taken anew for every request.
  device_reads.clear();
  EXPECT_EQ(read_sectors(disk, c.count, c.sector, buffer, 0x80, ReadStream::kBlocks), c.result);
  if (c.costs_no_read) {
    EXPECT_TRUE(device_reads.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PastTheEnd,
    ::testing::Values(PastEndCase{"LastBlockInside", 4, 8, 0, 8, false},
                      PastEndCase{"PartlyPast", 8, 8, 1, 4, false},
                      PastEndCase{"RightAtTheEnd", 12, 8, 1, 0, true},
                      PastEndCase{"FarPast", 4000, 8, 1, 0, true},
                      PastEndCase{"OneSectorPast", 12, 1, 1, 0, true},
                      PastEndCase{"TopOfTheSectorRange", 0xFFFFFFF8u, 8, 1, 0, true}),
    [](const auto& instance) { return std::string(instance.param.label); });

// A disk that grows while it is read: the first request past the end it had
// at the open takes its size again and reads the new sectors.
// Once the disk has shown an error, nothing is served in place: each block
// is its own request again, with its attempts.
TEST_F(DamagedImage, NothingIsHeldOnceTheDiskHasFailed) {
  make_image(4096);
  bad_start = (1 << 20) + 4096;
  bad_end = bad_start + 4096;
  HostDiskService disk(damaged_pread);
  uint8_t buffer[4096];
  ASSERT_EQ(read_sectors(disk, 8, 0, buffer, 0x80, ReadStream::kBlocks), 0);
  EXPECT_GE(disk.held(0x80, 8).count, 8u);
  EXPECT_EQ(read_sectors(disk, 8, bad_start / 512, buffer, 0x80, ReadStream::kBlocks), 1);
  ASSERT_EQ(read_sectors(disk, 8, 0, buffer, 0x80, ReadStream::kBlocks), 0);
  EXPECT_EQ(disk.held(0x80, 0).count, 0u);
  EXPECT_EQ(disk.held(0x80, 8).count, 0u);
}

TEST_F(DamagedImage, AGrownDiskIsReadToItsNewEnd) {
  make_image(16);
  HostDiskService disk(damaged_pread);
  uint8_t buffer[4096];
  ASSERT_EQ(read_sectors(disk, 8, 0, buffer, 0x80, ReadStream::kBlocks), 0);
  make_image(32);
  ASSERT_EQ(read_sectors(disk, 8, 16, buffer, 0x80, ReadStream::kBlocks), 0);
  EXPECT_EQ(buffer[0], 17);
  EXPECT_EQ(buffer[4095], 24);
  EXPECT_EQ(read_sectors(disk, 8, 32, buffer, 0x80, ReadStream::kBlocks), 1);
  device_reads.clear();
  EXPECT_EQ(read_sectors(disk, 8, 40, buffer, 0x80, ReadStream::kBlocks), 1);
  EXPECT_TRUE(device_reads.empty());
}

}  // namespace
}  // namespace sarvelt
