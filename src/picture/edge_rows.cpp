// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/edge_rows.h"

#include <cstring>

namespace sarvelt::picture {

// Remembers the bottom sample row of the latest block in each block column, and measures how
// smoothly a new MCU continues from those rows. The rows of all components lie in one buffer, 8
// bytes a block column, each component starting at its own offset. For each MCU, join_above() has
// to run before keep(), because keep() overwrites the rows that the score compares against. After
// a jump to another position, restore() refills the buffer from the planes, and scoring can go on
// from there.
EdgeRows::EdgeRows(const JpegFrame& frame)
    : component_count_(frame.component_count), mcu_columns_(frame.mcu_columns) {
  // With one block an MCU, each MCU advances by a single block whatever sampling factors the frame
  // gives, so both count as 1. restore() relies on this to turn MCU numbers into block positions.
  const bool single = frame.blocks_per_mcu == 1;
  size_t total = 0;
  for (int c = 0; c < component_count_ && c < kMaxComponents; ++c) {
    const FrameComponent& in_frame = frame.components[c];
    components_[c] = {in_frame.block_columns,
                      in_frame.sample_width,
                      in_frame.sample_height,
                      total,
                      single ? uint8_t{1} : in_frame.h,
                      single ? uint8_t{1} : in_frame.v};
    total += size_t{in_frame.block_columns} * 8;
  }
  rows_.assign(total, 0);
}

void EdgeRows::restore(const std::vector<ComponentPlane>& planes, uint32_t next_mcu) {
  if (mcu_columns_ == 0) return;
  const uint32_t mcu_row = next_mcu / mcu_columns_;
  const uint32_t mcu_column = next_mcu % mcu_columns_;
  for (int c = 0; c < component_count_ && static_cast<size_t>(c) < planes.size(); ++c) {
    const Component& component = components_[c];
    const ComponentPlane& plane = planes[static_cast<size_t>(c)];
    for (uint32_t column = 0; column < component.block_columns; ++column) {
      // The last block decoded in this column: the bottom of the MCU row
      // being decoded left of the next MCU, of the row above from it on.
      const bool this_row = column < mcu_column * component.mcu_width;
      // With 10 MCUs a row and next_mcu 23, the position is MCU row 2, column 3. For a component
      // of 2 by 2 blocks an MCU, columns 0 to 5 have 6 block rows done and take sample row 47; the
      // columns from 6 on have 4 and take sample row 31.
      const uint64_t rows_done = uint64_t{mcu_row + (this_row ? 1 : 0)} * component.mcu_height;
      uint8_t* row = rows_.data() + component.first + size_t{column} * 8;
      // Columns with no decoded block yet, or whose block lies outside the plane, get zeros, the
      // same value the constructor gives them.
      if (rows_done == 0 || rows_done * 8 > plane.height || (column + 1) * 8 > plane.width) {
        std::memset(row, 0, 8);
        continue;
      }
      std::memcpy(row, plane.row(static_cast<uint32_t>(rows_done * 8 - 1)) + column * 8, 8);
    }
  }
}

const uint8_t* EdgeRows::row_above(const McuBlocks& mcu, int i) const {
  const SampleBlock& block = mcu.blocks[i];
  // Only blocks before i are searched, so a block above in the same MCU must come earlier in the
  // array. Offset 56 is the last of the block's 8 rows of 8 samples.
  for (int j = 0; j < i; ++j) {
    const SampleBlock& other = mcu.blocks[j];
    if (other.component == block.component && other.block_column == block.block_column &&
        other.block_row + 1 == block.block_row)
      return other.samples + 56;
  }
  return kept_row_above(block);
}

// The buffer does not record which block row its samples came from, so the answer is right only if
// keep() or restore() last covered the row just above.
const uint8_t* EdgeRows::kept_row_above(const SampleBlock& block) const {
  if (block.component >= component_count_ || block.block_row == 0 ||
      block.block_column >= components_[block.component].block_columns)
    return nullptr;
  return rows_.data() + components_[block.component].first + size_t{block.block_column} * 8;
}

// When two blocks of an MCU share a column, the later one in the array wins; the lower block must
// therefore come last.
void EdgeRows::keep(const McuBlocks& mcu) {
  for (int i = 0; i < mcu.count; ++i) {
    const SampleBlock& block = mcu.blocks[i];
    if (block.component >= component_count_ ||
        block.block_column >= components_[block.component].block_columns)
      continue;
    std::memcpy(rows_.data() + components_[block.component].first + size_t{block.block_column} * 8,
                block.samples + 56, 8);
  }
}

double EdgeJoin::mean() const {
  uint64_t difference_sum = 0;
  uint64_t sample_sum = 0;
  for (int c = 0; c < kMaxComponents; ++c) {
    difference_sum += difference[c];
    sample_sum += samples[c];
  }
  // Weighted by samples, not a mean of the components' means: differences of 32 over 16 samples
  // and 40 over 8 give 72 / 24 = 3, not 3.5.
  return sample_sum ? static_cast<double>(difference_sum) / static_cast<double>(sample_sum) : 0.0;
}

EdgeJoin join_above(const McuBlocks& mcu, const EdgeRows& rows) {
  EdgeJoin join;
  // Starting at the largest value lets the first block seen of a component set its top row.
  uint32_t top_row[kMaxComponents] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
  for (int i = 0; i < mcu.count; ++i) {
    const SampleBlock& block = mcu.blocks[i];
    if (block.component < kMaxComponents && block.block_row < top_row[block.component])
      top_row[block.component] = block.block_row;
  }
  for (int i = 0; i < mcu.count; ++i) {
    const SampleBlock& block = mcu.blocks[i];
    if (block.component >= kMaxComponents || block.block_row != top_row[block.component]) continue;
    const uint8_t* above = rows.kept_row_above(block);
    if (!above) continue;
    const EdgeRows::Component& component = rows.component(block.component);
    if (uint64_t{block.block_row} * 8 >= component.sample_height) continue;
    const uint64_t left = uint64_t{block.block_column} * 8;
    if (left >= component.sample_width) continue;
    // A component 20 samples wide has 4 real columns in block column 2, which begins at sample 16;
    // the other 4 are padding.
    const int columns = static_cast<int>(
        component.sample_width - left < 8 ? component.sample_width - left : 8);
    uint32_t difference = 0;
    for (int x = 0; x < columns; ++x) {
      const int d = block.samples[x] - above[x];
      difference += static_cast<uint32_t>(d < 0 ? -d : d);
    }
    join.difference[block.component] += difference;
    join.samples[block.component] += static_cast<uint32_t>(columns);
  }
  return join;
}

}  // namespace sarvelt::picture
