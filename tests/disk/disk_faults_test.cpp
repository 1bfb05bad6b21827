// SPDX-License-Identifier: GPL-3.0-or-later
// A damaged disk in memory: chosen sectors fail on every attempt, or fail a
// given number of times and then read. Every reader of the program gets five
// attempts; a sector that is still unreadable after them reaches the scan,
// the extent finder and the copy as zeros, never as the bytes of an earlier
// read; an unreadable partition table ends the run with its report.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "control/error_report.h"
#include "disk/partition_chain.h"
#include "platform/text/byte_order.h"
#include "recovery/extraction.h"
#include "scan/extent_finder.h"
#include "scan/scan_loop.h"
#include "support/crafted_images.h"
#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::blank_disk;
using testing::ends_program;
using testing::disk_byte;
using testing::patterned_disk;
using testing::TestProgram;

constexpr int kAlways = -1;

// A sector that fails `times` attempts (kAlways: every attempt).
struct Fault {
  uint32_t sector;
  int times;
};

void break_sectors(MemoryDiskService& disk, const std::vector<Fault>& faults) {
  for (const Fault& f : faults) {
    if (f.times == kAlways)
      disk.fail_always(f.sector);
    else
      disk.fail_times(f.sector, f.times);
  }
}

// Faults on a run of sectors.
std::vector<Fault> run_of(uint32_t first, uint32_t count, int times) {
  std::vector<Fault> faults;
  for (uint32_t s = first; s < first + count; ++s) faults.push_back({s, times});
  return faults;
}

using testing::record;

// --- Partition tables -------------------------------------------------------

// A table sector holding `entries` (type, start, count) from slot 0 on.
std::vector<uint8_t> table(const std::vector<std::vector<uint32_t>>& entries) {
  std::vector<uint8_t> bytes(512, 0);
  for (size_t slot = 0; slot < entries.size(); ++slot) {
    uint8_t* entry = bytes.data() + 446 + 16 * slot;
    entry[4] = static_cast<uint8_t>(entries[slot][0]);
    store_le32(entry + 8, entries[slot][1]);
    store_le32(entry + 12, entries[slot][2]);
  }
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  return bytes;
}

struct TableFaultCase {
  const char* label;
  Fault fault;
  uint16_t status;
  const char* report;  // the whole output, for a walk that fails
};

void PrintTo(const TableFaultCase& c, std::ostream* out) { *out << c.label; }

class TableFaults : public ::testing::TestWithParam<TableFaultCase> {};

// A primary partition and an extended one at sector 8, whose boot record
// holds one logical partition.
TEST_P(TableFaults, ATableThatStaysUnreadableEndsTheRunWithItsSector) {
  const TableFaultCase& c = GetParam();
  TestProgram t(blank_disk(16));
  t.disk.put(0, table({{0x07, 63, 100}, {0x0F, 8, 8}}));
  t.disk.put(8 * 512, table({{0x07, 1, 7}}));
  break_sectors(t.disk, {c.fault});

  const uint16_t status = walk_partition_chain(testing::tables_of(t.program, 0x80), t.program.partitions);

  ASSERT_EQ(status, c.status);
  if (status == 0) {
    EXPECT_EQ(t.program.partitions.level_count, 2);
    EXPECT_EQ(t.program.partitions.entry_count, 3);
    EXPECT_EQ(t.console.output(), "");
    return;
  }
  EXPECT_EQ(ends_program([&] { report_error(t.program); }), kExitFailure);
  EXPECT_EQ(t.console.output(), c.report);
}

INSTANTIATE_TEST_SUITE_P(
    Walk, TableFaults,
    ::testing::Values(
        TableFaultCase{"MasterBootRecordReadsOnTheFifthAttempt", {0, 4}, 0, ""},
        TableFaultCase{"MasterBootRecordFailsFiveTimes", {0, 5}, 0x8001,
                       "\r\n   ERROR    : Read disk Failure !\r\n"
                       "   Sector   : 0x0\r\n"
                       "   CODE     : 0x8001"},
        TableFaultCase{"ExtendedBootRecordReadsOnTheFifthAttempt", {8, 4}, 0, ""},
        TableFaultCase{"ExtendedBootRecordUnreadable", {8, kAlways}, 0x8001,
                       "\r\n   ERROR    : Read disk Failure !\r\n"
                       "   Sector   : 0x8\r\n"
                       "   CODE     : 0x8001"}),
    [](const auto& instance) { return std::string(instance.param.label); });

// --- The scan ---------------------------------------------------------------

// Image A starts at sector 16 and ends 50 sectors on; image B starts at 80.
// Each begins FF D8 FF DB, so its search starts in its second sector.
constexpr uint32_t kImageA = 16;
constexpr uint32_t kImageB = 80;

void put_image(TestProgram& t, uint32_t start, uint32_t end_sector) {
  t.disk.put(uint64_t{start} * 512, testing::kSoiDqt);
  t.disk.put(uint64_t{end_sector} * 512 + 10, testing::kEoi);
}

struct ScanFaultCase {
  const char* label;
  std::vector<Fault> faults;
  std::string found_log;
};

void PrintTo(const ScanFaultCase& c, std::ostream* out) { *out << c.label; }

class ScanFaults : public ::testing::TestWithParam<ScanFaultCase> {};

TEST_P(ScanFaults, UnreadableBlocksAreZerosAndARecoveredReadIsData) {
  const ScanFaultCase& c = GetParam();
  TestProgram t(blank_disk(128));
  put_image(t, kImageA, kImageA + 50);  // end position 25,612: 48 sectors, tail 1,036
  put_image(t, kImageB, kImageB + 26);  // end position 13,324: 24 sectors, tail 1,036
  break_sectors(t.disk, c.faults);
  t.program.range = ScanRange{0, 0x78};

  ASSERT_EQ(scan_range(t.program), 0);

  EXPECT_EQ(t.files.contents("SARVELT.LOG"), c.found_log);
  EXPECT_EQ(t.files.contents("JPEGERR.LOG"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ScanFaults,
    ::testing::Values(
        ScanFaultCase{"AllReadable", {}, record(kImageA, 48, 1036) + record(kImageB, 24, 1036)},
        ScanFaultCase{"ImageStartReadsOnTheFifthAttempt",
                      {{kImageA, 4}},
                      record(kImageA, 48, 1036) + record(kImageB, 24, 1036)},
        // Its five attempts fail; the pass sector by sector reads it.
        ScanFaultCase{"ImageStartReadsOnTheSectorPass",
                      {{kImageA, 5}},
                      record(kImageA, 48, 1036) + record(kImageB, 24, 1036)},
        // Its block reads as zeros: no start of image is seen there.
        ScanFaultCase{"ImageStartFailsTheSectorPassToo", {{kImageA, 6}},
                      record(kImageB, 24, 1036)},
        // The block after image A's first one holds no start of image; read
        // as the bytes of A's block it would start a second image at 24.
        ScanFaultCase{"BlockAfterAnImageUnreadable", run_of(24, 8, kAlways),
                      record(kImageA, 48, 1036) + record(kImageB, 24, 1036)}),
    [](const auto& instance) { return std::string(instance.param.label); });

// --- The extent finder ------------------------------------------------------

struct FinderFaultCase {
  const char* label;
  int times;  // for each of the sectors 1..8, the search's first block
  uint32_t sector_count;
  uint16_t tail;
};

void PrintTo(const FinderFaultCase& c, std::ostream* out) { *out << c.label; }

class FinderFaults : public ::testing::TestWithParam<FinderFaultCase> {};

// Sector 0 holds FF D8 FF DB and, behind the walk's end, an FF D9 that the
// search must never see; sector 5 begins with FF D9, sector 30 too.
TEST_P(FinderFaults, TheSearchSeesZerosWhereABlockStaysUnreadable) {
  const FinderFaultCase& c = GetParam();
  TestProgram t(blank_disk(40));
  t.disk.put(0, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00});
  t.disk.put(100, testing::kEoi);
  t.disk.put(5 * 512, testing::kEoi);
  t.disk.put(30 * 512, testing::kEoi);
  break_sectors(t.disk, run_of(1, 8, c.times));
  const MeasuredImage image = testing::measure_image(t, 0);

  EXPECT_EQ(image.sector_count, c.sector_count);
  EXPECT_EQ(image.tail_bytes, c.tail);
  // The reads fail for good only past their five attempts and the sector pass.
  EXPECT_EQ(image.read_failed, c.times == kAlways || c.times > kReadAttempts);
}

INSTANTIATE_TEST_SUITE_P(
    Search, FinderFaults,
    ::testing::Values(
        // The end marker at sector 5: end position 2,562.
        FinderFaultCase{"ReadsOnTheFifthAttempt", 4, 0, 2562},
        FinderFaultCase{"ReadsOnTheSectorPass", 5, 0, 2562},
        // Sectors 1..8 are zeros, the search goes on to sector 30: 15,362.
        // Left with the walk's sector in the buffer it would stop at 614.
        FinderFaultCase{"FailsTheSectorPassToo", 6, 24, 3074},
        FinderFaultCase{"NeverReads", kAlways, 24, 3074}),
    [](const auto& instance) { return std::string(instance.param.label); });

// --- The copy ---------------------------------------------------------------

struct CopyFaultCase {
  const char* label;
  int times;
  bool lost;
};

void PrintTo(const CopyFaultCase& c, std::ostream* out) { *out << c.label; }

class CopyFaults : public ::testing::TestWithParam<CopyFaultCase> {};

// An image of 24 sectors and 1,000 tail bytes at sector 0x10; sector 0x19,
// in its second block, is the damaged one.
TEST_P(CopyFaults, ASectorReadOnALaterAttemptIsCopiedAndALostOneIsZeros) {
  const CopyFaultCase& c = GetParam();
  TestProgram t(patterned_disk(64));
  t.files.set_contents("SARVELT.LOG", record(0x10, 0x18, 0x3E8));
  t.disk.fail_times(0x19, c.times);

  ASSERT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 1), 0);

  std::string expected(13288, '\0');
  for (size_t i = 0; i < expected.size(); ++i)
    expected[i] = static_cast<char>(disk_byte(0x10 * 512 + i));
  if (c.lost) expected.replace(9 * 512, 512, 512, '\0');
  const std::string file = t.files.contents("JPEGFIND\\00000010.JPG");
  ASSERT_EQ(file.size(), expected.size());
  EXPECT_TRUE(file == expected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, CopyFaults,
                         ::testing::Values(CopyFaultCase{"ReadsOnTheFifthAttempt", 4, false},
                                           CopyFaultCase{"ReadsOnTheSectorPass", 5, false},
                                           CopyFaultCase{"FailsTheSectorPassToo", 6, true}),
                         [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace sarvelt
