// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/edge_rows.h"

#include <cstring>

namespace sarvelt::picture {

EdgeRows::EdgeRows(const JpegFrame& frame) : component_count_(frame.component_count) {
  size_t total = 0;
  for (int c = 0; c < component_count_ && c < kMaxComponents; ++c) {
    const FrameComponent& in_frame = frame.components[c];
    components_[c] = {in_frame.block_columns, in_frame.sample_width, in_frame.sample_height, total};
    total += size_t{in_frame.block_columns} * 8;
  }
  rows_.assign(total, 0);
}

const uint8_t* EdgeRows::row_above(const McuBlocks& mcu, int i) const {
  const SampleBlock& block = mcu.blocks[i];
  for (int j = 0; j < i; ++j) {
    const SampleBlock& other = mcu.blocks[j];
    if (other.component == block.component && other.block_column == block.block_column &&
        other.block_row + 1 == block.block_row)
      return other.samples + 56;
  }
  return kept_row_above(block);
}

const uint8_t* EdgeRows::kept_row_above(const SampleBlock& block) const {
  if (block.component >= component_count_ || block.block_row == 0 ||
      block.block_column >= components_[block.component].block_columns)
    return nullptr;
  return rows_.data() + components_[block.component].first + size_t{block.block_column} * 8;
}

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
  return sample_sum ? static_cast<double>(difference_sum) / static_cast<double>(sample_sum) : 0.0;
}

EdgeJoin join_above(const McuBlocks& mcu, const EdgeRows& rows) {
  EdgeJoin join;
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
