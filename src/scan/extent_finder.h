// Measures one image on the disk: steps over the segments after FF D8 whose
// markers are 0xFFE0 or above, then searches for FF D9 block by block, at
// most 20,480 sectors from the start. Sets the current ImageExtent's sector
// count and tail bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"

namespace sarvelt {

constexpr uint32_t kSearchLimit = 20480;  // sectors; also the count of a failed image

// 0 when the end marker was not found (or lies in the first block);
// otherwise the new sector count, a multiple of 8 up to 20,488.
uint16_t find_image_extent(Program& program);
uint16_t search_end_marker(Program& program, uint32_t first_relative_sector);

// The first index i in block[0..count-2] with block[i] == 0xFF and
// block[i+1] == 0xD9, or -1. The search's hot loop.
long find_end_marker_pair(const uint8_t* block, size_t count);

}  // namespace sarvelt
