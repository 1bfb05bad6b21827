// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/scan_loop.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/names.h"
#include "platform/text/byte_order.h"
#include "support/crafted_images.h"
#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::blank_disk;
using testing::ends_program;
using testing::TestProgram;

using testing::disk_with;
using testing::kEoi;
using testing::kSoiDqt;
using testing::Patch;

// The first sector of every 8-sector read, a retried read counted once.
std::vector<uint32_t> blocks_read(const MemoryDiskService& disk) {
  std::vector<uint32_t> blocks;
  for (const auto& a : disk.attempts()) {
    if (a.count != 8) continue;
    if (blocks.empty() || blocks.back() != a.sector) blocks.push_back(static_cast<uint32_t>(a.sector));
  }
  return blocks;
}

// A handler that was in the vector before the scan; counts the ticks it is
// passed.
struct EarlierHandler {
  int ticks = 0;
  static void routine(void* self) { ++static_cast<EarlierHandler*>(self)->ticks; }
  TickHandler handler() { return TickHandler{routine, this}; }
};

// A program whose disk is given by the test, for disks that do more than
// hold bytes.
struct Rig {
  explicit Rig(DiskService& disk, std::string input = "")
      : console(std::move(input)), program(Platform{disk, timer, console, files}) {}
  ManualTimerTick timer;
  MemoryConsole console;
  MemoryFileService files;
  Program program;
};

TEST(ScanRange, ScansEveryBlockUpToTheLargestMultipleOfEightWithinTheCount) {
  struct Case {
    uint32_t sector_count;
    std::vector<uint32_t> blocks;  // relative to the start
    uint32_t final_offset;
  };
  const Case cases[] = {
      {0, {0}, 8},
      {7, {0}, 8},
      {8, {0, 8}, 16},
      {0x17, {0, 8, 16}, 24},
  };
  constexpr uint32_t kStart = 0x10;
  for (const Case& c : cases) {
    TestProgram t(blank_disk(0x40));
    t.program.range = {kStart, c.sector_count};
    EXPECT_EQ(scan_range(t.program), 0);

    std::vector<uint32_t> expected;
    for (uint32_t b : c.blocks) expected.push_back(kStart + b);
    EXPECT_EQ(blocks_read(t.disk), expected) << c.sector_count;
    EXPECT_EQ(t.program.scan.scan_offset, c.final_offset);
    // No image: both logs exist, empty and closed; nothing counted.
    EXPECT_TRUE(t.files.exists(kFoundLogName));
    EXPECT_TRUE(t.files.exists(kFailedLogName));
    EXPECT_EQ(t.files.contents(kFoundLogName), "");
    EXPECT_EQ(t.files.contents(kFailedLogName), "");
    EXPECT_EQ(t.files.open_streams(), 0);
    EXPECT_EQ(t.program.scan.counters.found, 0u);
    EXPECT_EQ(t.program.scan.counters.failed, 0u);
    EXPECT_EQ(t.program.error.code, 0u);
  }
}

struct LoggedCase {
  const char* label;
  uint32_t disk_sectors;
  std::vector<Patch> patches;
  uint32_t sector_count;
  const char* found_log;
  const char* failed_log;
};

void PrintTo(const LoggedCase& c, std::ostream* out) { *out << c.label; }

class ScanLogs : public ::testing::TestWithParam<LoggedCase> {};

TEST_P(ScanLogs, ImagesOfTwentySectorsOrMoreAreCountedAndLogged) {
  const LoggedCase& c = GetParam();
  TestProgram t(disk_with(c.disk_sectors, c.patches));
  t.program.range = {0, c.sector_count};
  ASSERT_EQ(scan_range(t.program), 0);
  EXPECT_EQ(t.files.contents(kFoundLogName), c.found_log);
  EXPECT_EQ(t.files.contents(kFailedLogName), c.failed_log);
  EXPECT_EQ(t.program.scan.counters.found, std::string(c.found_log).size() / 24);
  EXPECT_EQ(t.program.scan.counters.failed, std::string(c.failed_log).size() / 24);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, ScanLogs,
    ::testing::Values(
        LoggedCase{"TwentyFourSectors", 40, {{0, kSoiDqt}, {12286, kEoi}}, 0,
                   "       0,      18,   0\r\n", ""},
        LoggedCase{"TwentyFourSectorsAndOneByte", 40, {{0, kSoiDqt}, {12287, kEoi}}, 0,
                   "       0,      18,   1\r\n", ""},
        LoggedCase{"SixteenSectorsNotLogged", 40, {{0, kSoiDqt}, {8190, kEoi}}, 0, "", ""},
        // The second start shares the first's end marker and measures 16
        // sectors: it would not be logged either way.
        LoggedCase{"TwoInOneBlockTheSecondTooSmall", 40,
                   {{512, kSoiDqt}, {1536, kSoiDqt}, {512 + 12286, kEoi}}, 0,
                   "       1,      18,   0\r\n", ""},
        // Both starts would be logged on their own (the second's APP1 steps
        // over the first's end marker, and its own gives 32 sectors): a
        // block's first image ends its examination.
        LoggedCase{"TwoLoggableInOneBlockOnlyTheFirst", 60,
                   {{512, kSoiDqt},
                    {512 + 12286, kEoi},
                    {1536, {0xFF, 0xD8, 0xFF, 0xE1, 0x30, 0x00}},
                    {1536 + 12292, {0xFF, 0xDB}},
                    {1536 + 16382, kEoi}},
                   0, "       1,      18,   0\r\n", ""},
        LoggedCase{"OnlyTheStartOfASectorCounts", 40,
                   {{2, kSoiDqt}, {512 + 100, kSoiDqt}, {12286, kEoi}}, 8, "", ""},
        LoggedCase{"NoEndMarkerWithinTheLimit", 8, {{1024, kSoiDqt}}, 0, "",
                   "       2,    5000,   0\r\n"},
        // The second image starts inside the first, in the next block; its
        // APP1 segment holds the first image's end marker, and its own comes
        // later.
        LoggedCase{"AnImageInsideALoggedOne", 60,
                   {{0, kSoiDqt},
                    {12286, kEoi},
                    {4096, {0xFF, 0xD8, 0xFF, 0xE1, 0x20, 0x00}},
                    {4096 + 8196, {0xFF, 0xDB}},
                    {4096 + 16382, kEoi}},
                   8, "       0,      18,   0\r\n       8,      20,   0\r\n", ""},
        // The disk ends inside the range. The reads past its end fail and
        // leave zeros, so the block at 8 does not show the first block's
        // FF D8 again.
        LoggedCase{"DiskShorterThanTheRange", 8, {{0, kSoiDqt}}, 8, "",
                   "       0,    5000,   0\r\n"}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(ScanRange, KeysAreTestedBetweenBlocksAndEscStops) {
  struct Case {
    const char* input;
    uint16_t status;
    uint32_t offset_at_end;
  };
  const Case cases[] = {
      {"", 0, 0x28},
      {"a", 0, 0x28},              // any other key is discarded
      {"\x1b", 0x8007, 0},         // right after the first block
      {"ab\x1b", 0x8007, 0x10},
      {"abcde\x1b", 0, 0x28},      // the range ends before the Esc is reached
  };
  for (const Case& c : cases) {
    TestProgram t(disk_with(64, {{0, kSoiDqt}, {12286, kEoi}}), c.input);
    EarlierHandler earlier;
    t.timer.install(earlier.handler());
    t.program.range = {0, 0x20};
    SCOPED_TRACE(c.input);

    EXPECT_EQ(scan_range(t.program), c.status);
    EXPECT_EQ(t.program.scan.scan_offset, c.offset_at_end);
    EXPECT_EQ(t.timer.current(), earlier.handler());
    // The image of the first block is logged before any key is looked at.
    EXPECT_EQ(t.files.contents(kFoundLogName), "       0,      18,   0\r\n");
    if (c.status == 0x8007) {
      EXPECT_EQ(t.program.error.code, 0x8007u);
      EXPECT_EQ(t.program.error.parameter, 0u);
      // The logs stay open for the end of the program to close.
      EXPECT_EQ(t.files.open_streams(), 2);
    } else {
      EXPECT_EQ(t.program.error.code, 0u);
      EXPECT_EQ(t.files.open_streams(), 0);
    }
  }
}

TEST(ScanRange, ALogThatCannotBeCreatedStopsBeforeAnythingIsDrawn) {
  for (const char* refused : {kFoundLogName, kFailedLogName}) {
    TestProgram t(blank_disk(16));
    EarlierHandler earlier;
    t.timer.install(earlier.handler());
    t.files.refuse_create(refused);
    SCOPED_TRACE(refused);

    EXPECT_EQ(scan_range(t.program), 0x8006);
    EXPECT_EQ(t.program.error.code, 0x8006u);
    EXPECT_EQ(t.program.error.parameter, 0u);
    EXPECT_EQ(t.console.output(), "");
    EXPECT_TRUE(t.disk.attempts().empty());
    EXPECT_EQ(t.timer.current(), earlier.handler());
  }
}

TEST(ScanRange, TheLastRedrawShowsTheOffsetAtWhichTheLoopStopped) {
  TestProgram t(blank_disk(0x140));
  t.console.clear_screen();
  t.program.range = {0x20, 0x100};
  ASSERT_EQ(scan_range(t.program), 0);
  const ScreenModel& screen = t.console.screen();
  EXPECT_EQ(screen.row_text(4), "    Current   :       128");
  EXPECT_EQ(screen.row_text(5), "    Completed :   100.00%");
  EXPECT_EQ(screen.row_text(6), "    Time used :  00:00:00");
  EXPECT_EQ(screen.row_text(7), "    Find files:         0");
  EXPECT_EQ(screen.row_text(8), "    Some Error:         0");
  EXPECT_EQ(screen.row_text(9), "    FileSector:         0");
  EXPECT_EQ(screen.row_text(10), "    SectorFail:");
  EXPECT_EQ(blocks_read(t.disk).back(), 0x120u);
}

// Fires timer ticks from inside every disk read, as the firmware would
// while the scan waits for the disk; can also end the program from inside a
// read, as a signal noticed there does.
class TickingDisk : public DiskService {
 public:
  TickingDisk(std::vector<uint8_t> image, int ticks_per_read)
      : inner_(std::move(image)), ticks_per_read_(ticks_per_read) {}
  bool read(uint8_t drive, uint64_t sector, uint16_t count, uint8_t* out,
            ReadStream stream) override {
    if (reads_++ == end_at_read) throw ProgramEnd{130};
    if (timer != nullptr) timer->tick(ticks_per_read_);
    return inner_.read(drive, sector, count, out, stream);
  }
  ManualTimerTick* timer = nullptr;
  int end_at_read = -1;

 private:
  MemoryDiskService inner_;
  int ticks_per_read_;
  int reads_ = 0;
};

TEST(ScanRange, ASecondPassingDuringTheSearchShowsTheLongestSearchInFileSector) {
  // A second passes on every read: the refresh that falls due while the
  // finder searches shows the image as the longest search, 5000 sectors.
  TickingDisk disk(disk_with(40, {{0, kSoiDqt}, {12286, kEoi}}), 19);
  Rig rig(disk);
  disk.timer = &rig.timer;
  rig.console.clear_screen();
  rig.program.range = {0, 0};
  ASSERT_EQ(scan_range(rig.program), 0);
  EXPECT_NE(rig.console.output().find("     5000"), std::string::npos);
  EXPECT_EQ(rig.files.contents(kFoundLogName), "       0,      18,   0\r\n");
}

TEST(ScanRange, TheHookCountsSecondsWhileTheScanRunsAndPassesEveryTickOn) {
  TickingDisk disk(blank_disk(0x40), 10);
  Rig rig(disk);
  disk.timer = &rig.timer;
  EarlierHandler earlier;
  rig.timer.install(earlier.handler());
  rig.console.clear_screen();
  rig.program.range = {0, 0x10};

  ASSERT_EQ(scan_range(rig.program), 0);
  // Three blocks, ten ticks each: the 19th tick made the first second.
  EXPECT_EQ(earlier.ticks, 30);
  EXPECT_EQ(rig.program.scan.elapsed_seconds.load(), 1u);
  EXPECT_EQ(rig.console.screen().row_text(6), "    Time used :  00:00:01");
  // Removed: later ticks go straight to the earlier handler.
  EXPECT_EQ(rig.timer.current(), earlier.handler());
  rig.timer.tick(40);
  EXPECT_EQ(earlier.ticks, 70);
  EXPECT_EQ(rig.program.scan.elapsed_seconds.load(), 1u);
}

TEST(ScanRange, TheHookGoesWhenTheProgramEndsInsideTheScan) {
  TickingDisk disk(blank_disk(0x40), 1);
  Rig rig(disk);
  disk.timer = &rig.timer;
  disk.end_at_read = 2;
  EarlierHandler earlier;
  rig.timer.install(earlier.handler());
  rig.program.range = {0, 0x20};

  EXPECT_EQ(ends_program([&] { scan_range(rig.program); }), 130);
  EXPECT_EQ(rig.timer.current(), earlier.handler());
  EXPECT_EQ(earlier.ticks, 2);  // the hook was in place for the reads before
}

TEST(TimerTickHook, ASecondOnThe19thTickThenEvery18) {
  struct Case {
    int ticks;
    uint32_t seconds;
  };
  const Case cases[] = {{1, 0}, {18, 0}, {19, 1}, {36, 1}, {37, 2}, {54, 2}, {55, 3}};
  for (const Case& c : cases) {
    TestProgram t;
    EarlierHandler earlier;
    t.program.scan.saved_tick_handler = earlier.handler();
    t.timer.install(TickHandler{timer_tick_hook, &t.program.scan});
    t.timer.tick(c.ticks);
    EXPECT_EQ(t.program.scan.elapsed_seconds.load(), c.seconds) << c.ticks;
    EXPECT_EQ(earlier.ticks, c.ticks);
    EXPECT_GE(t.program.scan.tick_counter, 1);
    EXPECT_LE(t.program.scan.tick_counter, 18);
  }
}

// What FileSector shows once the scan is over: 0 after an image that was
// logged (the scan is done with it), the count of one too small to log.
struct FileSectorCase {
  const char* label;
  std::vector<Patch> patches;
  const char* file_sector_row;
  uint32_t extent_count;
};

void PrintTo(const FileSectorCase& c, std::ostream* out) { *out << c.label; }

class FileSectorAtTheEnd : public ::testing::TestWithParam<FileSectorCase> {};

TEST_P(FileSectorAtTheEnd, ShowsWhatTheLastImageLeft) {
  TestProgram t(disk_with(40, GetParam().patches));
  t.console.clear_screen();
  t.program.range = {0, 0x10};
  ASSERT_EQ(scan_range(t.program), 0);
  EXPECT_EQ(t.console.screen().row_text(9), GetParam().file_sector_row);
  EXPECT_EQ(t.program.extent.sector_count, GetParam().extent_count);
}

INSTANTIATE_TEST_SUITE_P(
    Images, FileSectorAtTheEnd,
    ::testing::Values(
        FileSectorCase{"LoggedFound", {{0, kSoiDqt}, {12286, kEoi}}, "    FileSector:         0",
                       0},
        FileSectorCase{"LoggedLost", {{0, kSoiDqt}}, "    FileSector:         0", 0},
        FileSectorCase{"TooSmallToLog", {{0, kSoiDqt}, {8190, kEoi}},
                       "    FileSector:        10", 0x10}),
    [](const auto& instance) { return std::string(instance.param.label); });

class OffsetWrap : public ::testing::TestWithParam<uint32_t> {};

TEST_P(OffsetWrap, EndsWhereTheOffsetWouldWrap) {
  // The scan offset is where the scan finds it; starting it near the end
  // spares the test four thousand million sectors.
  TestProgram t(blank_disk(8));
  t.disk.make_sparse(uint64_t{1} << 33);  // every block is read, none lies past the end
  t.console.clear_screen();
  t.program.range = {0, GetParam()};
  t.program.scan.scan_offset = 0xFFFFFFE8;

  ASSERT_EQ(scan_range(t.program), 0);
  EXPECT_EQ(blocks_read(t.disk), (std::vector<uint32_t>{0xFFFFFFE8, 0xFFFFFFF0, 0xFFFFFFF8}));
  EXPECT_EQ(t.program.scan.scan_offset, 0xFFFFFFF8u);
  EXPECT_EQ(t.console.screen().row_text(5), "    Completed :   100.00%");
}

INSTANTIATE_TEST_SUITE_P(SectorCounts, OffsetWrap,
                         ::testing::Values(0xFFFFFFF8u, 0xFFFFFFFBu, 0xFFFFFFFEu),
                         [](const auto& instance) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Count%08X", instance.param);
                           return std::string(name);
                         });

struct TopBlockCase {
  const char* label;
  uint32_t start;
  uint32_t count;
  std::vector<uint32_t> blocks;
  uint32_t final_offset;
};

void PrintTo(const TopBlockCase& c, std::ostream* out) { *out << c.label; }

class TopBlocks : public ::testing::TestWithParam<TopBlockCase> {};

TEST_P(TopBlocks, EndsWhereTheBlockWouldBeginPastSectorFFFFFFFF) {
  const TopBlockCase& c = GetParam();
  TestProgram t(blank_disk(8));
  t.disk.make_sparse(uint64_t{1} << 33);
  t.program.range = {c.start, c.count};
  ASSERT_EQ(scan_range(t.program), 0);
  EXPECT_EQ(blocks_read(t.disk), c.blocks);
  EXPECT_EQ(t.program.scan.scan_offset, c.final_offset);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, TopBlocks,
    ::testing::Values(
        TopBlockCase{"TwoBlocksBelowTheTop", 0xFFFFFFF0, 0x100, {0xFFFFFFF0, 0xFFFFFFF8}, 0x10},
        TopBlockCase{"ABlockAcrossTheTop", 0xFFFFFFFC, 0x10, {0xFFFFFFFC}, 8},
        TopBlockCase{"TheLastBlock", 0xFFFFFFF8, 0, {0xFFFFFFF8}, 8}),
    [](const auto& instance) { return std::string(instance.param.label); });

// Every sector from `first_image_sector` on (counted in 64 bits, as the
// disk counts them) begins with FF D8 FF DB; all else is zero.
class FarDisk : public DiskService {
 public:
  explicit FarDisk(uint64_t first_image_sector) : first_(first_image_sector) {}
  bool read(uint8_t, uint64_t sector, uint16_t count, uint8_t* buffer, ReadStream) override {
    for (uint16_t i = 0; i < count; ++i) {
      uint8_t* out = buffer + size_t{i} * 512;
      for (int b = 0; b < 512; ++b) out[b] = 0;
      if (sector + i >= first_) {
        out[0] = 0xFF, out[1] = 0xD8, out[2] = 0xFF, out[3] = 0xDB;
      }
    }
    return true;
  }

 private:
  uint64_t first_;
};

struct FarCase {
  const char* label;
  uint64_t first_image_sector;
  const char* failed_log;
};

void PrintTo(const FarCase& c, std::ostream* out) { *out << c.label; }

class FarImages : public ::testing::TestWithParam<FarCase> {};

TEST_P(FarImages, SectorsPastFFFFFFFFNeverStartAnImage) {
  FarDisk disk(GetParam().first_image_sector);
  Rig rig(disk);
  rig.program.range = {0xFFFFFFFC, 0};
  ASSERT_EQ(scan_range(rig.program), 0);
  EXPECT_EQ(rig.files.contents(kFailedLogName), GetParam().failed_log);
  EXPECT_EQ(rig.files.contents(kFoundLogName), "");
}

INSTANTIATE_TEST_SUITE_P(
    Disks, FarImages,
    ::testing::Values(
        // The block at FFFFFFFC runs four sectors past the last 32-bit sector.
        FarCase{"ImagesFromSector100000000", 0x100000000, ""},
        FarCase{"ImagesFromSectorFFFFFFFF", 0xFFFFFFFF, "ffffffff,    5000,   0\r\n"}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace sarvelt

namespace sarvelt {
namespace {

// A range that runs on past the disk's end: the blocks past it are done at
// once, and everything the scan leaves (the offset, the screen, the logs,
// the counters) is what it leaves when every such block is read as zeros,
// as it used to be. A range too long to read through in a test has its
// final offset worked out by the loop's rules instead.
struct PastEndCase {
  const char* label;
  uint32_t disk_sectors;
  uint32_t start;
  uint32_t count;
  uint32_t blocks_read;   // with the rest done at once
  uint32_t final_offset;  // 0: compare with a scan that reads every block
};

void PrintTo(const PastEndCase& c, std::ostream* out) { *out << c.label; }

class PastTheEnd : public ::testing::TestWithParam<PastEndCase> {};

TEST_P(PastTheEnd, IsDoneAtOnceAndLeavesWhatReadingItLeaves) {
  const PastEndCase& c = GetParam();
  // A found image in the disk's last blocks, whose search runs to the end.
  const std::vector<Patch> patches = {{c.disk_sectors - 40, testing::kSoiDqt},
                                      {c.disk_sectors - 8, testing::kEoi}};
  TestProgram skipped(testing::disk_with(c.disk_sectors, patches));
  skipped.console.clear_screen();
  skipped.program.range = {c.start, c.count};
  ASSERT_EQ(scan_range(skipped.program), 0);
  EXPECT_EQ(blocks_read(skipped.disk).size(), c.blocks_read);
  // Sectors past the end are no damage.
  EXPECT_EQ(skipped.program.unread.run_count, 0);
  if (c.final_offset != 0) {
    EXPECT_EQ(skipped.program.scan.scan_offset, c.final_offset);
    return;
  }

  TestProgram read(testing::disk_with(c.disk_sectors, patches));
  // Zeros past the image, read like any sectors: no end to skip to.
  read.disk.make_sparse(uint64_t{1} << 33);
  read.console.clear_screen();
  read.program.range = {c.start, c.count};
  ASSERT_EQ(scan_range(read.program), 0);
  EXPECT_EQ(skipped.program.scan.scan_offset, read.program.scan.scan_offset);
  for (uint16_t row = 1; row <= 10; ++row)
    EXPECT_EQ(skipped.console.screen().row_text(row), read.console.screen().row_text(row)) << row;
  EXPECT_EQ(skipped.files.contents(kFoundLogName), read.files.contents(kFoundLogName));
  EXPECT_EQ(skipped.files.contents(kFailedLogName), read.files.contents(kFailedLogName));
  EXPECT_EQ(skipped.program.scan.counters.found, read.program.scan.counters.found);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, PastTheEnd,
    ::testing::Values(
        // 0x80 sectors: blocks 0..0x78 on the disk, one past it, then done.
        PastEndCase{"SixteenTimesTheDisk", 0x80, 0, 0x800, 0x80 / 8 + 1, 0},
        PastEndCase{"CountNotAMultipleOfEight", 0x80, 0, 0x7FD, 0x80 / 8 + 1, 0},
        PastEndCase{"StartingPastTheEnd", 0x80, 0x1000, 0x2000, 1, 0},
        PastEndCase{"ABlockAcrossTheEnd", 0x84, 0, 0x400, 0x88 / 8 + 1, 0},
        PastEndCase{"StartNearTheTop", 0x80, 0xFFFF0000, 0x100000, 1, 0},
        // The last block starts at FFFFFFF8 (offset FFFFFFB8); the offset
        // then moves on by 8 and the next block would pass FFFFFFFF.
        PastEndCase{"UpToTheLastSectorNumber", 0x80, 0x40, 0xFFFFFFFE, 0x40 / 8 + 1, 0xFFFFFFC0},
        // The last block starts at FFFFFFF8 = offset FFFFFFF8: no move on.
        PastEndCase{"TheWholeSectorRange", 0x80, 0, 0xFFFFFFFF, 0x80 / 8 + 1, 0xFFFFFFF8}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace sarvelt
