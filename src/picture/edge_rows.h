// SPDX-License-Identifier: GPL-3.0-or-later
// How a freshly decoded block joins the picture above it: the bottom sample
// row of the last block decoded in every block column of every component
// (one sample row a component, fixed by the frame), and the score of a new
// MCU's top rows against them. Kept apart from the ScanState, so that the
// state stays small: a caller that snapshots the state and means to score
// after resuming copies these rows with it (a copy reuses the memory of
// the rows it replaces).
#pragma once

#include <cstdint>
#include <vector>

#include "picture/jpeg_header.h"
#include "picture/picture_planes.h"
#include "picture/scan_decoder.h"

namespace sarvelt::picture {

class EdgeRows {
 public:
  explicit EdgeRows(const JpegFrame& frame);

  // The 8 samples just above the top row of block i of `mcu`: the bottom
  // row of the block above it, in the same MCU (a component of two block
  // rows an MCU) or as keep() took it from an earlier MCU; nullptr in the
  // first block row.
  const uint8_t* row_above(const McuBlocks& mcu, int i) const;
  // The row kept for the block above `block`, from an earlier MCU.
  const uint8_t* kept_row_above(const SampleBlock& block) const;
  // Takes the bottom rows of the MCU's blocks, to be the rows above the
  // next block row.
  void keep(const McuBlocks& mcu);
  // Makes the rows what keep() would have made them over MCUs 0 ..
  // next_mcu - 1, from planes that hold those MCUs (make_planes, put_block):
  // the way back to a snapshot without a copy of the rows.
  void restore(const std::vector<ComponentPlane>& planes, uint32_t next_mcu);

  // What the frame fixes of each component: its blocks a row, its
  // samples' width and height.
  struct Component {
    uint32_t block_columns = 0;
    uint32_t sample_width = 0;
    uint32_t sample_height = 0;
    size_t first = 0;  // where its row begins in rows_
    uint8_t mcu_width = 1;   // its blocks an MCU, across
    uint8_t mcu_height = 1;  // and down
  };
  int component_count() const { return component_count_; }
  const Component& component(int c) const { return components_[c]; }

 private:
  int component_count_ = 0;
  uint32_t mcu_columns_ = 0;
  Component components_[kMaxComponents];
  std::vector<uint8_t> rows_;
};

// The differences across an MCU's top edge, where it meets the MCUs
// decoded before it: for each component, the sum of |sample - sample
// above| along the top rows of its blocks in the MCU's first block row of
// that component (the others meet blocks of the same MCU), when a block row
// lies above; counting only samples inside the picture (not the padding
// past its right or bottom edge).
struct EdgeJoin {
  uint32_t difference[kMaxComponents] = {};
  uint32_t samples[kMaxComponents] = {};

  // The mean difference per sample of component c, 0 with no sample.
  double per_sample(int c) const {
    return samples[c] ? static_cast<double>(difference[c]) / samples[c] : 0.0;
  }
  // The mean over every component's samples counted.
  double mean() const;
};

EdgeJoin join_above(const McuBlocks& mcu, const EdgeRows& rows);

}  // namespace sarvelt::picture
