// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/chunk_ring.h"

#include <algorithm>

namespace sarvelt {

namespace {
constexpr size_t kChunkBytes = size_t{ChunkRing::kChunkSectors} * 512;
}

// An end before the start gives an empty range, so can_read() is false from the outset. A cluster
// size or chunk count of zero becomes 1, which keeps the divisions by them defined.
ChunkRing::ChunkRing(uint64_t first_sector, uint64_t end_sector, uint32_t cluster_sectors,
                     uint32_t chunks)
    : first_(first_sector),
      end_(std::max(first_sector, end_sector)),
      cluster_sectors_(std::clamp<uint32_t>(cluster_sectors, 1, kChunkSectors)),
      chunks_(std::max<uint32_t>(chunks, 1)),
      bytes_(std::make_unique<uint8_t[]>(kChunkBytes * chunks_)),
      starts_(std::make_unique<std::bitset<kChunkSectors>[]>(chunks_)),
      held_start_(first_),
      held_end_(first_),
      read_end_(first_) {}

bool ChunkRing::can_read(uint64_t keep_from) const {
  if (read_end_ >= end_) return false;
  const uint64_t held_chunks = (read_end_ - held_start_ + kChunkSectors - 1) / kChunkSectors;
  if (held_chunks < chunks_) return true;
  // A full ring gives up its oldest chunk only when all of it lies before keep_from: with
  // held_start_ at 0, keep_from must be at least 256.
  return held_start_ + kChunkSectors <= keep_from;
}

uint32_t ChunkRing::next_chunk_length() const {
  // The last chunk may be short: 600 sectors are read as 256, 256 and 88.
  return static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors, end_ - read_end_));
}

uint8_t* ChunkRing::next_chunk_bytes() {
  const uint64_t held_chunks = (read_end_ - held_start_) / kChunkSectors;
  // The slot of the oldest chunk is taken over: it is no longer held.
  if (held_chunks == chunks_) held_start_ += kChunkSectors;
  // Clears the marks of the slot's former chunk, so this call must come before mark_start() for
  // the new one.
  starts_[slot_of(read_end_)].reset();
  return bytes_.get() + slot_of(read_end_) * kChunkBytes;
}

void ChunkRing::mark_start(uint64_t sector) {
  if (sector < read_end_ || sector - read_end_ >= next_chunk_length()) return;
  starts_[slot_of(read_end_)].set(static_cast<size_t>(sector - read_end_));
}

void ChunkRing::publish_next() {
  read_end_ += next_chunk_length();
  // Stored last, with release order: a thread that sees the new end through held_end() also sees
  // the bytes and marks written before it.
  held_end_.store(read_end_, std::memory_order_release);
}

std::span<const uint8_t> ChunkRing::bytes(uint64_t sector, uint32_t sectors) const {
  const size_t into = static_cast<size_t>((sector - first_) % kChunkSectors);
  return {bytes_.get() + slot_of(sector) * kChunkBytes + into * 512, size_t{sectors} * 512};
}

void ChunkRing::copy(uint64_t sector, uint32_t sectors, uint8_t* out) const {
  for_each_chunk(sector, sectors, [&](uint64_t s, size_t, uint32_t in_chunk) {
    const std::span<const uint8_t> part = bytes(s, in_chunk);
    std::copy(part.begin(), part.end(), out + (s - sector) * 512);
    return false;
  });
}

bool ChunkRing::starts_within(uint64_t sector, uint32_t sectors) const {
  // Ten sectors starting 250 past first_ are checked as 6 in one slot, then 4 in the next.
  return for_each_chunk(sector, sectors, [&](uint64_t s, size_t into, uint32_t in_chunk) {
    const std::bitset<kChunkSectors>& marks = starts_[slot_of(s)];
    for (size_t i = 0; i < in_chunk; ++i)
      if (marks[into + i]) return true;
    return false;
  });
}

}  // namespace sarvelt
