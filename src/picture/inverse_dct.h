// SPDX-License-Identifier: GPL-3.0-or-later
// The 8x8 inverse DCT that turns a block's dequantised coefficients into
// samples: the Loeffler-Ligtenberg-Moschytz factorisation (12 multiplies a
// row or column) in integers, constants of 13 fraction bits, 2 more bits of
// precision kept between the column pass and the row pass, each pass
// rounded to nearest. Then the level shift (+128) and the clamp to 0..255.
// The same integers always give the same samples.
#pragma once

#include <cstdint>

namespace sarvelt::picture {

// `coefficients`: natural (row by row) order, already multiplied by the
// quantisation values; each in -2^31 .. 2^31-1. `samples`: row by row.
// `top_left_only`: every coefficient outside the top-left 4x4 is 0 (as when
// only the first 10 in zig-zag order may not be), for fewer steps.
void inverse_dct(const int32_t coefficients[64], uint8_t samples[64], bool top_left_only = false);

// The same for a block whose only non-zero coefficient is the DC term: 64
// equal samples.
void inverse_dct_dc_only(int32_t dc, uint8_t samples[64]);

// Only the top and the bottom sample rows (samples[0..7], samples[56..63];
// the others are left as they are), summed over the `count` non-zero
// coefficients at the natural indexes `nonzero`, in floating point: close to
// the exact samples, for judging how blocks join, at a fraction of the cost.
// `top` and `bottom` say which of the two rows are wanted.
void inverse_dct_edges(const int32_t coefficients[64], const uint8_t* nonzero, int count,
                       bool top, bool bottom, uint8_t samples[64]);

}  // namespace sarvelt::picture
