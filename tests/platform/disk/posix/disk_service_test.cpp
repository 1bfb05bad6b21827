// SPDX-License-Identifier: GPL-3.0-or-later
// The host disk service on real image files.
#include "platform/disk/host_disk_service.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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
  ASSERT_EQ(read_sectors(disk, 8, 5, buffer, 0x82, ReadStream::kBlocks), 0);
  for (int s = 0; s < 8; ++s) EXPECT_EQ(buffer[s * 512 + 100], s + 6);
}

TEST_F(InDirectory, AReadPastTheEndFailsAndZeroFillsWhatIsMissing) {
  make_image("HD0.IMG", 12, 100);  // 12 whole sectors and a torn one
  HostDiskService disk;
  uint8_t buffer[4096];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(read_sectors(disk, 8, 8, buffer, 0x80, ReadStream::kBlocks), 1);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(buffer[s * 512 + 511], s + 9) << s;
  for (size_t i = 4 * 512; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0) << i;
  // Wholly beyond the end.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(read_sectors(disk, 8, 4000, buffer, 0x80, ReadStream::kBlocks), 1);
  for (uint8_t byte : buffer) ASSERT_EQ(byte, 0);
}

TEST_F(InDirectory, AMissingImageFailsEveryReadWhenNoHostDiskStandsBehindIt) {
  char path[128];
  HostDiskService::disk_path(9, path, sizeof path);
  if (path[0] != '\0') GTEST_SKIP() << "this machine has a tenth disk: " << path;
  HostDiskService disk;
  uint8_t buffer[512];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(read_sectors(disk, 1, 0, buffer, 0x89, ReadStream::kBlocks), 1);
  for (uint8_t byte : buffer) ASSERT_EQ(byte, 0);
}

TEST_F(InDirectory, OpensTheDiskReadOnlyAndAReadOnlyImageWorks) {
  make_image("HD1.IMG", 8);
  ASSERT_EQ(chmod("HD1.IMG", 0444), 0);
  HostDiskService disk;
  uint8_t buffer[512];
  ASSERT_EQ(read_sectors(disk, 1, 7, buffer, 0x81, ReadStream::kBlocks), 0);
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
  ASSERT_EQ(read_sectors(disk, 1, 15, buffer, 0x84, ReadStream::kBlocks), 0);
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
      EXPECT_EQ(read_sectors(disk, count, start, buffer, 0x80, ReadStream::kBlocks), inside ? 0 : 1)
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

TEST_F(InDirectory, HeldSectorsAreWhatTheLastRequestsWindowHoldsAndNoMore) {
  // Two windows' worth and a torn last sector.
  const uint32_t sectors = 1500;
  std::string bytes(static_cast<size_t>(sectors) * 512 + 77, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 512);
  testing::write_file(dir_.file("HD0.IMG"), bytes);
  HostDiskService disk;
  EXPECT_EQ(disk.held(0x80, 0).count, 0u) << "nothing read yet";
  uint8_t buffer[4096];
  uint32_t total_held = 0;
  for (uint32_t s = 0; s + 8 <= sectors; s += 8) {
    ASSERT_EQ(read_sectors(disk, 8, s, buffer, 0x80, ReadStream::kBlocks), 0);
    const DiskService::HeldSectors held = disk.held(0x80, s);
    ASSERT_GE(held.count, 8u) << s;
    // In place, up to the window's end or the disk's last whole sector.
    ASSERT_LE(s + held.count, sectors);
    ASSERT_EQ(std::memcmp(held.bytes, bytes.data() + size_t{s} * 512, size_t{held.count} * 512), 0)
        << s;
    total_held = std::max(total_held, s + held.count);
  }
  EXPECT_EQ(total_held, sectors) << "the last whole sector is held, the torn one never";
  EXPECT_EQ(disk.held(0x80, sectors).count, 0u);
  EXPECT_EQ(disk.held(0x80, 9000).count, 0u);
  EXPECT_EQ(disk.held(0x81, 0).count, 0u);
  // A sector the last request's window does not hold.
  ASSERT_EQ(read_sectors(disk, 8, 0, buffer, 0x80, ReadStream::kBlocks), 0);
  EXPECT_EQ(disk.held(0x80, 1400).count, 0u);
}

TEST_F(InDirectory, AnImageThatShrinksUnderItsReadsFailsWhereItEndsNow) {
  // The first read sees the start of the image in place; then the file is
  // cut to 100 sectors. Where its pages are gone the read fails with zeros
  // (it is never taken from what was seen before), and what is left still
  // reads.
  make_image("HD0.IMG", 8192);
  HostDiskService disk;
  uint8_t buffer[4096];
  ASSERT_EQ(read_sectors(disk, 8, 0, buffer, 0x80, ReadStream::kBlocks), 0);
  ASSERT_EQ(truncate(dir_.file("HD0.IMG").c_str(), 100 * 512), 0);
  for (uint32_t start : {500u, 104u, 2040u}) {
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(read_sectors(disk, 8, start, buffer, 0x80, ReadStream::kBlocks), 1) << start;
    for (uint8_t byte : buffer) ASSERT_EQ(byte, 0) << start;
  }
  ASSERT_EQ(read_sectors(disk, 8, 40, buffer, 0x80, ReadStream::kBlocks), 0);
  for (int s = 0; s < 8; ++s) EXPECT_EQ(buffer[s * 512 + 7], 41 + s);
}

// The reads the service makes of the disk, counted.
int disk_reads = 0;
ssize_t counted_pread(int fd, void* out, size_t count, off_t offset) {
  ++disk_reads;
  return ::pread(fd, out, count, offset);
}

// Each stream reads 1 MiB block by block: the scan's from sector 0, the
// search's from sector 4096.
void read_stream(HostDiskService& disk, ReadStream stream, uint32_t step) {
  uint8_t block[4096];
  const uint32_t first = stream == ReadStream::kBlocks ? 0 : 4096;
  ASSERT_EQ(read_sectors(disk, 8, first + 8 * step, block, 0x80, stream), 0);
}

TEST_F(InDirectory, StreamsKeepTheirOwnWindows) {
  // Taking turns, the two streams cost the disk no more reads than each
  // costs alone: neither refills the other's window.
  make_image("HD0.IMG", 8192);
  constexpr uint32_t kSteps = 256;
  int alone = 0;
  for (ReadStream stream : {ReadStream::kBlocks, ReadStream::kSearch}) {
    HostDiskService disk(counted_pread);
    disk_reads = 0;
    for (uint32_t step = 0; step < kSteps; ++step) read_stream(disk, stream, step);
    alone += disk_reads;
  }
  HostDiskService disk(counted_pread);
  disk_reads = 0;
  for (uint32_t step = 0; step < kSteps; ++step) {
    read_stream(disk, ReadStream::kBlocks, step);
    read_stream(disk, ReadStream::kSearch, step);
  }
  EXPECT_EQ(disk_reads, alone);
  EXPECT_LT(alone, 20);  // read ahead in large windows, not block by block
}

// A disk read through the service with a clock of its own: a device at a
// card's speed (90 MiB/s), the page cache (no time at all), or the same
// device with a sector that cannot be read in the middle.
uint64_t fake_ns = 0;
uint64_t furthest_read = 0;  // where the furthest read of the disk began
uint64_t fake_clock() { return fake_ns; }
uint64_t furthest_end = 0;  // where the furthest-reaching read ended
ssize_t read_at_card_speed(int fd, void* out, size_t count, off_t offset) {
  fake_ns += count * 1'000'000'000 / (uint64_t{90} << 20);
  furthest_read = std::max(furthest_read, static_cast<uint64_t>(offset));
  furthest_end = std::max(furthest_end, static_cast<uint64_t>(offset) + count);
  return ::pread(fd, out, count, offset);
}
ssize_t read_from_cache(int fd, void* out, size_t count, off_t offset) {
  furthest_read = std::max(furthest_read, static_cast<uint64_t>(offset));
  return ::pread(fd, out, count, offset);
}
constexpr uint64_t kBadByte = uint64_t{40} << 20;
ssize_t read_damaged_card(int fd, void* out, size_t count, off_t offset) {
  const auto at = static_cast<uint64_t>(offset);
  if (at <= kBadByte && kBadByte < at + count) {
    if (at == kBadByte) {
      errno = EIO;
      return -1;
    }
    count = static_cast<size_t>(kBadByte - at);  // a read ends short before the damage
  }
  return read_at_card_speed(fd, out, count, offset);
}

struct Hint {
  uint64_t offset;
  uint64_t bytes;
  uint64_t furthest_read;  // at the time of the hint
};
std::vector<Hint> read_ahead_hints;
std::vector<Hint> release_hints;
DiskHints recorded_hints() {
  return DiskHints{fake_clock,
                   [](int, uint64_t offset, uint64_t bytes) {
                     read_ahead_hints.push_back({offset, bytes, furthest_read});
                   },
                   [](int, uint64_t offset, uint64_t bytes) {
                     release_hints.push_back({offset, bytes, furthest_read});
                   }};
}

class ReadFromTheDevice : public InDirectory {
 protected:
  static constexpr uint64_t kDiskBytes = uint64_t{160} << 20;
  void SetUp() override {
    InDirectory::SetUp();
    // Sparse: 160 MiB of zeros that take no room.
    const int fd = ::open(dir_.file("HD0.IMG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kDiskBytes)), 0);
    ::close(fd);
    fake_ns = 0;
    furthest_read = 0;
    furthest_end = 0;
    read_ahead_hints.clear();
    release_hints.clear();
  }
  // The whole disk block by block, as the scan reads it, `passes` times.
  static void scan(ReadAt read_at, int passes = 1) {
    HostDiskService disk(read_at, recorded_hints());
    uint8_t block[4096];
    for (int pass = 0; pass < passes; ++pass) {
      for (uint64_t sector = 0; sector < kDiskBytes / 512; sector += 8)
        read_sectors(disk, 8, sector, block, 0x80, ReadStream::kBlocks);
    }
  }
};

TEST_F(ReadFromTheDevice, IsReadAheadOfTheScanAndLetGoBehindIt) {
  scan(read_at_card_speed);
  // Read-ahead: one run from the first fill's end to the disk's end, each
  // hint beyond every read made so far.
  ASSERT_FALSE(read_ahead_hints.empty());
  uint64_t next = read_ahead_hints.front().offset;
  EXPECT_LE(next, ReadAheadCache::kWindowBytes);
  for (const Hint& hint : read_ahead_hints) {
    ASSERT_EQ(hint.offset, next);
    ASSERT_GT(hint.offset, hint.furthest_read);
    next = hint.offset + hint.bytes;
  }
  EXPECT_EQ(next, kDiskBytes);
  // Let go: one run from the disk's start, never within kKeptBehindBytes of
  // the read that led to it, and all but the last stretch of the disk.
  ASSERT_FALSE(release_hints.empty());
  next = 0;
  for (const Hint& hint : release_hints) {
    ASSERT_EQ(hint.offset, next);
    ASSERT_LE(hint.offset + hint.bytes + ReadAheadCache::kKeptBehindBytes, hint.furthest_read);
    next = hint.offset + hint.bytes;
  }
  EXPECT_GE(next + ReadAheadCache::kKeptBehindBytes + ReadAheadCache::kReleaseStepBytes +
                ReadAheadCache::kWindowBytes,
            kDiskBytes);
}

TEST_F(ReadFromTheDevice, ASecondPassOverTheBlocksIsReadAheadToo) {
  // Once the first pass is at the end, a second one from the start (photos
  // in pieces put back together) gets its own read-ahead and let-go hints.
  scan(read_at_card_speed, 2);
  size_t second = 1;
  while (second < read_ahead_hints.size() &&
         read_ahead_hints[second].offset > read_ahead_hints[second - 1].offset)
    ++second;
  ASSERT_LT(second, read_ahead_hints.size());
  EXPECT_LE(read_ahead_hints[second].offset, ReadAheadCache::kWindowBytes);
  uint64_t next = read_ahead_hints[second].offset;
  for (size_t i = second; i < read_ahead_hints.size(); ++i) {
    ASSERT_EQ(read_ahead_hints[i].offset, next);
    next += read_ahead_hints[i].bytes;
  }
  EXPECT_EQ(next, kDiskBytes);
  size_t released_again = 0;
  for (size_t i = 1; i < release_hints.size(); ++i)
    released_again += release_hints[i].offset < release_hints[i - 1].offset;
  EXPECT_EQ(released_again, 1u);
}

TEST_F(ReadFromTheDevice, ReadsThatEndAtASectorAreReadAheadNoFurther) {
  // A second pass that has the sectors past 15 MiB + 100 KiB from
  // elsewhere: neither its fills nor the read-ahead reach them. Reads that
  // then go on from further on are read ahead again.
  HostDiskService disk(read_at_card_speed, recorded_hints());
  uint8_t block[4096];
  ASSERT_EQ(read_sectors(disk, 8, 0, block, 0x80, ReadStream::kBlocks), 0);
  constexpr uint64_t kEnd = (uint64_t{15} << 20) + (uint64_t{100} << 10);
  disk.reads_end_at(0x80, kEnd / 512);
  for (uint64_t sector = (uint64_t{4} << 20) / 512; sector < kEnd / 512; sector += 8)
    ASSERT_EQ(read_sectors(disk, 8, sector, block, 0x80, ReadStream::kBlocks), 0);
  EXPECT_EQ(furthest_end, kEnd);
  ASSERT_FALSE(read_ahead_hints.empty());
  for (const Hint& hint : read_ahead_hints) EXPECT_LE(hint.offset + hint.bytes, kEnd);
  EXPECT_EQ(read_ahead_hints.back().offset + read_ahead_hints.back().bytes, kEnd);

  read_ahead_hints.clear();
  constexpr uint64_t kFurther = uint64_t{32} << 20;
  constexpr uint64_t kFurtherEnd = kFurther + (uint64_t{2} << 20);
  for (uint64_t sector = kFurther / 512; sector < kFurtherEnd / 512; sector += 8)
    ASSERT_EQ(read_sectors(disk, 8, sector, block, 0x80, ReadStream::kBlocks), 0);
  ASSERT_FALSE(read_ahead_hints.empty());
  EXPECT_GT(read_ahead_hints.back().offset + read_ahead_hints.back().bytes,
            kFurther + (uint64_t{4} << 20));
}

TEST_F(ReadFromTheDevice, GetsNoHintsFromThePageCacheOrAfterADamagedSector) {
  scan(read_from_cache);
  EXPECT_TRUE(read_ahead_hints.empty());
  EXPECT_TRUE(release_hints.empty());

  // Hints up to the damage, none after it.
  furthest_read = 0;
  scan(read_damaged_card);
  EXPECT_FALSE(read_ahead_hints.empty());
  for (const Hint& hint : read_ahead_hints) EXPECT_LT(hint.furthest_read, kBadByte);
  for (const Hint& hint : release_hints) EXPECT_LT(hint.furthest_read, kBadByte);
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
  auto expect_disk_bytes = [&](uint32_t start, uint16_t count, ReadStream stream) {
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(read_sectors(disk, count, start, buffer, 0x80, stream), 0) << start;
    ASSERT_EQ(std::memcmp(buffer, bytes.data() + uint64_t{start} * 512, count * 512u), 0)
        << start << "+" << count;
  };
  for (uint32_t step = 0; step < 600; ++step) {
    expect_disk_bytes(8 * step, 8, ReadStream::kBlocks);
    expect_disk_bytes(4001 + 8 * step, 8, ReadStream::kSearch);
  }
  for (uint32_t step = 0; step < 600; ++step) {
    expect_disk_bytes(8 * step, 8, ReadStream::kBlocks);
    expect_disk_bytes(4001 + 8 * step, 8, ReadStream::kSearch);
    expect_disk_bytes(7900 + 8 * step, 8, ReadStream::kBlocks);
    expect_disk_bytes(12999 - 3 * step, 1, ReadStream::kTables);
  }
}

}  // namespace
}  // namespace sarvelt

namespace sarvelt {
namespace {

// HD<n>.IMG as a name is the disk, whatever it is; what is no disk fails
// its first read at once (a FIFO is never waited on) and is recorded.
struct NoDiskCase {
  const char* name;
  void (*prepare)();
  DiskOpenFailure::Kind kind;
  const char* line;
};

const NoDiskCase kNoDiskCases[] = {
    {"Fifo", [] { ASSERT_EQ(mkfifo("HD0.IMG", 0666), 0); }, DiskOpenFailure::Kind::kNotADisk,
     "sarvelt: hd0: HD0.IMG: a FIFO, not a disk (a disk is an image file or a block device)"},
    {"Directory", [] { ASSERT_EQ(mkdir("HD0.IMG", 0777), 0); }, DiskOpenFailure::Kind::kNotADisk,
     "sarvelt: hd0: HD0.IMG: a directory, not a disk (a disk is an image file or a block "
     "device)"},
    {"CharacterDevice", [] { ASSERT_EQ(symlink("/dev/null", "HD0.IMG"), 0); },
     DiskOpenFailure::Kind::kNotADisk,
     "sarvelt: hd0: HD0.IMG -> /dev/null: a character device, not a disk (a disk is an image "
     "file or a block device)"},
    {"DanglingLink", [] { ASSERT_EQ(symlink("unplugged.raw", "HD0.IMG"), 0); },
     DiskOpenFailure::Kind::kOpenFailed,
     "sarvelt: hd0: HD0.IMG -> unplugged.raw: No such file or directory (a link to nothing)"},
    {"LinkToADirectory", [] {
       ASSERT_EQ(mkdir("card", 0777), 0);
       ASSERT_EQ(symlink("card", "HD0.IMG"), 0);
     },
     DiskOpenFailure::Kind::kNotADisk,
     "sarvelt: hd0: HD0.IMG -> card: a directory, not a disk (a disk is an image file or a "
     "block device)"},
};

void PrintTo(const NoDiskCase& c, std::ostream* out) { *out << c.name; }

class NoDisk : public testing::InTempDirectory, public ::testing::WithParamInterface<NoDiskCase> {
};

TEST_P(NoDisk, FailsTheFirstReadAtOnceAndTellsWhy) {
  const NoDiskCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(c.prepare());
  char path[128];
  HostDiskService::disk_path(0, path, sizeof path);
  EXPECT_STREQ(path, "HD0.IMG");  // never the host's first disk
  HostDiskService disk;
  uint8_t buffer[512];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(read_sectors(disk, 1, 0, buffer, 0x80, ReadStream::kBlocks), 1);
  for (uint8_t byte : buffer) ASSERT_EQ(byte, 0);
  const DiskOpenFailure failure = disk.open_failure(0x80);
  EXPECT_EQ(failure.kind, c.kind);
  char line[256];
  describe_open_failure(0, failure, line, sizeof line);
  EXPECT_STREQ(line, c.line);
}

INSTANTIATE_TEST_SUITE_P(InPlace, NoDisk, ::testing::ValuesIn(kNoDiskCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The lines for standard error, from what the open recorded: root's rights
// are named only to a program without them that a device denied, and a link
// is named with where it leads.
struct OpenFailureCase {
  const char* name;
  DiskOpenFailure::Kind kind;
  const char* path;
  const char* target;
  int error;
  uint32_t type;
  bool as_root;
  bool dangling_link;
  const char* line;
};

const OpenFailureCase kOpenFailureCases[] = {
    {"NotTried", DiskOpenFailure::Kind::kNone, "", "", 0, 0, false, false, ""},
    {"NoDisk", DiskOpenFailure::Kind::kNoDisk, "", "", 0, 0, false, false,
     "sarvelt: hd1: no HD1.IMG here and the host has no disk 1"},
    {"DeviceDeniedToAUser", DiskOpenFailure::Kind::kOpenFailed, "/dev/sdb", "", EACCES, S_IFBLK,
     false, false, "sarvelt: hd1: /dev/sdb: Permission denied (reading a disk needs root)"},
    {"DeviceDeniedToRoot", DiskOpenFailure::Kind::kOpenFailed, "/dev/sdb", "", EACCES, S_IFBLK,
     true, false, "sarvelt: hd1: /dev/sdb: Permission denied"},
    {"DeviceNotPermitted", DiskOpenFailure::Kind::kOpenFailed, "/dev/sdb", "", EPERM, S_IFBLK,
     false, false, "sarvelt: hd1: /dev/sdb: Operation not permitted"},
    {"DeviceBusy", DiskOpenFailure::Kind::kOpenFailed, "/dev/sdb", "", EBUSY, S_IFBLK, false,
     false, "sarvelt: hd1: /dev/sdb: Device or resource busy"},
    {"ImageFileDenied", DiskOpenFailure::Kind::kOpenFailed, "HD1.IMG", "", EACCES, S_IFREG,
     false, false, "sarvelt: hd1: HD1.IMG: Permission denied"},
    {"LinkToADeviceDenied", DiskOpenFailure::Kind::kOpenFailed, "HD1.IMG", "/dev/sdb", EACCES,
     S_IFBLK, false, false,
     "sarvelt: hd1: HD1.IMG -> /dev/sdb: Permission denied (reading a disk needs root)"},
    {"LinkToNothing", DiskOpenFailure::Kind::kOpenFailed, "HD1.IMG", "/dev/sdc", ENOENT, 0, false,
     true, "sarvelt: hd1: HD1.IMG -> /dev/sdc: No such file or directory (a link to nothing)"},
    {"LinkToAFifo", DiskOpenFailure::Kind::kNotADisk, "HD1.IMG", "pipe", 0, S_IFIFO, false, false,
     "sarvelt: hd1: HD1.IMG -> pipe: a FIFO, not a disk (a disk is an image file or a block "
     "device)"},
};

void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.name; }

class OpenFailureLine : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailureLine, NamesTheDriveThePathAndTheSystemsError) {
  const OpenFailureCase& c = GetParam();
  DiskOpenFailure failure;
  failure.kind = c.kind;
  std::snprintf(failure.path, sizeof failure.path, "%s", c.path);
  std::snprintf(failure.target, sizeof failure.target, "%s", c.target);
  failure.error = c.error;
  failure.type = c.type;
  failure.as_root = c.as_root;
  failure.dangling_link = c.dangling_link;
  char line[256];
  describe_open_failure(1, failure, line, sizeof line);
  EXPECT_STREQ(line, c.line);
}

INSTANTIATE_TEST_SUITE_P(Recorded, OpenFailureLine, ::testing::ValuesIn(kOpenFailureCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt
