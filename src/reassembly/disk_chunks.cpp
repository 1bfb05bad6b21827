// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/disk_chunks.h"

#include <algorithm>

namespace sarvelt {

namespace {

// Chunks read between two clusters, at most, while the ring fills.
constexpr int kChunksReadAtOnce = 2;

// The sectors from `sector` on, before `end`, that are all known unread or
// all not, as `unread` holds them: how many, and which.
struct SameKind {
  uint32_t sectors;
  bool unread;
};
SameKind same_kind_from(const UnreadSectors& unread, uint64_t sector, uint64_t end) {
  uint64_t until = end;
  for (int i = 0; i < unread.run_count; ++i) {
    const UnreadSectors::Run& run = unread.runs[i];
    if (run.first + run.count <= sector) continue;
    if (run.first <= sector)
      return {static_cast<uint32_t>(std::min(end, run.first + run.count) - sector), true};
    until = std::min(until, run.first);
    break;
  }
  return {static_cast<uint32_t>(until - sector), false};
}

}  // namespace

DiskChunks::DiskChunks(DiskService& disk, uint8_t drive, FileService& files,
                       const ScanCounters& counters, const ExtractionOutcome& extraction,
                       const UnreadSectors& unread, uint64_t first_sector, uint64_t end_sector,
                       uint32_t cluster_sectors)
    : disk_(disk),
      drive_(drive),
      unread_(unread),
      chunk_reader_{disk, drive, ReadStream::kBlocks, nullptr},
      again_reader_{disk, drive, ReadStream::kSearch, nullptr},
      marks_(files, counters.found, counters.failed),
      image_copies_(files, extraction, counters),
      ring_(first_sector, end_sector, cluster_sectors, kRingChunks) {}

bool DiskChunks::read(uint64_t sector, uint32_t count, uint8_t* out) {
  if (ring_.holds(sector, count)) {
    ring_.copy(sector, count, out);
    return true;
  }
  return read_disk(again_reader_, sector, count, out);
}

bool DiskChunks::read_disk(const DiskReader& reader, uint64_t sector, uint32_t count,
                           uint8_t* out) const {
  return around_unread(sector, count, out, [&reader](uint64_t at, uint32_t n, uint8_t* into) {
    return reader.read(static_cast<uint16_t>(n), at, into) == 0;
  });
}

template <typename Read>
bool DiskChunks::around_unread(uint64_t sector, uint32_t count, uint8_t* out, Read read) const {
  bool whole = true;
  const uint64_t end = sector + count;
  for (uint64_t at = sector; at < end;) {
    const SameKind run = same_kind_from(unread_, at, end);
    uint8_t* into = out + (at - sector) * kSectorBytes;
    if (run.unread) {
      std::fill(into, into + size_t{run.sectors} * kSectorBytes, uint8_t{0});
    } else {
      whole = read(at, run.sectors, into) && whole;
    }
    at += run.sectors;
  }
  return whole;
}

void DiskChunks::read_header(uint64_t start, uint8_t* out) {
  if (ring_.holds(start, kHeaderSectors)) {
    ring_.copy(start, kHeaderSectors, out);
    return;
  }
  // One attempt: past the disk's end the request fails, and reads as zeros.
  around_unread(start, kHeaderSectors, out, [this](uint64_t at, uint32_t n, uint8_t* into) {
    return disk_.read(drive_, at, static_cast<uint16_t>(n), into, ReadStream::kSearch);
  });
}

bool DiskChunks::fill(uint64_t cluster) {
  // A few chunks behind the pass stay: the rows above a break are worked
  // out again from them.
  const uint64_t chunk = cluster - (cluster - ring_.first_sector()) % kChunkSectors;
  const uint64_t keep_from = chunk - std::min<uint64_t>(chunk - ring_.first_sector(),
                                                        uint64_t{kKeptChunks} * kChunkSectors);
  bool added = false;
  for (int i = 0; i < kChunksReadAtOnce && ring_.can_read(keep_from); ++i) {
    read_chunk(ring_.next_chunk(), ring_.next_chunk_length(), ring_.next_chunk_bytes());
    ring_.publish_next();
    added = true;
  }
  return added;
}

void DiskChunks::read_chunk(uint64_t sector, uint32_t count, uint8_t* out) {
  const uint64_t end = sector + count;
  uint64_t at = sector;
  while (at < end) {
    LoggedImage image;
    while (marks_.peek_image(&image) && image.extent.start_sector <= at) {
      marks_.pop();
      ring_.mark_start(image.extent.start_sector);
      image_copies_.image_starts(image);
    }
    // Up to the next image's start, whose copy may take over.
    const bool next = marks_.peek_image(&image);
    const uint64_t until = next ? std::min<uint64_t>(end, image.extent.start_sector) : end;
    const auto wanted = static_cast<uint32_t>(until - at);
    uint8_t* into = out + (at - sector) * kSectorBytes;
    const uint32_t held = image_copies_.holds(at, wanted);
    if (held > 0 && image_copies_.read(at, held, into)) {
      at += held;
      continue;
    }
    // A copy that read short leaves its sectors to the disk. The disk is
    // read in order up to the next image whose copy takes over, no further.
    const uint32_t sectors = held > 0 ? held : wanted;
    const bool copied_next = next && image_copies_.taken(image.log);
    const uint64_t reads_end = copied_next ? image.extent.start_sector : ring_.end_sector();
    if (reads_end != reads_end_) {
      reads_end_ = reads_end;
      disk_.reads_end_at(drive_, reads_end);
    }
    read_disk(chunk_reader_, at, sectors, into);
    at += sectors;
  }
}

}  // namespace sarvelt
