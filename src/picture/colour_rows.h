// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a decoded photo's component planes into rows of pixels: each
// component brought to the photo's full size, then YCbCr turned into RGB
// (the JFIF conversion in 16-bit fixed point, rounded to nearest). A
// component at half the width, half the height, or both, is brought up by
// the triangle filter (each new sample 3/4 of the nearer sample and 1/4 of
// the next, the edges' samples repeated beyond them; a row of halved width
// only when it holds more than 2 samples); any other whole ratio, and every
// ratio with Upsampling::kReplicate, by repeating samples. The same pixels
// as djpeg's, by default and with -nosmooth.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/jpeg_header.h"
#include "picture/picture_planes.h"

namespace sarvelt::picture {

enum class Upsampling : uint8_t {
  kTriangle,   // the triangle filter where the ratio is 2 (the rule)
  kReplicate,  // every sample repeated
};

class ColourRows {
 public:
  // `planes`: the planes of `frame` (decode_planes), kept by reference.
  ColourRows(const JpegFrame& frame, const std::vector<ComponentPlane>& planes,
             Upsampling upsampling = Upsampling::kTriangle);

  // False when a component's sampling is no whole fraction of the largest
  // (3 against 4, say), or the planes do not fit the frame: no rows then.
  bool supported() const { return supported_; }
  uint32_t width() const { return frame_.width; }
  uint32_t height() const { return frame_.height; }
  // 1 for a gray photo, 3 (red, green, blue) otherwise.
  int channels() const { return frame_.component_count == 1 ? 1 : 3; }

  // Row y (below height()): width() * channels() bytes.
  void row(uint32_t y, uint8_t* out);
  // Row y of the first component alone, width() bytes: the gray picture of
  // a colour photo.
  void luma_row(uint32_t y, uint8_t* out);

 private:
  // Component c's samples of row y at the full size, in full_[c].
  void upsample(int c, uint32_t y);

  const JpegFrame& frame_;
  const std::vector<ComponentPlane>& planes_;
  Upsampling upsampling_;
  bool supported_ = true;
  std::vector<uint8_t> full_[kMaxComponents];
  std::vector<int32_t> sums_;  // the column sums of the vertical filter
};

}  // namespace sarvelt::picture
