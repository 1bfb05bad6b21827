// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/extent_finder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "support/crafted_images.h"

namespace sarvelt {
namespace {

using testing::blank_disk;
using testing::kEoi;
using testing::kSoiDqt;
using testing::measure_image;
using testing::Patch;
using testing::RecordedSearch;
using testing::search_reader;
using testing::TestProgram;

// The image starts here, away from sector 0, so that relative and absolute
// sector numbers cannot be mixed up unnoticed.
constexpr uint32_t kStart = 3;

struct Expected {
  uint16_t result;
  uint32_t sector_count;
  uint16_t tail_bytes;
};

// A disk of `sectors` sectors with the patches put in (each at a position
// counted from the first byte of the image), measured by the finder from
// kStart.
struct Measured : TestProgram {
  Measured(uint32_t sectors, const std::vector<Patch>& patches)
      : TestProgram(blank_disk(sectors)) {
    for (const Patch& p : patches) disk.put(uint64_t{kStart} * 512 + p.at, p.bytes);
    image = measure_image(*this, kStart, &search);
    result = image.found ? static_cast<uint16_t>(image.sector_count) : 0;
  }
  RecordedSearch search;
  MeasuredImage image{};
  uint16_t result = 0;

  // The relative sector of the first 8-sector read: where the search began.
  int64_t first_search_sector() const {
    for (const auto& a : disk.attempts())
      if (a.count == 8) return static_cast<int64_t>(a.sector) - kStart;
    return -1;
  }
};

void expect_extent(const Measured& m, Expected e) {
  EXPECT_EQ(m.result, e.result);
  EXPECT_EQ(m.image.sector_count, e.sector_count);
  EXPECT_EQ(m.image.tail_bytes, e.tail_bytes);
}

TEST(MarkerWalk, EndsAtOnceOnAQuantisationTableAndSearchesFromSectorOne) {
  // An FF D9 in sector 0 behind the walk position is never searched.
  Measured m(40, {{0, kSoiDqt}, {100, kEoi}, {12286, kEoi}});
  expect_extent(m, {24, 24, 0});
  EXPECT_FALSE(m.image.read_failed);
  // The search told its sink each block's first sector, in order.
  EXPECT_EQ(m.search.positions, (std::vector<uint32_t>{1, 9, 17}));
  ASSERT_GE(m.disk.attempts().size(), 2u);
  EXPECT_EQ(m.disk.attempts()[0].sector, kStart);
  EXPECT_EQ(m.disk.attempts()[0].count, 1);
  EXPECT_EQ(m.first_search_sector(), 1);
}

TEST(MarkerWalk, StepsOverAnApplicationSegmentHoldingAPreviewsEndMarker) {
  // APP1 of length 0x400 runs from byte 2 to byte 1027 and holds an FF D9 in
  // sector 1; the walk goes on at 1028 (sector 2), the search at sector 3.
  Measured m(40, {{0, {0xFF, 0xD8, 0xFF, 0xE1, 0x04, 0x00}},
                  {600, kEoi},
                  {1028, {0xFF, 0xDB}},
                  {1400, kEoi},  // still in the sector where the walk ended
                  {12286, kEoi}});
  expect_extent(m, {24, 24, 0});
  EXPECT_EQ(m.first_search_sector(), 3);
}

TEST(MarkerWalk, LongLengthWordsMoveThePositionInThirtyTwoBits) {
  struct Case {
    uint16_t length;
    uint32_t next_position;  // 2 + length + 2
  };
  const Case cases[] = {{0xFFFE, 65538}, {0xFFFF, 65539}};
  for (const Case& c : cases) {
    // Next position lies in relative sector 128; the end marker at 66058
    // gives end position 66060: 16 blocks and 524 bytes.
    Measured m(200, {{0, {0xFF, 0xD8, 0xFF, 0xE2, static_cast<uint8_t>(c.length >> 8),
                          static_cast<uint8_t>(c.length)}},
                     {c.next_position, {0xFF, 0xDB}},
                     {66058, kEoi}});
    SCOPED_TRACE(c.length);
    expect_extent(m, {128, 128, 524});
    EXPECT_EQ(m.first_search_sector(), 129);
  }
}

TEST(MarkerWalk, ALengthWordOfZeroMovesTwoBytesOntoItself) {
  // FF E0 with length 0 moves the walk onto its own length word, 00 00,
  // which is no marker: the walk ends in sector 0.
  Measured m(40, {{0, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00}}, {8190, kEoi}});
  expect_extent(m, {16, 16, 0});
  EXPECT_EQ(m.first_search_sector(), 1);
}

TEST(MarkerWalk, WordsCrossingTheSectorEndComeFromTheNextSector) {
  for (uint32_t offset : {509u, 510u, 511u}) {
    // An APP0 that ends right before `offset`; there an APP1 of length 0x10
    // whose words reach into sector 1; the walk ends at offset + 18 in sector
    // 1, so an FF D9 later in sector 1 is skipped and the search starts at 2.
    const uint16_t first_length = static_cast<uint16_t>(offset - 4);
    std::vector<uint8_t> disk_bytes = {0xFF, 0xD8, 0xFF, 0xE0,
                                       static_cast<uint8_t>(first_length >> 8),
                                       static_cast<uint8_t>(first_length)};
    Measured m(40, {{0, disk_bytes},
                    {offset, {0xFF, 0xE1, 0x00, 0x10}},
                    {offset + 18, {0xFF, 0xDB}},
                    {1000, kEoi},
                    {12286, kEoi}});
    SCOPED_TRACE(offset);
    expect_extent(m, {24, 24, 0});
    EXPECT_EQ(m.first_search_sector(), 2);
    // The second step read sector 0, then sector 1 as a read of its own.
    ASSERT_GE(m.disk.attempts().size(), 3u);
    EXPECT_EQ(m.disk.attempts()[1].sector, kStart);
    EXPECT_EQ(m.disk.attempts()[2].sector, kStart + 1);
    EXPECT_EQ(m.disk.attempts()[2].count, 1);
  }
}

TEST(MarkerWalk, ARunOfFFBytesEndsAtTheSearchLimitWithoutSearching) {
  std::vector<uint8_t> ones(size_t{kSearchLimit + 200} * 512, 0xFF);
  ones[1] = 0xD8;
  Measured m(0, {{0, ones}});
  expect_extent(m, {0, kSearchLimit, 0});
  EXPECT_EQ(m.first_search_sector(), -1);
  EXPECT_TRUE(m.search.positions.empty());  // no search position told
  EXPECT_EQ(m.console.output(), "");
}

TEST(EndMarkerSearch, CountAndTailFollowFromTheEndPosition) {
  struct Case {
    uint32_t end_position;
    Expected expected;
  };
  const Case cases[] = {
      {8192, {16, 16, 0}},      {12288, {24, 24, 0}},  {12289, {24, 24, 1}},
      {12287, {16, 16, 4095}},  {3000, {0, 0, 3000}},  // smaller than one block
      {4096, {8, 8, 0}},
  };
  for (const Case& c : cases) {
    Measured m(40, {{0, kSoiDqt}, {c.end_position - 2, kEoi}});
    SCOPED_TRACE(c.end_position);
    expect_extent(m, c.expected);
  }
}

TEST(EndMarkerSearch, FFEndingOneBlockAndD9OpeningTheNextIsTheFirstHit) {
  // Blocks from relative sector 1: the first covers bytes 512..4607, the
  // next begins at 4608 (sector 9) and holds a pair of its own at 5000.
  Measured m(40, {{0, kSoiDqt}, {4607, {0xFF}}, {4608, {0xD9}}, {5000, kEoi}});
  expect_extent(m, {8, 8, 513});  // end position 9 x 512 + 1 = 4609
}

TEST(EndMarkerSearch, FFAtTheEndOfABlockWithoutD9IsNotAHit) {
  Measured m(40, {{0, kSoiDqt}, {4607, {0xFF}}, {4608, {0x00}}, {8190, kEoi}});
  expect_extent(m, {16, 16, 0});
}

TEST(EndMarkerSearch, NoEndMarkerWithinTheLimitIsNotFound) {
  // The disk ends after the first search block, which opens with D9 and
  // ends with FF. The reads past the end fail and hold zeros: were the first
  // block left in buffer A, its D9 would pair with its own FF.
  Measured m(kStart + 9, {{0, kSoiDqt}, {512, {0xD9}}, {4607, {0xFF}}});
  expect_extent(m, {0, kSearchLimit, 0});
  EXPECT_TRUE(m.image.read_failed);
  // 2,560 blocks from relative sector 1, the last at 20,473 (each past
  // the end read five times, then sector by sector).
  const auto& attempts = m.disk.attempts();
  ASSERT_GE(attempts.size(), 13u);
  const auto& last_block = attempts[attempts.size() - 9];
  EXPECT_EQ(last_block.sector, kStart + 20473);
  EXPECT_EQ(last_block.count, 8);
  EXPECT_EQ(attempts.back().sector, kStart + 20473 + 7);
}

TEST(EndMarkerSearch, FirstSectorPastTheLimitReadsAndShowsNothing) {
  TestProgram t;
  RecordedSearch search;
  const MeasuredImage image =
      search_end_marker(search_reader(t), kStart, kSearchLimit + 1, t.program.buffer_a, search);
  EXPECT_FALSE(image.found);
  EXPECT_EQ(image.sector_count, kSearchLimit);
  EXPECT_EQ(image.tail_bytes, 0);
  EXPECT_TRUE(t.disk.attempts().empty());
  EXPECT_TRUE(search.positions.empty());
}

TEST(EndMarkerSearch, FirstSectorAtTheLimitReadsOneBlockForTheLargestCount) {
  // An end marker in the very last two bytes of the block at 20,480.
  TestProgram t(blank_disk(kStart + kSearchLimit + 8));
  t.disk.put((uint64_t{kStart} + kSearchLimit) * 512 + 4094, kEoi);
  RecordedSearch search;
  const MeasuredImage image =
      search_end_marker(search_reader(t), kStart, kSearchLimit, t.program.buffer_a, search);
  EXPECT_TRUE(image.found);
  EXPECT_EQ(image.sector_count, 20488u);
  EXPECT_EQ(image.tail_bytes, 0);
  EXPECT_EQ(search.positions, std::vector<uint32_t>{kSearchLimit});
  ASSERT_EQ(t.disk.attempts().size(), 1u);
  EXPECT_EQ(t.disk.attempts()[0].sector, kStart + kSearchLimit);
  EXPECT_EQ(t.disk.attempts()[0].count, 8);
}

TEST(EndMarkerSearch, ReadsTheProgramsDrive) {
  TestProgram t(blank_disk(40));
  t.program.drive_number = 0x83;
  RecordedSearch search;
  search_end_marker(search_reader(t), 0, kSearchLimit, t.program.buffer_a, search);
  ASSERT_FALSE(t.disk.attempts().empty());
  EXPECT_EQ(t.disk.attempts()[0].drive, 0x83);
}

// The search as the scan runs it (vector compares where the processor has
// them) and the plain walk it falls back to must find the same pair.
struct PairSearch {
  const char* name;
  long (*find)(const uint8_t*, size_t);
};

void PrintTo(const PairSearch& c, std::ostream* out) { *out << c.name; }

class EndMarkerPair : public ::testing::TestWithParam<PairSearch> {
 protected:
  long find_end_marker_pair(const uint8_t* block, size_t count) const {
    return GetParam().find(block, count);
  }
};

INSTANTIATE_TEST_SUITE_P(Searches, EndMarkerPair,
                         ::testing::Values(PairSearch{"Fast", sarvelt::find_end_marker_pair},
                                           PairSearch{"Plain", find_end_marker_pair_plain}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_P(EndMarkerPair, FirstFFFollowedByD9) {
  struct Case {
    std::vector<uint8_t> bytes;
    long index;
  };
  const Case cases[] = {
      {{}, -1},
      {{0xFF}, -1},
      {{0xFF, 0xD9}, 0},
      {{0xD9, 0xFF}, -1},
      {{0xFF, 0xFF, 0xD9}, 1},
      {{0x00, 0xFF, 0x00, 0xFF, 0xD9, 0xFF, 0xD9}, 3},
      {{0xD9, 0xD9, 0x00, 0xFF}, -1},  // an FF in the last byte has no partner
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_end_marker_pair(c.bytes.data(), c.bytes.size()), c.index);
  }
}

TEST_P(EndMarkerPair, FindsThePairAtEveryPlaceOfABlock) {
  // Every offset, so that no stride of the byte search skips one: a pair in
  // a block of zeros, and a D9 closing a block otherwise all FF (a run of FF
  // bytes before the pair, FF FF D9 at every place).
  std::vector<uint8_t> zeros(kBlockBytes, 0x00);
  std::vector<uint8_t> all_ff(kBlockBytes, 0xFF);
  for (size_t i = 0; i + 1 < kBlockBytes; ++i) {
    zeros[i] = 0xFF;
    zeros[i + 1] = 0xD9;
    ASSERT_EQ(find_end_marker_pair(zeros.data(), zeros.size()), static_cast<long>(i));
    zeros[i] = zeros[i + 1] = 0x00;

    all_ff[i + 1] = 0xD9;
    ASSERT_EQ(find_end_marker_pair(all_ff.data(), all_ff.size()), static_cast<long>(i));
    all_ff[i + 1] = 0xFF;
  }
  // A block of FF only, and FF in every place but the last with D9 in none.
  EXPECT_EQ(find_end_marker_pair(all_ff.data(), all_ff.size()), -1);
  for (size_t i = 0; i < kBlockBytes; ++i) {
    zeros[i] = 0xFF;
    ASSERT_EQ(find_end_marker_pair(zeros.data(), zeros.size()), -1) << i;
    zeros[i] = 0x00;
  }
  // The count bounds the search: a pair that begins on the last counted
  // byte has its D9 outside.
  zeros[99] = 0xFF;
  zeros[100] = 0xD9;
  EXPECT_EQ(find_end_marker_pair(zeros.data(), 100), -1);
  EXPECT_EQ(find_end_marker_pair(zeros.data(), 101), 99);
}

TEST_P(EndMarkerPair, AgreesWithAPlainWalkOnBlocksDenseInFFAndD9) {
  std::mt19937 random(12345);
  std::vector<uint8_t> block(kBlockBytes);
  for (int round = 0; round < 300; ++round) {
    const int density = 1 + round % 40;  // from FF/D9-rich to sparse
    for (auto& b : block) {
      const int pick = static_cast<int>(random() % (2 * density + 2));
      b = pick == 0 ? 0xFF : pick == 1 ? 0xD9 : static_cast<uint8_t>(random());
    }
    long plain = -1;
    for (size_t i = 0; i + 1 < block.size(); ++i) {
      if (block[i] == 0xFF && block[i + 1] == 0xD9) {
        plain = static_cast<long>(i);
        break;
      }
    }
    ASSERT_EQ(find_end_marker_pair(block.data(), block.size()), plain) << round;
  }
}

// An image just below sector FFFFFFFF of a disk larger than 2 TiB: the walk
// and the search read on past that sector, never from sector 0, whose FF D9
// pairs a wrap would find.
TEST(ExtentFinder, AnImageAtTheTopOfTheSectorRangeIsMeasuredPastIt) {
  constexpr uint32_t kTop = 0xFFFFFFF0u;
  std::vector<uint8_t> front(64 * 512);
  for (size_t i = 0; i < front.size(); i += 2) {
    front[i] = 0xFF;
    front[i + 1] = 0xD9;
  }
  TestProgram t(front);
  t.disk.make_sparse(uint64_t{kTop} + 64);
  const uint64_t at = uint64_t{kTop} * 512;
  // An APP0 segment whose length steps the walk to relative sector 15 (the
  // last below 2^32), so that the search begins at sector 0x100000000.
  t.disk.put(at, {0xFF, 0xD8, 0xFF, 0xE0});
  t.disk.put(at + 4, {0x1D, 0xFC});  // 15 * 512 - 4
  t.disk.put(at + 40 * 512 + 100, kEoi);  // sector 0x100000018
  const MeasuredImage image = measure_image(t, kTop);
  EXPECT_TRUE(image.found);
  EXPECT_EQ(image.sector_count, 40u);
  EXPECT_EQ(image.tail_bytes, 102);
  for (const auto& attempt : t.disk.attempts()) EXPECT_GE(attempt.sector, kTop);
}

// A larger search limit (--max-image): the end is found wherever it lies
// within it, the sector count passes 16 bits without being taken for "not
// found", and an image without an end gets the limit as its count.
struct LimitCase {
  const char* label;
  uint32_t limit;         // sectors
  uint64_t end_at;        // byte of FF within the image; 0: no end marker
  bool found;
  uint32_t sector_count;
  uint16_t tail_bytes;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.label; }

class LargerLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LargerLimit, FindsTheEndWithinItOrGivesTheLimit) {
  const LimitCase& c = GetParam();
  TestProgram t(blank_disk(kStart + 1));
  t.disk.make_sparse(uint64_t{kStart} + c.limit + 64);
  t.disk.put(uint64_t{kStart} * 512, kSoiDqt);
  if (c.end_at != 0) t.disk.put(uint64_t{kStart} * 512 + c.end_at, kEoi);
  RecordedSearch search;
  const MeasuredImage image = find_image_extent(search_reader(t), kStart, t.program.buffer_a,
                                                search, c.limit);
  EXPECT_EQ(image.found, c.found);
  EXPECT_EQ(image.sector_count, c.sector_count);
  EXPECT_EQ(image.tail_bytes, c.tail_bytes);
  // The search's last block begins at the limit at the most.
  ASSERT_FALSE(search.positions.empty());
  EXPECT_LE(search.positions.back(), c.limit);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LargerLimit,
    ::testing::Values(
        // 12 MiB + 100: past the default limit, inside 16 MiB.
        LimitCase{"EndPastTenMiB", 0x8000, (uint64_t{12} << 20) + 100, true, 0x6000, 102},
        // An end whose sector count is 65,536: its low 16 bits are 0.
        LimitCase{"CountOfSixteenBitsAndMore", 0x20000, (uint64_t{32} << 20) + 10, true, 0x10000, 12},
        LimitCase{"NoEndWithinTheLimit", 0x8000, 0, false, 0x8000, 0},
        LimitCase{"EndJustPastTheLimit", 0x8000, (uint64_t{0x8008} << 9), false, 0x8000, 0},
        // The search began at relative sector 1: its last block ends with
        // sector 0x8000.
        LimitCase{"EndInTheLastSectorOfTheLimit", 0x8000, (uint64_t{0x8000} << 9) + 510, true,
                  0x8000, 512}),
    [](const auto& instance) { return std::string(instance.param.label); });

// Every sector is zeros but for the segment headers of a walk that steps
// 65,537 bytes at a time (APP0, length FFFF) from an image's start: a walk
// that never ends before the limit.
class SteppingDisk : public DiskService {
 public:
  static constexpr uint64_t kStep = 65537;
  explicit SteppingDisk(uint64_t image_sector) : base_(image_sector * 512) {}
  bool read(uint8_t, uint64_t sector, uint16_t count, uint8_t* out, ReadStream) override {
    ++reads;
    const uint64_t from = sector * 512;
    const uint64_t to = from + uint64_t{count} * 512;
    std::memset(out, 0, static_cast<size_t>(to - from));
    if (to <= base_) return true;
    // The headers at base + 2 + k * kStep (the first, FF D8, at base).
    for (uint64_t k = from > base_ + 2 ? (from - base_ - 2) / kStep : 0;; ++k) {
      const uint64_t at = base_ + 2 + k * kStep;
      if (at >= to) break;
      const uint8_t header[4] = {0xFF, 0xE0, 0xFF, 0xFF};
      for (int i = 0; i < 4; ++i)
        if (at + i >= from && at + i < to) out[at + i - from] = header[i];
    }
    if (from <= base_ && base_ + 1 < to) out[base_ - from] = 0xFF, out[base_ + 1 - from] = 0xD8;
    return true;
  }
  uint64_t reads = 0;

 private:
  uint64_t base_;
};

// With a limit of 4 GiB the walk's position passes 2^32 bytes: it must stop
// at the limit, not wrap back to the image's first sectors.
TEST(SegmentWalk, PastTwoToTheThirtyTwoBytesStopsAtTheLimit) {
  constexpr uint32_t kLimit = uint32_t{1} << 23;  // 4 GiB of sectors
  SteppingDisk disk(kStart);
  const DiskReader reader{disk, 0x80, ReadStream::kSearch};
  uint8_t scratch[kSectorBufferBytes];
  RecordedSearch search;
  const MeasuredImage image = find_image_extent(reader, kStart, scratch, search, kLimit);
  EXPECT_FALSE(image.found);
  EXPECT_EQ(image.sector_count, kLimit);
  EXPECT_EQ(image.tail_bytes, 0);
  EXPECT_TRUE(search.positions.empty());
  // One read a step (two where a header crosses a sector's end), and about
  // 65,536 steps to the limit.
  EXPECT_LT(disk.reads, 2 * ((uint64_t{kLimit} * 512) / SteppingDisk::kStep + 2));
}

}  // namespace
}  // namespace sarvelt
