// SPDX-License-Identifier: GPL-3.0-or-later
// Measures one image on the disk: steps over the segments after FF D8 whose
// markers are 0xFFE0 or above, then searches for FF D9 block by block, at
// most the search limit from the start (20,480 sectors unless --max-image
// sets it). Reads the disk into scratch space it is
// given, tells a progress sink where the search is, and returns the image's
// sector count and tail bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/records.h"
#include "disk/sector_reader.h"

namespace sarvelt {

// The default search limit, in sectors; also the count of a failed image.
constexpr uint32_t kSearchLimit = kDefaultSearchLimit;

// Where the end-marker search has got to, told before each block it reads.
// The progress screen shows it; the finder knows nothing of the screen.
class SearchProgress {
 public:
  virtual ~SearchProgress() = default;
  // `relative_sector`: the block's first sector, counted from the image's.
  virtual void search_position(uint32_t relative_sector) = 0;
};

// What the finder measured.
struct MeasuredImage {
  uint32_t sector_count;  // the search limit when no end marker was found
  uint16_t tail_bytes;    // 0..4095
  // The end marker was found past the image's first block: the sector count
  // is then a multiple of 8 up to the search limit + 8. False when it was
  // not found, and when it lies in the first block (sector count 0).
  bool found;
  bool read_failed;  // a read of the image failed at least once
};

// Scratch space for the finder's reads: one block, and one sector more for a
// marker that runs into the next sector.
using SearchBuffer = std::span<uint8_t, kSectorBufferBytes>;

// Measures the image that starts (FF D8) at `start_sector`, its end
// searched at most `search_limit` sectors (a multiple of 8, at most 2^23:
// 4 GiB) from its start.
MeasuredImage find_image_extent(const DiskReader& disk, uint32_t start_sector,
                                SearchBuffer scratch, SearchProgress& progress,
                                uint32_t search_limit = kSearchLimit);
// The search alone, from `first_relative_sector` after the image's start.
MeasuredImage search_end_marker(const DiskReader& disk, uint32_t start_sector,
                                uint32_t first_relative_sector, SearchBuffer scratch,
                                SearchProgress& progress, uint32_t search_limit = kSearchLimit);

// The first index i in block[0..count-2] with block[i] == 0xFF and
// block[i+1] == 0xD9, or -1. The search's hot loop: vector compares where
// the processor has them (AVX2), the plain walk otherwise.
long find_end_marker_pair(const uint8_t* block, size_t count);
// The same, one FF at a time (memchr): what the fast search must agree with.
long find_end_marker_pair_plain(const uint8_t* block, size_t count);

}  // namespace sarvelt
