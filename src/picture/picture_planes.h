// SPDX-License-Identifier: GPL-3.0-or-later
// A whole photo in memory decoded into one plane of samples per component:
// what the tests compare and what a preview is made from. The planes take
// the photo's size in memory (every block the scan codes, padding blocks
// included); the decoding itself takes no more than the scan decoder's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "picture/jpeg_header.h"
#include "picture/scan_decoder.h"

namespace sarvelt::picture {

// One component's samples, block_columns * 8 by block_rows * 8, row by row.
struct ComponentPlane {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> samples;

  uint8_t at(uint32_t x, uint32_t y) const { return samples[size_t{y} * width + x]; }
  const uint8_t* row(uint32_t y) const { return samples.data() + size_t{y} * width; }
};

// Planes sized for `frame`, all samples 0.
std::vector<ComponentPlane> make_planes(const JpegFrame& frame);
// Puts a decoded block where it lies in its component's plane.
void put_block(std::vector<ComponentPlane>& planes, const SampleBlock& block);

struct DecodedPlanes {
  JpegHeader header;  // its fault other than kNone: nothing decoded
  bool too_large = false;  // the planes would pass the sample limit: nothing decoded
  std::vector<ComponentPlane> planes;
  // kScanComplete when every MCU was decoded; otherwise the MCU that
  // failed (the planes hold every MCU before it).
  McuResult scan;
  // After a complete scan: kNone when EOI follows.
  McuResult end;
};

// Decodes the photo whose first byte is photo[0], into planes of at most
// `sample_limit` samples in all.
DecodedPlanes decode_planes(std::span<const uint8_t> photo,
                            uint64_t sample_limit = uint64_t{1} << 30);

}  // namespace sarvelt::picture
