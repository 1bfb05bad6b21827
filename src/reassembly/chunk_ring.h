// SPDX-License-Identifier: GPL-3.0-or-later
// The disk's bytes the pass over the clusters holds: the chunks it has read,
// once each and in order, in a ring of fixed size. The photos being followed
// decode their clusters from here, each on whichever thread is free, while
// the pass goes on reading ahead; a chunk is read again into its slot once
// the pass is a few chunks past it. Beside each chunk's bytes: the sectors
// where a photo of the logs starts, which no photo's data run into.
//
// The pass alone reads chunks and lets them go; the other threads only read
// bytes below held_end() (published after the bytes), at or after the
// pass's own cluster, which stay in place until the pass is past them.
#pragma once

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <span>

namespace sarvelt {

class ChunkRing {
 public:
  static constexpr uint32_t kChunkSectors = 256;  // 128 KiB: a whole number of clusters

  // Chunks from `first_sector` up to `end_sector`, `chunks` held at once,
  // the clusters `cluster_sectors` long (a power of two, at most a chunk).
  ChunkRing(uint64_t first_sector, uint64_t end_sector, uint32_t cluster_sectors, uint32_t chunks);

  uint64_t first_sector() const { return first_; }
  uint64_t end_sector() const { return end_; }
  // The cluster that holds `sector`, and its length (the last one may be
  // cut short by the end).
  uint64_t cluster_of(uint64_t sector) const {
    return first_ + (sector - first_) / cluster_sectors_ * cluster_sectors_;
  }
  uint32_t cluster_length(uint64_t cluster) const {
    return static_cast<uint32_t>(end_ - cluster < cluster_sectors_ ? end_ - cluster
                                                                  : cluster_sectors_);
  }

  // Bytes are held from held_start() up to held_end().
  uint64_t held_start() const { return held_start_; }
  uint64_t held_end() const { return held_end_.load(std::memory_order_acquire); }
  // Whether the next chunk can be read: one lies before the end, and a slot
  // is free or holds a chunk wholly before `keep_from`.
  bool can_read(uint64_t keep_from) const;
  // The next chunk to read: its sector, its length and where its bytes go.
  uint64_t next_chunk() const { return read_end_; }
  uint32_t next_chunk_length() const;
  uint8_t* next_chunk_bytes();
  // A photo starts at `sector`, within the next chunk.
  void mark_start(uint64_t sector);
  // The next chunk was read (or zero-filled where it could not be): it is
  // published to the other threads.
  void publish_next();

  // The bytes of the `sectors` from `sector`, all within what is held and
  // within one chunk (as a cluster is).
  std::span<const uint8_t> bytes(uint64_t sector, uint32_t sectors) const;
  // Copies them out, across chunks.
  void copy(uint64_t sector, uint32_t sectors, uint8_t* out) const;
  bool holds(uint64_t sector, uint32_t sectors) const {
    return sector >= held_start_ && sector + sectors <= held_end();
  }
  // Whether a photo starts within the `sectors` from `sector` (all held).
  bool starts_within(uint64_t sector, uint32_t sectors) const;

 private:
  size_t slot_of(uint64_t sector) const {
    return static_cast<size_t>((sector - first_) / kChunkSectors % chunks_);
  }
  // Calls part(s, into, in_chunk) for each chunk's share of the `sectors`
  // from `sector` (its first sector, where it lies in its chunk, how many),
  // until one returns true; whether one did.
  template <typename Part>
  bool for_each_chunk(uint64_t sector, uint32_t sectors, Part part) const {
    for (uint64_t s = sector; s < sector + sectors;) {
      const size_t into = static_cast<size_t>((s - first_) % kChunkSectors);
      const auto in_chunk =
          static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors - into, sector + sectors - s));
      if (part(s, into, in_chunk)) return true;
      s += in_chunk;
    }
    return false;
  }

  uint64_t first_;
  uint64_t end_;
  uint32_t cluster_sectors_;
  uint32_t chunks_;
  std::unique_ptr<uint8_t[]> bytes_;
  std::unique_ptr<std::bitset<kChunkSectors>[]> starts_;  // per slot, by sector
  // Invariants: first_ <= held_start_ <= held_end_ <= read_end_ <= end_,
  // all but the last two on chunk boundaries; held_end_ - held_start_ at
  // most chunks_ chunks. read_end_ runs ahead of held_end_ only while the
  // next chunk is being read.
  uint64_t held_start_;
  std::atomic<uint64_t> held_end_;
  uint64_t read_end_;
};

}  // namespace sarvelt
