// SPDX-License-Identifier: GPL-3.0-or-later
// Grey photos of flat 8x8 blocks, crafted with the crafted tables: small,
// made in no time, and with every block's level chosen, so that how the
// rows of one join the rows above is known exactly. Each block is its DC
// difference and an end of block; no 64 zero bytes in a row where no
// block's difference is 0 for long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "picture/crafted_photo.h"

namespace sarvelt::testing {

using picture::testing::Bytes;

// A block's DC coefficient by its block row and column: 8 of it are one
// grey level, 128 the level of 0.
using BlockLevels = std::function<int(uint32_t row, uint32_t column)>;

struct FlatPhoto {
  Bytes bytes;
  // Where each block row's data begin, from the photo's first byte.
  std::vector<size_t> row_starts;
};

// A photo of `columns` x `rows` blocks, RST markers every
// `restart_interval` MCUs (none for 0).
FlatPhoto flat_photo(uint16_t columns, uint16_t rows, const BlockLevels& level,
                     uint16_t restart_interval = 0);

// A level that steps by a grey level along a row (four steps, then back)
// and by `vertical` DC between one row and the next: the rows join the
// rows above by `vertical` / 8 grey levels.
inline int steps(uint32_t row, uint32_t column, int vertical) {
  return 8 * static_cast<int>(column % 4) + vertical * static_cast<int>(row % 2);
}

// Clusters [from, to) of `bytes`, `cluster` bytes each, the last one padded
// with zeros.
Bytes clusters_of(const Bytes& bytes, size_t from, size_t to, size_t cluster);
// `size` bytes of noise, as another file's data: no sector of it begins
// with FF D8, and no zero byte follows another.
Bytes noise(size_t size, uint32_t seed);

}  // namespace sarvelt::testing
