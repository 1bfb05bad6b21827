// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/flat_photos.h"

#include <algorithm>
#include <cstdlib>

namespace sarvelt::testing {

// Builds test input in memory: a grey JPEG coded block by block from chosen DC levels, cluster
// slices of such bytes, and repeatable noise. The photo's header is made first because its length
// is the base of the row offsets. The coded data is gathered apart and appended last.
FlatPhoto flat_photo(uint16_t columns, uint16_t rows, const BlockLevels& level,
                     uint16_t restart_interval) {
  picture::testing::CraftedFrame frame;
  frame.width = static_cast<uint16_t>(columns * 8);
  frame.height = static_cast<uint16_t>(rows * 8);
  frame.restart_interval = restart_interval;
  FlatPhoto photo;
  photo.bytes = picture::testing::crafted_header(frame);
  const size_t data_start = photo.bytes.size();
  picture::testing::BitWriter bits;
  int predictor = 0;
  uint32_t mcus = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    photo.row_starts.push_back(data_start + bits.size());
    for (uint32_t c = 0; c < columns; ++c) {
      if (restart_interval != 0 && mcus != 0 && mcus % restart_interval == 0) {
        bits.pad();
        // Marker numbers cycle: with an interval of 16, block 16 gets D0 and block 144 gets D0
        // again.
        bits.raw({0xFF, static_cast<uint8_t>(0xD0 + (mcus / restart_interval - 1) % 8)});
        // Decoders reset DC prediction at a restart marker.
        predictor = 0;
      }
      const int diff = level(r, c) - predictor;
      predictor = level(r, c);
      int category = 0;
      while ((std::abs(diff) >> category) != 0) ++category;
      // Negative differences are stored offset: -3 has category 2 and is written as -3 + 4 - 1 =
      // 0.
      bits.dc(category, static_cast<uint32_t>(diff >= 0 ? diff : diff + (1 << category) - 1));
      bits.ac(0x00);
      ++mcus;
    }
  }
  bits.pad();
  bits.raw({0xFF, 0xD9});
  photo.bytes.insert(photo.bytes.end(), bits.bytes().begin(), bits.bytes().end());
  return photo;
}

Bytes clusters_of(const Bytes& bytes, size_t from, size_t to, size_t cluster) {
  // Clamping makes a range wholly past the data come out as zeros.
  const size_t first = std::min(bytes.size(), from * cluster);
  const size_t end = std::min(bytes.size(), to * cluster);
  Bytes out(bytes.begin() + static_cast<long>(first), bytes.begin() + static_cast<long>(end));
  out.resize((to - from) * cluster, 0);
  return out;
}

Bytes noise(size_t size, uint32_t seed) {
  Bytes bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(state >> 24);
    if (i % 512 == 0 && bytes[i] == 0xFF) bytes[i] = 0x7F;
    // The previous byte is already final here, so zeros cannot pair up.
    if (bytes[i] == 0 && i > 0 && bytes[i - 1] == 0) bytes[i] = 1;
  }
  return bytes;
}

}  // namespace sarvelt::testing
