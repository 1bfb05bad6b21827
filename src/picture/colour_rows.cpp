// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/colour_rows.h"

#include <cstring>

namespace sarvelt::picture {

namespace {

// The JFIF conversion's factors, times 2^16 and rounded.
constexpr int32_t kCrToRed = 91881;      // 1.402
constexpr int32_t kCbToBlue = 116130;    // 1.772
constexpr int32_t kCrToGreen = -46802;   // -0.71414
constexpr int32_t kCbToGreen = -22554;   // -0.34414
// Half of 2^16: added before a shift by 16, it turns rounding down into rounding to nearest.
constexpr int32_t kHalf = 1 << 15;

// Luma plus a colour term can leave the range of a byte, and the cast alone would wrap: 268 would
// become 12 instead of 255.
uint8_t clamp(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

ColourRows::ColourRows(const JpegFrame& frame, const std::vector<ComponentPlane>& planes,
                       Upsampling upsampling)
    : frame_(frame), planes_(planes), upsampling_(upsampling) {
  // Tested before the loop, which stops at the first failure, so planes[c] is not indexed past its
  // end.
  if (planes.size() != frame.component_count) supported_ = false;
  for (size_t c = 0; c < frame.component_count && supported_; ++c) {
    const FrameComponent& component = frame.components[c];
    if (frame.h_max % component.h != 0 || frame.v_max % component.v != 0) supported_ = false;
    if (planes[c].width < component.sample_width || planes[c].height < component.sample_height)
      supported_ = false;
    // Room for the last sample pair of a doubled row past the width.
    full_[c].assign(size_t{frame.width} + 8u * frame.h_max, 0);
  }
  sums_.assign(size_t{frame.width} + 8, 0);
}

// Each call overwrites full_[c], and sums_ when both directions are doubled, so one object must
// not serve two threads at once.
void ColourRows::upsample(int c, uint32_t y) {
  const FrameComponent& component = frame_.components[c];
  const ComponentPlane& plane = planes_[static_cast<size_t>(c)];
  const uint32_t h_ratio = frame_.h_max / component.h;
  const uint32_t v_ratio = frame_.v_max / component.v;
  const uint32_t width = component.sample_width;
  const uint32_t source_y = y / v_ratio;
  const uint8_t* in = plane.row(source_y);
  uint8_t* out = full_[c].data();
  const bool triangle = upsampling_ == Upsampling::kTriangle;

  if (h_ratio == 1 && v_ratio == 1) {
    std::memcpy(out, in, frame_.width);
    return;
  }
  // The row the vertical filter takes its quarter from: above for the
  // upper of the two rows, below for the lower, the edge's row repeated.
  uint32_t near_y = source_y;
  // At a vertical ratio of 2, rows 4 and 5 both come from source row 2; row 4 leans on source row
  // 1 and row 5 on source row 3.
  if (y % 2 == 0 && source_y > 0) near_y = source_y - 1;
  if (y % 2 == 1 && source_y + 1 < component.sample_height) near_y = source_y + 1;
  const uint8_t* near = plane.row(near_y);

  if (triangle && h_ratio == 1 && v_ratio == 2) {
    // The bias alternates so that exact halves do not all round the same way: samples 10 and 12
    // give 42 / 4 = 10.5, which becomes 10 in the upper row and 11 in the lower.
    const int bias = y % 2 == 0 ? 1 : 2;
    for (uint32_t x = 0; x < width; ++x)
      out[x] = static_cast<uint8_t>((3 * in[x] + near[x] + bias) >> 2);
    return;
  }
  // The end samples are written apart because they lack a neighbour on one side. Inputs 10, 20, 30
  // become 10, 13, 17, 23, 27, 30.
  if (triangle && h_ratio == 2 && v_ratio == 1 && width > 2) {
    out[0] = in[0];
    out[1] = static_cast<uint8_t>((3 * in[0] + in[1] + 2) >> 2);
    for (uint32_t i = 1; i + 1 < width; ++i) {
      out[2 * i] = static_cast<uint8_t>((3 * in[i] + in[i - 1] + 1) >> 2);
      out[2 * i + 1] = static_cast<uint8_t>((3 * in[i] + in[i + 1] + 2) >> 2);
    }
    const uint32_t last = width - 1;
    out[2 * last] = static_cast<uint8_t>((3 * in[last] + in[last - 1] + 1) >> 2);
    out[2 * last + 1] = in[last];
    return;
  }
  if (triangle && h_ratio == 2 && v_ratio == 2 && width > 2) {
    int32_t* sum = sums_.data();
    // The vertical pass keeps its sums at 4 times the sample scale, unrounded, so that rounding
    // happens once, after the horizontal pass has brought the scale to 16. Samples of 100 all
    // round give sums of 400, and (1200 + 400 + 8) >> 4 is 100 again.
    for (uint32_t x = 0; x < width; ++x) sum[x] = 3 * in[x] + near[x];
    // With the edge's sum repeated, 3 + 1 parts become 4 of the same sum.
    out[0] = static_cast<uint8_t>((4 * sum[0] + 8) >> 4);
    out[1] = static_cast<uint8_t>((3 * sum[0] + sum[1] + 7) >> 4);
    for (uint32_t i = 1; i + 1 < width; ++i) {
      out[2 * i] = static_cast<uint8_t>((3 * sum[i] + sum[i - 1] + 8) >> 4);
      out[2 * i + 1] = static_cast<uint8_t>((3 * sum[i] + sum[i + 1] + 7) >> 4);
    }
    const uint32_t last = width - 1;
    out[2 * last] = static_cast<uint8_t>((3 * sum[last] + sum[last - 1] + 8) >> 4);
    out[2 * last + 1] = static_cast<uint8_t>((4 * sum[last] + 7) >> 4);
    return;
  }
  // Reached for replication and for the ratios or narrow rows the filters above leave out. The
  // vertical repeat is already done by source_y; at a horizontal ratio of 4, x from 0 to 3 reads
  // in[0].
  for (uint32_t x = 0; x < frame_.width; ++x) out[x] = in[x / h_ratio];
}

void ColourRows::row(uint32_t y, uint8_t* out) {
  if (!supported_ || y >= frame_.height) return;
  if (frame_.component_count == 1) {
    luma_row(y, out);
    return;
  }
  for (int c = 0; c < 3; ++c) upsample(c, y);
  const uint8_t* first = full_[0].data();
  const uint8_t* second = full_[1].data();
  const uint8_t* third = full_[2].data();
  if (frame_.colour == ColourSpace::kRgb) {
    for (uint32_t x = 0; x < frame_.width; ++x) {
      out[3 * x] = first[x];
      out[3 * x + 1] = second[x];
      out[3 * x + 2] = third[x];
    }
    return;
  }
  for (uint32_t x = 0; x < frame_.width; ++x) {
    const int32_t luma = first[x];
    const int32_t cb = second[x] - 128;
    const int32_t cr = third[x] - 128;
    out[3 * x] = clamp(luma + ((kCrToRed * cr + kHalf) >> 16));
    // Both products are added before the one shift, so green is rounded once. With luma 128, cb 0
    // and cr 100, the term is -71 and green is 57, while red reaches 268 and is clamped to 255.
    out[3 * x + 1] = clamp(luma + ((kCbToGreen * cb + kHalf + kCrToGreen * cr) >> 16));
    out[3 * x + 2] = clamp(luma + ((kCbToBlue * cb + kHalf) >> 16));
  }
}

void ColourRows::luma_row(uint32_t y, uint8_t* out) {
  if (!supported_ || y >= frame_.height) return;
  upsample(0, y);
  std::memcpy(out, full_[0].data(), frame_.width);
}

}  // namespace sarvelt::picture
