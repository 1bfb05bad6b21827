// SPDX-License-Identifier: GPL-3.0-or-later
// The walk over the master boot record and the extended boot records behind
// it, on crafted table sectors in an in-memory disk.
#include "disk/partition_chain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text/byte_order.h"
#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::TestProgram;

constexpr int16_t kNone = PartitionList::kNoRow;

struct SlotSetup {
  int slot;
  uint8_t type;
  uint32_t start;
  uint32_t count;
  uint8_t status = 0;
};

struct TableSetup {
  uint32_t sector;
  std::vector<SlotSetup> slots;
  bool signature = true;
};

// One 512-byte table sector: the entries little-endian at 446 + 16 * slot,
// then 55 AA. Bytes 0..445 carry filler that the walk must not look at.
std::vector<uint8_t> table_bytes(const TableSetup& setup) {
  std::vector<uint8_t> bytes(512, 0);
  for (size_t i = 0; i < 446; ++i) bytes[i] = static_cast<uint8_t>(0xA5 ^ i);
  for (const SlotSetup& s : setup.slots) {
    uint8_t* entry = bytes.data() + 446 + 16 * s.slot;
    entry[0] = s.status;
    entry[1] = 0x01;  // CHS bytes: copied, never read
    entry[2] = 0x02;
    entry[3] = 0x03;
    entry[4] = s.type;
    entry[5] = 0xFE;
    entry[6] = 0xFF;
    entry[7] = 0xFF;
    store_le32(entry + 8, s.start);
    store_le32(entry + 12, s.count);
  }
  if (setup.signature) {
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
  }
  return bytes;
}

void put_tables(TestProgram& t, const std::vector<TableSetup>& tables) {
  for (const TableSetup& setup : tables) {
    t.disk.put(static_cast<uint64_t>(setup.sector) * 512, table_bytes(setup));
  }
}

std::vector<uint32_t> sectors_read(const TestProgram& t) {
  std::vector<uint32_t> sectors;
  for (const auto& attempt : t.disk.attempts())
    sectors.push_back(static_cast<uint32_t>(attempt.sector));
  return sectors;
}

struct Stored {
  uint8_t type;
  uint32_t start;
  uint32_t count;
};

struct ChainCase {
  std::string name;
  std::vector<TableSetup> tables;
  std::vector<uint32_t> reads;   // table sectors, in the order read
  std::vector<Stored> entries;   // the whole list, in order
  std::vector<int16_t> rows;     // levels 0..level count - 1
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

const ChainCase kChainCases[] = {
    {"OnlyPrimariesLastOrdinaryIsTheRow",
     {{0,
       {{0, 0x07, 63, 1000, 0x80},
        {1, 0x0C, 2048, 5000},
        {3, 0x83, 10000, 300, 0x81}}}},
     {0},
     {{0x07, 63, 1000}, {0x0C, 2048, 5000}, {0x83, 10000, 300}},
     {2}},
    {"OnlyTypeFExtendedInMasterBootRecord",
     {{0, {{0, 0x0F, 100, 5000}}}, {100, {{0, 0x07, 63, 200}}}},
     {0, 100},
     {{0x0F, 100, 5000}, {0x07, 163, 200}},
     {kNone, 1}},
    {"PrimaryTypeFAndTwoExtendedBootRecords",
     {{0, {{0, 0x06, 63, 1000}, {1, 0x0F, 2000, 8000}}},
      {2000, {{0, 0x07, 63, 3000}, {1, 0x05, 4000, 4000}}},
      {6000, {{0, 0x0B, 63, 2000}}}},
     {0, 2000, 6000},
     {{0x06, 63, 1000}, {0x0F, 2000, 8000}, {0x07, 2063, 3000}, {0x05, 6000, 4000}, {0x0B, 6063, 2000}},
     {0, 2, 4}},
    // The layout fdisk and sfdisk write by default: a type-0x05 extended
    // partition whose links are stored relative to its start.
    {"TypeFiveExtendedInMasterBootRecordIsTheBaseOfItsLinksAndLinkOnlyLevelHasNoRow",
     {{0, {{0, 0x05, 500, 1000}}},
      {500, {{2, 0x05, 200, 10}}},
      {700, {{3, 0x01, 1, 5}}}},
     {0, 500, 700},
     {{0x05, 500, 1000}, {0x05, 700, 10}, {0x01, 701, 5}},
     {kNone, kNone, 2}},
    {"EmptySlotsAreSkippedUncounted",
     {{0,
       {{0, 0x00, 5, 100},     // type 0
        {1, 0x07, 7, 0},       // count 0
        {2, 0x06, 10, 20},
        {3, 0x0F, 99, 0}}}},   // an empty extended entry names no table
     {0},
     {{0x06, 10, 20}},
     {0}},
    {"LastExtendedEntryOfATableNamesTheNextTable",
     {{0, {{0, 0x05, 300, 10}, {1, 0x0F, 400, 10}}},
      {300, {{0, 0x07, 1, 2}}},
      {400, {{0, 0x07, 1, 2}}}},
     {0, 400},
     {{0x05, 300, 10}, {0x0F, 400, 10}, {0x07, 401, 2}},
     {kNone, 2}},
    {"LinkToSectorZeroEndsTheWalk",
     {{0, {{0, 0x06, 63, 100}, {1, 0x05, 0, 50}}}},
     {0},
     {{0x06, 63, 100}, {0x05, 0, 50}},
     {0}},
    {"SectorSumsWrapModulo2To32",
     {{0, {{0, 0x0F, 200, 10}}},
      {200, {{0, 0x07, 0xFFFFFFF0u, 3}, {1, 0x05, 0xFFFFFFF0u, 3}}},
      {184, {{0, 0x07, 0xFFFFFFFFu, 1}}}},
     {0, 200, 184},
     {{0x0F, 200, 10}, {0x07, 0xB8, 3}, {0x05, 184, 3}, {0x07, 183, 1}},
     {kNone, 1, 3}},
    // A type-0x0F link inside an extended boot record becomes the base of
    // the type-0x05 links behind it.
    {"TypeFLinkInAnExtendedBootRecordBecomesTheBase",
     {{0, {{0, 0x0F, 100, 9000}}},
      {100, {{0, 0x07, 1, 50}, {1, 0x0F, 300, 500}}},
      {300, {{0, 0x07, 1, 50}, {1, 0x05, 50, 100}}},
      {350, {{0, 0x0B, 1, 20}}}},
     {0, 100, 300, 350},
     {{0x0F, 100, 9000}, {0x07, 101, 50}, {0x0F, 300, 500}, {0x07, 301, 50}, {0x05, 350, 100},
      {0x0B, 351, 20}},
     {kNone, 1, 3, 5}},
    {"StatusByteIsNeverExamined",
     {{0, {{0, 0x0F, 50, 10, 0x80}, {1, 0x07, 1, 2, 0x80}}},
      {50, {{0, 0x07, 1, 2, 0x00}, {1, 0x06, 4, 2, 0x13}}}},
     {0, 50},
     {{0x0F, 50, 10}, {0x07, 1, 2}, {0x07, 51, 2}, {0x06, 54, 2}},
     {1, 3}},
};

class ChainWalk : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainWalk, FillsEntriesRowsAndLevelCount) {
  const ChainCase& c = GetParam();
  TestProgram t(testing::blank_disk(8));
  put_tables(t, c.tables);

  ASSERT_EQ(walk_partition_chain(testing::tables_of(t.program, 0x80), t.program.partitions), 0);

  const PartitionList& list = t.program.partitions;
  EXPECT_EQ(sectors_read(t), c.reads);
  EXPECT_EQ(list.level_count, static_cast<int16_t>(c.reads.size()));
  ASSERT_EQ(list.entry_count, static_cast<int16_t>(c.entries.size()));
  for (size_t i = 0; i < c.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(list.entries[i].type, c.entries[i].type);
    EXPECT_EQ(list.entries[i].start_sector, c.entries[i].start);
    EXPECT_EQ(list.entries[i].sector_count, c.entries[i].count);
  }
  for (int level = 0; level < PartitionList::kLevels; ++level) {
    const int16_t want = level < static_cast<int>(c.rows.size()) ? c.rows[level] : kNone;
    EXPECT_EQ(list.rows[level], want) << "level " << level;
  }
  EXPECT_EQ(t.program.error.code, 0u);
  EXPECT_EQ(t.console.output(), "");  // a good walk prints nothing
}

INSTANTIATE_TEST_SUITE_P(Tables, ChainWalk, ::testing::ValuesIn(kChainCases),
                         [](const auto& instance) { return instance.param.name; });

TEST(ChainWalkCopy, KeepsStatusAndChsBytesOfTheEntry) {
  TestProgram t(testing::blank_disk(8));
  put_tables(t, {{0, {{1, 0x07, 63, 1000, 0x80}}}});
  ASSERT_EQ(walk_partition_chain(testing::tables_of(t.program, 0x80), t.program.partitions), 0);
  const PartitionEntry& e = t.program.partitions.entries[0];
  EXPECT_EQ(e.status, 0x80);
  EXPECT_EQ(e.first_chs[0], 0x01);
  EXPECT_EQ(e.first_chs[2], 0x03);
  EXPECT_EQ(e.last_chs[0], 0xFE);
  EXPECT_EQ(e.last_chs[2], 0xFF);
}

// A disk whose tables count in 4096-byte sectors: each table is read where
// its number lies in 512-byte sectors, and the entries are listed in them;
// a count past FFFFFFFF of them is held at FFFFFFFF.
TEST(ChainWalk4096, ReadsAndListsInTheProgramsSectors) {
  TestProgram t(testing::blank_disk(8));
  t.disk.set_table_sector_bytes(4096);
  put_tables(t, {{0, {{0, 0x0C, 256, 1024}, {1, 0x0F, 100, 9000}}},
                 {800, {{0, 0x07, 1, 50}, {1, 0x83, 60, 0xFFFFFFF0u}}}});
  ASSERT_EQ(walk_partition_chain(testing::tables_of(t.program, 0x80), t.program.partitions), 0);
  EXPECT_EQ(sectors_read(t), (std::vector<uint32_t>{0, 800}));
  const PartitionList& list = t.program.partitions;
  ASSERT_EQ(list.entry_count, 4);
  EXPECT_EQ(list.entries[0].start_sector, 2048u);
  EXPECT_EQ(list.entries[0].sector_count, 8192u);
  EXPECT_EQ(list.entries[1].start_sector, 800u);
  EXPECT_EQ(list.entries[1].sector_count, 72000u);
  EXPECT_EQ(list.entries[2].start_sector, 808u);
  EXPECT_EQ(list.entries[2].sector_count, 400u);
  EXPECT_EQ(list.entries[3].start_sector, 1280u);
  EXPECT_EQ(list.entries[3].sector_count, 0xFFFFFFFFu);
}

TEST(ChainWalkDrive, ReadsTheGivenDrive) {
  TestProgram t(testing::blank_disk(8));
  put_tables(t, {{0, {{0, 0x07, 63, 1000}}}});
  // The in-memory disk sits behind drive 0x80 only: another drive fails.
  EXPECT_EQ(walk_partition_chain(testing::tables_of(t.program, 0x81), t.program.partitions), 0x8001);
  ASSERT_FALSE(t.disk.attempts().empty());
  EXPECT_EQ(t.disk.attempts().front().drive, 0x81);
}

// A chain that reads back its own extended boot record: level after level
// until 24 tables, each level's row its own copy of the logical partition.
TEST(ChainWalkLoop, ReadsTwentyFourTablesThenStops) {
  TestProgram t(testing::blank_disk(16));
  put_tables(t, {{0, {{0, 0x0F, 10, 100}}},
                 {10, {{0, 0x07, 1, 5}, {1, 0x05, 0, 100}}}});  // links to itself

  ASSERT_EQ(walk_partition_chain(testing::tables_of(t.program, 0x80), t.program.partitions), 0);
  const PartitionList& list = t.program.partitions;
  std::vector<uint32_t> want_reads(24, 10);
  want_reads[0] = 0;
  EXPECT_EQ(sectors_read(t), want_reads);
  EXPECT_EQ(list.level_count, 24);
  EXPECT_EQ(list.entry_count, 1 + 23 * 2);
  EXPECT_EQ(list.rows[0], kNone);
  for (int level = 1; level < 24; ++level) {
    ASSERT_EQ(list.rows[level], 1 + 2 * (level - 1)) << "level " << level;
    EXPECT_EQ(list.entries[list.rows[level]].start_sector, 11u);
  }
}

// A master boot record with `primaries` ordinary entries and a type-0x0F
// entry, and 23 distinct extended boot records, each with `logicals`
// ordinary entries and a type-0x05 link to the next one.
std::vector<TableSetup> long_chain(int primaries, int logicals) {
  constexpr uint32_t kBase = 1000;
  std::vector<TableSetup> tables;
  TableSetup mbr{0, {}};
  for (int s = 0; s < primaries; ++s) mbr.slots.push_back({s, 0x07, 100u + s, 10});
  mbr.slots.push_back({primaries, 0x0F, kBase, 100000});
  tables.push_back(mbr);
  for (int k = 0; k < 23; ++k) {
    TableSetup ebr{kBase + 10u * k, {}};
    for (int s = 0; s < logicals; ++s) ebr.slots.push_back({s, 0x83, 1u + s, 1u + k});
    ebr.slots.push_back({logicals, 0x05, 10u * (k + 1), 10});
    tables.push_back(ebr);
  }
  return tables;
}

struct CapacityCase {
  std::string name;
  int primaries;
  int logicals;
  int16_t entry_count;
  std::vector<int16_t> rows;  // all 24 levels
};

void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }

const CapacityCase kCapacityCases[] = {
    // 4 + 23 x 2 = 50: the list is exactly full.
    {"FourPlusTwentyThreeTimesTwoFillTheList", 3, 1, 50,
     {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48}},
    // 4 + 23 x 3 = 73 non-empty entries. The first 50 are kept; the rest
    // are dropped, yet every link is still followed. Level 16 holds entry 49
    // (its first logical); its second logical and everything after are
    // dropped, so levels 17 .. 23 have no row.
    {"MoreThanFiftyEntriesDropsTheRestAndFollowsTheChain", 3, 2, 50,
     {2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 32, 35, 38, 41, 44, 47, 49, kNone, kNone, kNone, kNone,
      kNone, kNone, kNone}},
};

class ChainCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(ChainCapacity, NeverStoresMoreThanFiftyEntries) {
  const CapacityCase& c = GetParam();
  TestProgram t(testing::blank_disk(1300));
  put_tables(t, long_chain(c.primaries, c.logicals));

  ASSERT_EQ(walk_partition_chain(testing::tables_of(t.program, 0x80), t.program.partitions), 0);
  const PartitionList& list = t.program.partitions;
  std::vector<uint32_t> want_reads{0};
  for (uint32_t k = 0; k < 23; ++k) want_reads.push_back(1000 + 10 * k);
  EXPECT_EQ(sectors_read(t), want_reads);
  EXPECT_EQ(list.level_count, 24);
  EXPECT_EQ(list.entry_count, c.entry_count);
  ASSERT_EQ(c.rows.size(), 24u);
  for (int level = 0; level < 24; ++level) {
    EXPECT_EQ(list.rows[level], c.rows[level]) << "level " << level;
  }
  // The last entry kept is whole and in its place.
  const PartitionEntry& last = list.entries[PartitionList::kEntries - 1];
  EXPECT_NE(last.type, 0);
  EXPECT_NE(last.sector_count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Chains, ChainCapacity, ::testing::ValuesIn(kCapacityCases),
                         [](const auto& instance) { return instance.param.name; });

struct FailureCase {
  std::string name;
  std::vector<TableSetup> tables;
  std::vector<uint32_t> unreadable;
  size_t disk_sectors;
  uint16_t status;
  uint32_t parameter;
  std::string output;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailureCases[] = {
    {"UnreadableSectorZero", {}, {0}, 8, 0x8001, 0, ""},
    {"EmptyDisk", {}, {}, 0, 0x8001, 0, ""},
    {"UnreadableSecondTable", {{0, {{0, 0x0F, 5, 100}}}}, {5}, 8, 0x8001, 5, ""},
    {"LinkPastTheEndOfTheDisk", {{0, {{0, 0x05, 9, 100}}}}, {}, 8, 0x8001, 9, ""},
    {"SignatureMissingInMasterBootRecord",
     {{0, {{0, 0x07, 63, 100}}, false}}, {}, 8, 0x8003, 0, "FLAG...ERROR !\r\n"},
    {"SignatureMissingInSecondTable",
     {{0, {{0, 0x0F, 6, 100}}}, {6, {{0, 0x07, 1, 5}}, false}}, {}, 8, 0x8003, 6,
     "FLAG...ERROR !\r\n"},
};

class ChainFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ChainFailure, SetsErrorStateAndReturnsItsCode) {
  const FailureCase& c = GetParam();
  TestProgram t(testing::blank_disk(static_cast<uint32_t>(c.disk_sectors)));
  put_tables(t, c.tables);
  for (uint32_t sector : c.unreadable) t.disk.fail_always(sector);

  EXPECT_EQ(walk_partition_chain(testing::tables_of(t.program, 0x80), t.program.partitions), c.status);
  EXPECT_EQ(t.program.error.code, c.status);
  EXPECT_EQ(t.program.error.parameter, c.parameter);
  EXPECT_EQ(t.console.output(), c.output);
}

INSTANTIATE_TEST_SUITE_P(Tables, ChainFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& instance) { return instance.param.name; });

TEST(ReadTableSector, SignatureIsTheLittleEndianWordAtByte510) {
  TestProgram t(testing::blank_disk(4));
  std::vector<uint8_t> swapped = table_bytes({2, {}, false});
  swapped[510] = 0xAA;  // AA 55 is the word 0x55AA
  swapped[511] = 0x55;
  t.disk.put(2 * 512, swapped);
  t.disk.put(3 * 512, table_bytes({3, {}}));
  uint8_t table[512];

  EXPECT_EQ(read_table_sector(testing::tables_of(t.program, 0x80), 3, table), 0);
  EXPECT_EQ(table[510], 0x55);
  EXPECT_EQ(t.program.error.code, 0u);

  EXPECT_EQ(read_table_sector(testing::tables_of(t.program, 0x80), 2, table), 0x8003);
  EXPECT_EQ(t.program.error.parameter, 2u);
}

}  // namespace
}  // namespace sarvelt
