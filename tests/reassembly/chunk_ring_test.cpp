// SPDX-License-Identifier: GPL-3.0-or-later
// The ring of chunks the pass reads: what it holds as it goes round, the
// photo starts beside each chunk, the clusters at the range's end.
#include "reassembly/chunk_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace sarvelt {
namespace {

constexpr uint32_t kChunk = ChunkRing::kChunkSectors;

// Each sector's bytes tell its number.
uint8_t byte_of(uint64_t sector, size_t i) { return static_cast<uint8_t>(sector * 7 + i / 64); }

void read_next(ChunkRing& ring, const std::vector<uint64_t>& starts) {
  const uint64_t sector = ring.next_chunk();
  uint8_t* out = ring.next_chunk_bytes();
  for (uint32_t s = 0; s < ring.next_chunk_length(); ++s)
    for (size_t i = 0; i < 512; ++i) out[s * 512 + i] = byte_of(sector + s, i);
  for (uint64_t start : starts) ring.mark_start(start);
  ring.publish_next();
}

bool holds_its_bytes(const ChunkRing& ring, uint64_t sector, uint32_t sectors) {
  std::vector<uint8_t> copy(size_t{sectors} * 512);
  ring.copy(sector, sectors, copy.data());
  for (uint32_t s = 0; s < sectors; ++s)
    for (size_t i = 0; i < 512; ++i)
      if (copy[s * 512 + i] != byte_of(sector + s, i)) return false;
  return true;
}

TEST(ChunkRing, HoldsTheLastChunksReadAndKeepsThoseThePassNeeds) {
  // Three slots over ten chunks from sector 40, clusters of 64 sectors.
  const uint64_t first = 40;
  ChunkRing ring(first, first + 10 * kChunk, 64, 3);
  const std::vector<uint64_t> starts = {first + 5, first + kChunk * 3 + 200};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ring.can_read(first));
    read_next(ring, starts);
  }
  EXPECT_EQ(ring.held_start(), first);
  EXPECT_EQ(ring.held_end(), first + 3 * kChunk);
  // Full: a slot is free only once the pass keeps nothing of the oldest.
  EXPECT_FALSE(ring.can_read(first + kChunk - 1));
  EXPECT_TRUE(ring.starts_within(first, 64));
  ASSERT_TRUE(ring.can_read(first + kChunk));
  read_next(ring, starts);
  EXPECT_EQ(ring.held_start(), first + kChunk);
  EXPECT_EQ(ring.held_end(), first + 4 * kChunk);
  EXPECT_FALSE(ring.holds(first + kChunk - 1, 1));
  // The slot taken over holds the new chunk's bytes and starts, not the old.
  EXPECT_TRUE(holds_its_bytes(ring, first + 3 * kChunk, kChunk));
  EXPECT_FALSE(ring.starts_within(first + 3 * kChunk, 192));
  EXPECT_TRUE(ring.starts_within(first + 3 * kChunk + 192, 64));
  // A run of sectors across two chunks (a header) comes out whole.
  EXPECT_TRUE(holds_its_bytes(ring, first + 2 * kChunk - 10, 256));
  EXPECT_TRUE(ring.holds(first + 2 * kChunk - 10, 256));
  EXPECT_FALSE(ring.holds(first + 4 * kChunk - 10, 256));
}

TEST(ChunkRing, TheLastChunkAndClusterAreCutShortByTheEnd) {
  const uint64_t first = 8;
  const uint64_t end = first + kChunk + 100;
  ChunkRing ring(first, end, 64, 4);
  read_next(ring, {});
  ASSERT_TRUE(ring.can_read(first));
  EXPECT_EQ(ring.next_chunk_length(), 100u);
  read_next(ring, {end - 1});
  EXPECT_FALSE(ring.can_read(end));
  EXPECT_EQ(ring.held_end(), end);
  EXPECT_EQ(ring.cluster_of(end - 1), first + kChunk + 64);
  EXPECT_EQ(ring.cluster_length(first + kChunk + 64), 36u);
  EXPECT_EQ(ring.cluster_length(first + kChunk), 64u);
  EXPECT_TRUE(ring.starts_within(first + kChunk + 64, 36));
  EXPECT_TRUE(holds_its_bytes(ring, first + kChunk + 64, 36));
}

}  // namespace
}  // namespace sarvelt
