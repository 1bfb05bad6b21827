// SPDX-License-Identifier: GPL-3.0-or-later
// The image extent finder: the segment walk after FF D8, then the search for
// FF D9 block by block through the scratch space.
#include "scan/extent_finder.h"

#include <cstring>

#include "disk/sector_reader.h"
#include "platform/byte_order.h"

namespace sarvelt {

namespace {

constexpr uint16_t kFirstSkippedMarker = 0xFFE0;  // APP0; everything above is stepped over
constexpr uint32_t kLastStepOffset = kSectorBytes - 4;  // 508: the four bytes still fit

// Reads for one image, noting whether any of them failed. `sector` is
// 64-bit: an image that starts just below sector FFFFFFFF is read on past
// it, never from sector 0 again.
struct ImageReads {
  const DiskReader& disk;
  bool failed = false;

  void read(uint16_t count, uint64_t sector, uint8_t* place) {
    if (disk.read(count, sector, place) != 0) failed = true;
  }
};

}  // namespace

long find_end_marker_pair(const uint8_t* block, size_t count) {
  if (count < 2) return -1;
  // An FF in the last byte has no partner inside the block.
  const uint8_t* const last = block + count - 1;
  const uint8_t* at = block;
  while (at < last) {
    const void* ff = std::memchr(at, 0xFF, static_cast<size_t>(last - at));
    if (ff == nullptr) return -1;
    at = static_cast<const uint8_t*>(ff);
    if (at[1] == 0xD9) return static_cast<long>(at - block);  // below count
    ++at;
  }
  return -1;
}

MeasuredImage find_image_extent(const DiskReader& disk, uint32_t start_sector,
                                SearchBuffer scratch, SearchProgress& progress) {
  const uint64_t start = start_sector;
  uint8_t* const buffer = scratch.data();
  ImageReads reads{disk};
  // Byte position from the first byte of the start sector; right after FF D8.
  uint32_t position = 2;
  for (;;) {
    const uint32_t relative = position >> 9;
    const uint32_t offset = position & 0x1FF;
    if (relative >= kSearchLimit) return MeasuredImage{kSearchLimit, 0, 0, reads.failed};
    reads.read(1, start + relative, buffer);
    if (offset > kLastStepOffset) {
      // The marker and length words run into the next sector.
      reads.read(1, start + relative + 1, buffer + kSectorBytes);
    }
    const uint16_t marker = load_be16(buffer + offset);
    if (marker < kFirstSkippedMarker) {
      MeasuredImage image = search_end_marker(disk, start_sector, relative + 1, scratch, progress);
      image.read_failed = image.read_failed || reads.failed;
      return image;
    }
    const uint16_t length = load_be16(buffer + offset + 2);
    // Below the search limit the position has room for any length word.
    position += static_cast<uint32_t>(length) + 2;
  }
}

MeasuredImage search_end_marker(const DiskReader& disk, uint32_t start_sector,
                                uint32_t first_relative_sector, SearchBuffer scratch,
                                SearchProgress& progress) {
  const uint8_t* const block = scratch.data();
  ImageReads reads{disk};

  bool previous_ended_in_ff = false;
  for (uint32_t relative = first_relative_sector; relative <= kSearchLimit;
       relative += kBlockSectors) {
    progress.search_position(relative);
    reads.read(kBlockSectors, uint64_t{start_sector} + relative, scratch.data());

    const uint32_t block_position = relative << 9;
    bool hit = false;
    uint32_t end_position = 0;
    if (previous_ended_in_ff && block[0] == 0xD9) {
      hit = true;
      end_position = block_position + 1;
    } else {
      const long i = find_end_marker_pair(block, kBlockBytes);
      if (i >= 0) {
        hit = true;
        end_position = block_position + static_cast<uint32_t>(i) + 2;
      }
    }
    if (hit) {
      const uint32_t sector_count = (end_position >> 12) * kBlockSectors;
      return MeasuredImage{sector_count, static_cast<uint16_t>(end_position & 0xFFF),
                           static_cast<uint16_t>(sector_count), reads.failed};
    }
    previous_ended_in_ff = block[kBlockBytes - 1] == 0xFF;
  }
  return MeasuredImage{kSearchLimit, 0, 0, reads.failed};
}

}  // namespace sarvelt
