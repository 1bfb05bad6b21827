// SPDX-License-Identifier: GPL-3.0-or-later
// Five attempts per read and what a read leaves in the buffer.
#include "disk/sector_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "testing/memory_disk.h"

namespace sarvelt {
namespace {

std::vector<uint8_t> numbered_sectors(uint32_t sectors) {
  std::vector<uint8_t> image(static_cast<size_t>(sectors) * 512);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / 512 + 1);
  return image;
}

struct RetryCase {
  const char* label;
  int failures;  // attempts that fail before one succeeds (-1: all)
  uint16_t result;
  size_t attempts;
};

void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.label; }

class Retries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(Retries, UpToFiveAttemptsCount) {
  MemoryDiskService disk(numbered_sectors(16));
  if (GetParam().failures < 0)
    disk.fail_always(3);
  else
    disk.fail_times(3, GetParam().failures);
  uint8_t buffer[512];
  EXPECT_EQ(read_sectors(disk, 1, 3, buffer, 0x80, ReadStream::kBlocks), GetParam().result);
  EXPECT_EQ(disk.attempts().size(), GetParam().attempts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Retries,
    ::testing::Values(RetryCase{"FirstAttempt", 0, 0, 1}, RetryCase{"SecondAttempt", 1, 0, 2},
                      RetryCase{"FifthAttempt", 4, 0, 5}, RetryCase{"FiveFailures", 5, 1, 5},
                      RetryCase{"EveryAttemptFails", -1, 1, 5}),
    [](const auto& instance) { return std::string(instance.param.label); });

// A run of eight sectors whose sector 12 fails a number of times: each
// attempt is one request for the eight; after the fifth failed one, one pass
// sector by sector, which is a success when it reads every sector.
struct AttemptLogCase {
  const char* label;
  int failures;  // attempts of sector 12 that fail (-1: all)
  uint16_t result;
  size_t requests;      // requests for the eight sectors
  size_t sector_reads;  // single-sector requests of the pass
  bool sector_12_lost;
};

void PrintTo(const AttemptLogCase& c, std::ostream* out) { *out << c.label; }

class AttemptLog : public ::testing::TestWithParam<AttemptLogCase> {};

TEST_P(AttemptLog, RequestsThenOneSectorPass) {
  const AttemptLogCase& c = GetParam();
  MemoryDiskService disk(numbered_sectors(32));
  if (c.failures < 0)
    disk.fail_always(12);
  else
    disk.fail_times(12, c.failures);
  uint8_t buffer[4096];
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(read_sectors(disk, 8, 10, buffer, 0x80, ReadStream::kBlocks), c.result);

  const auto& attempts = disk.attempts();
  ASSERT_EQ(attempts.size(), c.requests + c.sector_reads);
  for (size_t i = 0; i < c.requests; ++i) {
    EXPECT_EQ(attempts[i].sector, 10u) << i;
    EXPECT_EQ(attempts[i].count, 8) << i;
  }
  for (size_t i = 0; i < c.sector_reads; ++i) {
    EXPECT_EQ(attempts[c.requests + i].sector, 10u + i) << i;
    EXPECT_EQ(attempts[c.requests + i].count, 1) << i;
  }
  for (int s = 0; s < 8; ++s) {
    const uint8_t expected = s == 2 && c.sector_12_lost ? 0 : static_cast<uint8_t>(s + 11);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(buffer[s * 512 + i], expected) << "sector " << s + 10;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AttemptLog,
    ::testing::Values(AttemptLogCase{"ReadsOnTheFirstAttempt", 0, 0, 1, 0, false},
                      AttemptLogCase{"FailsFourTimesThenReads", 4, 0, 5, 0, false},
                      AttemptLogCase{"SectorPassReadsEverything", 5, 0, 5, 8, false},
                      AttemptLogCase{"SectorPassFailsOnOneSector", 6, 1, 5, 8, true},
                      AttemptLogCase{"NeverReads", -1, 1, 5, 8, true}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(ReadSectors, ASectorPastSectorFFFFFFFFIsAskedForWithTheHighWord) {
  MemoryDiskService disk(numbered_sectors(1));
  disk.make_sparse(uint64_t{1} << 33);
  const uint64_t far = 0x100000003ull;
  disk.put(far * 512, std::vector<uint8_t>(512, 0x5C));
  uint8_t buffer[4096];
  ASSERT_EQ(read_sectors(disk, 8, far - 3, buffer, 0x80, ReadStream::kBlocks), 0);
  ASSERT_EQ(disk.attempts().size(), 1u);
  EXPECT_EQ(disk.attempts()[0].sector, far - 3);
  EXPECT_EQ(buffer[2 * 512], 0);
  EXPECT_EQ(buffer[3 * 512], 0x5C);
  EXPECT_EQ(buffer[4 * 512 - 1], 0x5C);
  EXPECT_EQ(buffer[4 * 512], 0);
}

TEST(ReadSectors, AsksEveryAttemptForTheWholeRunOfItsStream) {
  MemoryDiskService disk(numbered_sectors(16));
  disk.fail_times(8, 4);
  uint8_t buffer[8192];
  // On the fifth attempt.
  ASSERT_EQ(read_sectors(disk, 8, 8, buffer, 0x80, ReadStream::kSearch), 0);
  ASSERT_EQ(disk.attempts().size(), 5u);
  for (const auto& attempt : disk.attempts()) {
    EXPECT_EQ(attempt.sector, 8u);
    EXPECT_EQ(attempt.count, 8);
    EXPECT_EQ(attempt.drive, 0x80);
    EXPECT_EQ(attempt.stream, ReadStream::kSearch);
  }
}

TEST(ReadSectors, EightSectorsFillExactlyHalfOfAnEightKilobyteBuffer) {
  MemoryDiskService disk(numbered_sectors(16));
  uint8_t buffer[8192];
  std::memset(buffer, 0xAA, sizeof buffer);
  ASSERT_EQ(read_sectors(disk, 8, 2, buffer, 0x80, ReadStream::kBlocks), 0);
  for (int s = 0; s < 8; ++s) EXPECT_EQ(buffer[s * 512], s + 3) << s;
  for (size_t i = 4096; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xAA) << i;
}

TEST(ReadSectors, AFailedReadLeavesZerosWhereSectorsCouldNotBeRead) {
  MemoryDiskService disk(numbered_sectors(16));
  disk.fail_always(12);
  uint8_t buffer[4096];
  std::memset(buffer, 0xAA, sizeof buffer);
  ASSERT_EQ(read_sectors(disk, 8, 10, buffer, 0x80, ReadStream::kBlocks), 1);
  EXPECT_EQ(buffer[0], 11);          // sector 10
  EXPECT_EQ(buffer[512], 12);        // sector 11
  EXPECT_EQ(buffer[2 * 512], 0);     // sector 12 fails
  EXPECT_EQ(buffer[5 * 512], 16);    // sector 15
  EXPECT_EQ(buffer[6 * 512], 0);     // sector 16: past the end
  EXPECT_EQ(buffer[7 * 512 + 511], 0);
}

TEST(ReadSectors, AnotherDriveFails) {
  MemoryDiskService disk(numbered_sectors(16));
  uint8_t buffer[512];
  EXPECT_EQ(read_sectors(disk, 1, 0, buffer, 0x81, ReadStream::kBlocks), 1);
  EXPECT_EQ(read_sectors(disk, 1, 0, buffer, 0x80, ReadStream::kBlocks), 0);
}

// The sectors that no attempt could read are noted, those past the disk's
// end are not: a read that meets both notes only the first kind.
TEST(ReadSectors, NotesTheSectorsThatStayUnreadBeforeTheDisksEnd) {
  MemoryDiskService disk(numbered_sectors(16));
  disk.fail_always(12);
  disk.fail_always(14);
  disk.fail_times(11, 3);  // read again within five attempts: no damage
  UnreadSectors unread;
  uint8_t buffer[4096];
  EXPECT_EQ(read_sectors(disk, 8, 10, buffer, 0x80, ReadStream::kBlocks, &unread), 1);
  ASSERT_EQ(unread.run_count, 2);
  EXPECT_EQ(unread.runs[0].first, 12u);
  EXPECT_EQ(unread.runs[0].count, 1u);
  EXPECT_EQ(unread.runs[1].first, 14u);
  EXPECT_EQ(unread_sector_count(unread), 2u);
  // The same sectors met again add notes, not sectors.
  EXPECT_EQ(read_sectors(disk, 1, 12, buffer, 0x80, ReadStream::kSearch, &unread), 1);
  EXPECT_EQ(unread_sector_count(unread), 2u);
  EXPECT_EQ(unread.notes, 3u);
  // Wholly past the end: nothing noted.
  EXPECT_EQ(read_sectors(disk, 8, 16, buffer, 0x80, ReadStream::kBlocks, &unread), 1);
  EXPECT_EQ(unread.notes, 3u);
}

// Sectors noted one by one in the order given: the runs they make.
struct RunCase {
  const char* label;
  std::vector<uint64_t> sectors;
  std::vector<std::pair<uint64_t, uint64_t>> runs;  // first, count
  uint64_t unplaced;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.label; }

class UnreadRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(UnreadRuns, MergeWhereTheyMeet) {
  UnreadSectors unread;
  for (uint64_t sector : GetParam().sectors) note_unread_sector(unread, sector);
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  for (int i = 0; i < unread.run_count; ++i) runs.emplace_back(unread.runs[i].first, unread.runs[i].count);
  EXPECT_EQ(runs, GetParam().runs);
  EXPECT_EQ(unread.unplaced, GetParam().unplaced);
  EXPECT_EQ(unread.notes, GetParam().sectors.size());
}

std::vector<uint64_t> every_other(uint64_t count) {
  std::vector<uint64_t> sectors;
  for (uint64_t i = 0; i < count; ++i) sectors.push_back(100 + 2 * i);
  return sectors;
}

std::vector<std::pair<uint64_t, uint64_t>> single_runs(uint64_t count) {
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  for (uint64_t i = 0; i < count; ++i) runs.emplace_back(100 + 2 * i, 1);
  return runs;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, UnreadRuns,
    ::testing::Values(
        RunCase{"Ascending", {5, 6, 7}, {{5, 3}}, 0},
        RunCase{"Descending", {7, 6, 5}, {{5, 3}}, 0},
        RunCase{"Repeated", {9, 9, 9}, {{9, 1}}, 0},
        RunCase{"GapFilledJoinsTwoRuns", {1, 2, 4, 5, 3}, {{1, 5}}, 0},
        RunCase{"KeptInOrder", {50, 10, 30}, {{10, 1}, {30, 1}, {50, 1}}, 0},
        RunCase{"InsideARun", {20, 21, 22, 21}, {{20, 3}}, 0},
        RunCase{"FarApartPastTwoToTheThirtyTwo", {0x100000000, 0xFFFFFFFF}, {{0xFFFFFFFF, 2}}, 0},
        // Every run taken: a sector beside none of them is counted only;
        // one that touches a run still joins it.
        RunCase{"FullList", [] {
                  std::vector<uint64_t> s = every_other(UnreadSectors::kRuns);
                  s.push_back(1000);
                  s.push_back(101);
                  return s;
                }(),
                [] {
                  auto runs = single_runs(UnreadSectors::kRuns);
                  runs[0] = {100, 3};
                  runs.erase(runs.begin() + 1);
                  return runs;
                }(),
                1}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace sarvelt
