// SPDX-License-Identifier: GPL-3.0-or-later
// Blocks the disk service holds in memory are tested where they lie, and a
// run of them without an image start is passed over with one check for Esc
// and one redraw: whatever the scan leaves (logs, counters, the offset, the
// screen, the end-marker searches) is what reading every block leaves.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/names.h"
#include "scan/scan_loop.h"
#include "support/crafted_images.h"
#include "support/test_program.h"
#include "testing/manual_timer_tick.h"
#include "testing/memory_console.h"
#include "testing/memory_files.h"

namespace sarvelt {
namespace {

using testing::disk_with;
using testing::kEoi;
using testing::kSoiDqt;
using testing::Patch;
using testing::TestProgram;

// The requests of one stream, in order.
std::vector<MemoryDiskService::Attempt> requests_of(const MemoryDiskService& disk,
                                                    ReadStream stream) {
  std::vector<MemoryDiskService::Attempt> requests;
  for (const auto& a : disk.attempts())
    if (a.stream == stream) requests.push_back(a);
  return requests;
}

bool same_requests(const std::vector<MemoryDiskService::Attempt>& a,
                   const std::vector<MemoryDiskService::Attempt>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].sector != b[i].sector || a[i].count != b[i].count) return false;
  return true;
}

struct InPlaceCase {
  const char* label;
  uint32_t disk_sectors;
  std::vector<Patch> patches;
  uint32_t start;
  uint32_t count;
  uint32_t window_sectors;
  uint64_t failing_sector;  // 0: none
};

void PrintTo(const InPlaceCase& c, std::ostream* out) { *out << c.label; }

class BlocksInPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(BlocksInPlace, LeaveWhatReadingEveryBlockLeaves) {
  const InPlaceCase& c = GetParam();
  auto scan = [&](uint32_t window_sectors, TestProgram& t) {
    if (c.failing_sector != 0) t.disk.fail_always(c.failing_sector);
    t.disk.hold_windows(window_sectors);
    t.console.clear_screen();
    t.program.range = {c.start, c.count};
    ASSERT_EQ(scan_range(t.program), 0);
  };
  TestProgram read(disk_with(c.disk_sectors, c.patches));
  scan(0, read);
  TestProgram held(disk_with(c.disk_sectors, c.patches));
  scan(c.window_sectors, held);

  EXPECT_EQ(held.files.contents(kFoundLogName), read.files.contents(kFoundLogName));
  EXPECT_EQ(held.files.contents(kFailedLogName), read.files.contents(kFailedLogName));
  EXPECT_EQ(held.program.scan.counters.found, read.program.scan.counters.found);
  EXPECT_EQ(held.program.scan.counters.failed, read.program.scan.counters.failed);
  EXPECT_EQ(held.program.scan.scan_offset, read.program.scan.scan_offset);
  // Every redraw: the same bytes to the console.
  EXPECT_EQ(held.console.output(), read.console.output());
  // The searches and the tables read the same; of the blocks, only those
  // no window held were asked for.
  EXPECT_TRUE(same_requests(requests_of(held.disk, ReadStream::kSearch),
                            requests_of(read.disk, ReadStream::kSearch)));
  EXPECT_EQ(held.program.unread.notes, read.program.unread.notes);
  EXPECT_EQ(held.program.unread.run_count, read.program.unread.run_count);
  if (c.failing_sector == 0) {
    EXPECT_LT(requests_of(held.disk, ReadStream::kBlocks).size(),
              requests_of(read.disk, ReadStream::kBlocks).size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, BlocksInPlace,
    ::testing::Values(
        InPlaceCase{"NoImage", 0x400, {}, 0, 0x3F0, 0x80, 0},
        // Images in the middle of a window, at a window's first block and in
        // its last one, one too short to log, one without an end marker.
        InPlaceCase{"ImagesAcrossTheWindows",
                    0x400,
                    {{0x48 * 512, kSoiDqt},
                     {0x48 * 512 + 12286, kEoi},
                     {0x100 * 512, kSoiDqt},
                     {0x100 * 512 + 8190, kEoi},
                     {0x17C * 512, kSoiDqt},
                     {0x17C * 512 + 20000, kEoi},
                     {0x3C1 * 512, kSoiDqt}},
                    0, 0x3FF, 0x80, 0},
        // A start inside a sector counts for nothing; a block's second start
        // is never looked at.
        InPlaceCase{"StartsThatDoNotCount",
                    0x200,
                    {{0x90 * 512 + 7, kSoiDqt},
                     {0xA1 * 512, kSoiDqt},
                     {0xA3 * 512, kSoiDqt},
                     {0xA1 * 512 + 12286, kEoi}},
                    0, 0x1F8, 0x40, 0},
        // A range that starts off a window's boundary and whose count is no
        // multiple of 8 ends where the block loop ends.
        InPlaceCase{"RangeOffTheWindows",
                    0x300,
                    {{0x123 * 512, kSoiDqt}, {0x123 * 512 + 30000, kEoi}},
                    0x15, 0x2D3, 0x80, 0},
        // A range running past the disk's end: the held blocks stop at it.
        InPlaceCase{"PastTheDisksEnd",
                    0x1C0,
                    {{0x1A0 * 512, kSoiDqt}, {0x1B8 * 512, kEoi}},
                    0, 0x800, 0x80, 0},
        // Once a sector fails, every block is read as a request again.
        InPlaceCase{"AFailingSector",
                    0x300,
                    {{0x150 * 512, kSoiDqt}, {0x150 * 512 + 12286, kEoi}},
                    0, 0x2F8, 0x80, 0x90}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(BlocksInPlace, EscIsSeenWithinOneWindow) {
  // The first key is looked at after block 0 (no window holds anything
  // before it is read), Esc at the next check: reading
  // block by block that is after block 8; with windows of 0x80 sectors it
  // is after the last block of the first window, the others passed over.
  for (uint32_t window : {0u, 0x80u}) {
    TestProgram t(disk_with(0x400, {}), "a\x1b");
    t.disk.hold_windows(window);
    t.program.range = {0, 0x3F8};
    EXPECT_EQ(scan_range(t.program), 0x8007);
    EXPECT_EQ(t.program.scan.scan_offset, window == 0 ? 8u : 0x78u) << window;
  }
}

// Holds windows as the host does, and lets a second pass at a chosen call
// for held sectors, as the timer ticks while the scan works; notes what the
// screen shows at every call.
class TickingWindows : public DiskService {
 public:
  TickingWindows(std::vector<uint8_t> image, int second_at_call)
      : inner_(std::move(image)), second_at_call_(second_at_call) {
    inner_.hold_windows(0x80);
  }
  bool read(uint8_t drive, uint64_t sector, uint16_t count, uint8_t* out,
            ReadStream stream) override {
    return inner_.read(drive, sector, count, out, stream);
  }
  HeldSectors held(uint8_t drive, uint64_t sector) override {
    shown.push_back({console->screen().row_text(4), console->screen().row_text(6)});
    if (calls_++ == second_at_call_) timer->tick(19);
    return inner_.held(drive, sector);
  }
  ManualTimerTick* timer = nullptr;
  MemoryConsole* console = nullptr;
  std::vector<std::pair<std::string, std::string>> shown;  // Current, Time used

 private:
  MemoryDiskService inner_;
  int second_at_call_;
  int calls_ = 0;
};

TEST(BlocksInPlace, ASecondPassingStopsThePassAtItsBlock) {
  // Calls 0 and 1 are for block 0 (nothing held yet); call 2 starts the
  // pass from block 8 over the window's blocks, and the second passes
  // there: the redraw that follows shows block 8, not the window's last.
  TickingWindows disk(disk_with(0x200, {}), 2);
  ManualTimerTick timer;
  MemoryConsole console("");
  MemoryFileService files;
  Program program(Platform{disk, timer, console, files});
  disk.timer = &timer;
  disk.console = &console;
  console.clear_screen();
  program.range = {0, 0x1F8};
  ASSERT_EQ(scan_range(program), 0);
  size_t i = 0;
  while (i < disk.shown.size() && disk.shown[i].second != "    Time used :  00:00:01") ++i;
  ASSERT_LT(i, disk.shown.size());
  EXPECT_EQ(disk.shown[i].first, "    Current   :         8");
}

}  // namespace
}  // namespace sarvelt
