// SPDX-License-Identifier: GPL-3.0-or-later
// A scan that ends inside (the program ended by a read, as a signal ends it)
// and one that goes on from where it was done with: together their logs are
// those of one scan, whatever read the end came at, an image being measured
// neither lost nor logged twice. And where the scan tells it stands.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/names.h"
#include "scan/scan_loop.h"
#include "support/crafted_images.h"
#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::disk_with;
using testing::ends_program;
using testing::kEoi;
using testing::kSoiDqt;
using testing::Patch;

// Files in memory whose logs can be opened again to go on, as the host's.
class KeptFiles : public MemoryFileService {
 public:
  Stream* reopen_log(const char* name, uint64_t keep) override {
    if (!exists(name) || contents(name).size() < keep) return nullptr;
    const std::string kept = contents(name).substr(0, keep);
    Stream* log = create_log(name);
    if (log != nullptr) log->write(kept.data(), kept.size());
    return log;
  }
};

// The program's disk, ending the program at the `end_at`-th read (from 1).
class EndingDisk : public DiskService {
 public:
  EndingDisk(MemoryDiskService& disk, int end_at) : disk_(disk), end_at_(end_at) {}
  bool read(uint8_t drive, uint64_t sector, uint16_t count, uint8_t* out,
            ReadStream stream) override {
    if (++reads_ == end_at_) leave_program(128 + 15);
    return disk_.read(drive, sector, count, out, stream);
  }
  uint64_t sector_total(uint8_t drive) override { return disk_.sector_total(drive); }

 private:
  MemoryDiskService& disk_;
  int end_at_;
  int reads_ = 0;
};

struct Rig {
  explicit Rig(DiskService& disk) : program(Platform{disk, timer, console, files}) {}
  ManualTimerTick timer;
  MemoryConsole console{""};
  KeptFiles files;
  Program program;
};

// Notes every point the scan tells.
struct Points : ScanCheckpoints {
  void reached(const ScanPoint& point) override { told.push_back(point); }
  std::vector<ScanPoint> told;
};

// Three images found whole (sectors 0x10, 0x48, 0x90, 24 sectors each) and
// one whose end never comes (0xD0), on a disk of 0x6000 sectors.
std::vector<uint8_t> card() {
  std::vector<Patch> patches;
  for (uint32_t start : {0x10u, 0x48u, 0x90u}) {
    patches.push_back({start * 512u, kSoiDqt});
    patches.push_back({start * 512u + 12286, kEoi});
  }
  patches.push_back({0xD0 * 512u, kSoiDqt});
  return disk_with(0x6000, patches);
}

constexpr ScanRange kRange{0, 0x5FF8};

struct EndCase {
  const char* name;
  int end_at;  // the read the first scan ends at
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ScanGoesOn : public ::testing::TestWithParam<EndCase> {};

TEST_P(ScanGoesOn, BothScansLogWhatOneScanLogs) {
  MemoryDiskService disk(card());
  Rig whole(disk);
  whole.program.range = kRange;
  ASSERT_EQ(scan_range(whole.program), 0);

  EndingDisk ending(disk, GetParam().end_at);
  Rig first(ending);
  first.program.range = kRange;
  ASSERT_EQ(ends_program([&] { scan_range(first.program); }), 128 + 15);
  ASSERT_TRUE(first.program.scan.settled.set);

  Rig second(disk);
  second.program.range = kRange;
  second.program.resumed_from = first.program.scan.settled;
  for (const char* log : {kFoundLogName, kFailedLogName})
    second.files.set_contents(log, first.files.contents(log));
  ASSERT_EQ(scan_range(second.program), 0);
  for (const char* log : {kFoundLogName, kFailedLogName})
    EXPECT_EQ(second.files.contents(log), whole.files.contents(log)) << log;
  EXPECT_EQ(second.program.scan.counters.found, whole.program.scan.counters.found);
  EXPECT_EQ(second.program.scan.counters.failed, whole.program.scan.counters.failed);
}

// The reads of the scan above, in order: block 0, block 8, the first
// image's block (0x10) and its search, the blocks up to the second image
// and its search, ...
const EndCase kEndCases[] = {
    {"AtTheFirstBlock", 1},
    {"InTheFirstImagesSearch", 4},
    {"InTheSecondImagesSearch", 14},
    {"InTheSearchThatFindsNoEnd", 40},
    {"PastTheImages", 3000},
};

INSTANTIATE_TEST_SUITE_P(Reads, ScanGoesOn, ::testing::ValuesIn(kEndCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(ScanCheckpoints, ToldAtTheStartAfterEachImageAndAtTheEnd) {
  MemoryDiskService disk(card());
  Rig rig(disk);
  rig.program.range = kRange;
  Points points;
  ASSERT_EQ(scan_range(rig.program, nullptr, &points), 0);
  ASSERT_EQ(points.told.size(), 6u);
  const uint64_t next[] = {0, 0x18, 0x50, 0x98, 0xD8, 0x6000};
  for (size_t i = 0; i < points.told.size(); ++i) {
    EXPECT_EQ(points.told[i].next_offset, next[i]) << i;
    EXPECT_EQ(points.told[i].counters.found + points.told[i].counters.failed,
              i == 0 ? 0u : std::min<uint32_t>(static_cast<uint32_t>(i), 4u))
        << i;
  }
}

// A scan that goes on from a point past the range's end scans nothing and
// keeps its logs whole.
TEST(ScanGoesOnPastTheEnd, ScansNothingAndKeepsTheLogs) {
  MemoryDiskService disk(card());
  Rig rig(disk);
  rig.program.range = kRange;
  rig.program.resumed_from = ScanPoint{true, 0x6000, ScanCounters{1, 0}};
  const std::string record = "      10,      18, ffe\r\n";
  rig.files.set_contents(kFoundLogName, record);
  rig.files.set_contents(kFailedLogName, "");
  ASSERT_EQ(scan_range(rig.program), 0);
  EXPECT_TRUE(disk.attempts().empty());
  EXPECT_EQ(rig.files.contents(kFoundLogName), record);
  EXPECT_EQ(rig.program.scan.counters.found, 1u);
}

}  // namespace
}  // namespace sarvelt
