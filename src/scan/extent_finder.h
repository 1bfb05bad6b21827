// SPDX-License-Identifier: GPL-3.0-or-later
// Measures one image on the disk: steps over the segments after FF D8 whose
// markers are 0xFFE0 or above, then searches for FF D9 block by block, at
// most 20,480 sectors from the start. Reads the disk into scratch space it is
// given, tells a progress sink where the search is, and returns the image's
// sector count and tail bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/records.h"
#include "disk/sector_reader.h"

namespace sarvelt {

constexpr uint32_t kSearchLimit = 20480;  // sectors; also the count of a failed image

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
  uint32_t sector_count;  // 20,480 when no end marker was found
  uint16_t tail_bytes;    // 0..4095
  // 0 when the end marker was not found (or lies in the first block);
  // otherwise the new sector count, a multiple of 8 up to 20,488.
  uint16_t status;
  bool read_failed;  // a read of the image failed at least once
};

// Scratch space for the finder's reads: one block, and one sector more for a
// marker that runs into the next sector.
using SearchBuffer = std::span<uint8_t, kSectorBufferBytes>;

// Measures the image that starts (FF D8) at `start_sector`.
MeasuredImage find_image_extent(const DiskReader& disk, uint32_t start_sector,
                                SearchBuffer scratch, SearchProgress& progress);
// The search alone, from `first_relative_sector` after the image's start.
MeasuredImage search_end_marker(const DiskReader& disk, uint32_t start_sector,
                                uint32_t first_relative_sector, SearchBuffer scratch,
                                SearchProgress& progress);

// The first index i in block[0..count-2] with block[i] == 0xFF and
// block[i+1] == 0xD9, or -1. The search's hot loop: vector compares where
// the processor has them (AVX2), the plain walk otherwise.
long find_end_marker_pair(const uint8_t* block, size_t count);
// The same, one FF at a time (memchr): what the fast search must agree with.
long find_end_marker_pair_plain(const uint8_t* block, size_t count);

}  // namespace sarvelt
