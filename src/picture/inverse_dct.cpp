// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/inverse_dct.h"

#include <cmath>
#include <cstring>

namespace sarvelt::picture {

namespace {

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

// sqrt(2) times sums of the cosines c_k = cos(k pi / 16), times 2^13 and
// rounded: the multipliers of the factorisation.
constexpr int64_t k0_298631336 = 2446;   // sqrt2 (-c1 + c3 + c5 - c7)
constexpr int64_t k0_390180644 = 3196;   // sqrt2 (c3 - c5)
constexpr int64_t k0_541196100 = 4433;   // sqrt2 c6
constexpr int64_t k0_765366865 = 6270;   // sqrt2 (c2 - c6)
constexpr int64_t k0_899976223 = 7373;   // sqrt2 (c3 - c7)
constexpr int64_t k1_175875602 = 9633;   // sqrt2 c3
constexpr int64_t k1_501321110 = 12299;  // sqrt2 (c1 + c3 - c5 - c7)
constexpr int64_t k1_847759065 = 15137;  // sqrt2 (c2 + c6)
constexpr int64_t k1_961570560 = 16069;  // sqrt2 (c3 + c5)
constexpr int64_t k2_053119869 = 16819;  // sqrt2 (c1 + c3 - c5 + c7)
constexpr int64_t k2_562915447 = 20995;  // sqrt2 (c1 + c3)
constexpr int64_t k3_072711026 = 25172;  // sqrt2 (c1 + c3 + c5 - c7)

// x / 2^n, rounded to nearest (halves up).
constexpr int64_t descale(int64_t x, int n) { return (x + (int64_t{1} << (n - 1))) >> n; }

uint8_t clamp_sample(int64_t value) {
  value += 128;
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// One 8-point inverse transform of in[0], in[stride], ... in[7 * stride],
// the outputs before their descaling, in out[0..7]. With kFirstHalf the
// inputs 4 to 7 are taken to be 0 (and not read): the same outputs in
// fewer steps.
template <bool kFirstHalf, typename T>
void transform_8(const T* in, int stride, int64_t out[8]) {
  const auto at = [&](int i) -> int64_t { return kFirstHalf && i >= 4 ? 0 : in[i * stride]; };
  // Even part: the terms of coefficients 0, 2, 4, 6.
  int64_t z2 = at(2);
  int64_t z3 = at(6);
  int64_t z1 = (z2 + z3) * k0_541196100;
  const int64_t tmp2 = z1 - z3 * k1_847759065;
  const int64_t tmp3 = z1 + z2 * k0_765366865;
  z2 = at(0);
  z3 = at(4);
  const int64_t tmp0 = (z2 + z3) * (int64_t{1} << kConstBits);
  const int64_t tmp1 = (z2 - z3) * (int64_t{1} << kConstBits);
  const int64_t tmp10 = tmp0 + tmp3;
  const int64_t tmp13 = tmp0 - tmp3;
  const int64_t tmp11 = tmp1 + tmp2;
  const int64_t tmp12 = tmp1 - tmp2;

  // Odd part: the terms of coefficients 7, 5, 3, 1.
  int64_t t0 = at(7);
  int64_t t1 = at(5);
  int64_t t2 = at(3);
  int64_t t3 = at(1);
  z1 = t0 + t3;
  z2 = t1 + t2;
  z3 = t0 + t2;
  int64_t z4 = t1 + t3;
  const int64_t z5 = (z3 + z4) * k1_175875602;
  t0 *= k0_298631336;
  t1 *= k2_053119869;
  t2 *= k3_072711026;
  t3 *= k1_501321110;
  z1 *= -k0_899976223;
  z2 *= -k2_562915447;
  z3 = z3 * -k1_961570560 + z5;
  z4 = z4 * -k0_390180644 + z5;
  t0 += z1 + z3;
  t1 += z2 + z4;
  t2 += z2 + z3;
  t3 += z1 + z4;

  out[0] = tmp10 + t3;
  out[7] = tmp10 - t3;
  out[1] = tmp11 + t2;
  out[6] = tmp11 - t2;
  out[2] = tmp12 + t1;
  out[5] = tmp12 - t1;
  out[3] = tmp13 + t0;
  out[4] = tmp13 - t0;
}

template <bool kFirstHalf>
void transform_block(const int32_t coefficients[64], uint8_t samples[64]) {
  // Columns first, kept with 2 more bits than the samples'.
  int64_t work[64];
  for (int column = 0; column < 8; ++column) {
    const int32_t* in = coefficients + column;
    if (kFirstHalf && column >= 4) {
      for (int row = 0; row < 8; ++row) work[row * 8 + column] = 0;
      continue;
    }
    if ((in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56]) == 0) {
      // Only the DC term: the whole column is that term, scaled.
      const int64_t dc = int64_t{in[0]} * (1 << kPass1Bits);
      for (int row = 0; row < 8; ++row) work[row * 8 + column] = dc;
      continue;
    }
    int64_t out[8];
    transform_8<kFirstHalf>(in, 8, out);
    for (int row = 0; row < 8; ++row)
      work[row * 8 + column] = descale(out[row], kConstBits - kPass1Bits);
  }
  // Then the rows, rounded to samples: the pass's 13 constant bits, the
  // columns' 2 bits and the 3 bits of the transform's scale of 8.
  for (int row = 0; row < 8; ++row) {
    const int64_t* in = work + row * 8;
    uint8_t* out_row = samples + row * 8;
    if ((in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7]) == 0) {
      std::memset(out_row, clamp_sample(descale(in[0], kPass1Bits + 3)), 8);
      continue;
    }
    int64_t out[8];
    transform_8<kFirstHalf>(in, 1, out);
    for (int i = 0; i < 8; ++i)
      out_row[i] = clamp_sample(descale(out[i], kConstBits + kPass1Bits + 3));
  }
}

}  // namespace

void inverse_dct(const int32_t coefficients[64], uint8_t samples[64], bool top_left_only) {
  if (top_left_only)
    transform_block<true>(coefficients, samples);
  else
    transform_block<false>(coefficients, samples);
}

void inverse_dct_dc_only(int32_t dc, uint8_t samples[64]) {
  // The column pass gives dc * 4 everywhere; the row pass rounds that by 5
  // bits.
  std::memset(samples, clamp_sample(descale(int64_t{dc} * (1 << kPass1Bits), kPass1Bits + 3)), 64);
}

namespace {

// basis[f][p]: the weight of frequency f at sample place p, C(f)/2 cos((2p+1) f pi / 16).
struct EdgeBasis {
  float weight[8][8];
  EdgeBasis() {
    for (int f = 0; f < 8; ++f)
      for (int p = 0; p < 8; ++p)
        weight[f][p] = static_cast<float>((f == 0 ? 0.70710678118654752 : 1.0) / 2.0 *
                                          std::cos((2 * p + 1) * f * 3.14159265358979323846 / 16));
  }
};
const EdgeBasis kEdgeBasis;

uint8_t edge_sample(float value) {
  const float shifted = value + 128.5f;
  if (shifted <= 0) return 0;
  if (shifted >= 255) return 255;
  return static_cast<uint8_t>(shifted);
}

// Edge rows `ys` (each 0 or 7) into `outs`, the coefficients gone through
// once for all of them; each row's sums are the same, in the same order,
// whether it is made alone or beside the other.
template <int kRows>
void edge_rows(const int32_t coefficients[64], const uint8_t* nonzero, int count,
               const int (&ys)[kRows], uint8_t* const (&outs)[kRows]) {
  float rows[kRows][8];
  for (int r = 0; r < kRows; ++r) {
    const float dc = static_cast<float>(coefficients[0]) * kEdgeBasis.weight[0][ys[r]] *
                     kEdgeBasis.weight[0][0];
    // Only the DC term: eight equal samples, the one the sums would make.
    if (count == 0) std::memset(outs[r], edge_sample(dc), 8);
    for (int x = 0; x < 8; ++x) rows[r][x] = dc;
  }
  if (count == 0) return;
  for (int i = 0; i < count; ++i) {
    const int index = nonzero[i];
    const float coefficient = static_cast<float>(coefficients[index]);
    const float* across = kEdgeBasis.weight[index & 7];
    for (int r = 0; r < kRows; ++r) {
      const float weight = coefficient * kEdgeBasis.weight[index >> 3][ys[r]];
      for (int x = 0; x < 8; ++x) rows[r][x] += weight * across[x];
    }
  }
  for (int r = 0; r < kRows; ++r)
    for (int x = 0; x < 8; ++x) outs[r][x] = edge_sample(rows[r][x]);
}

}  // namespace

void inverse_dct_edges(const int32_t coefficients[64], const uint8_t* nonzero, int count,
                       bool top, bool bottom, uint8_t samples[64]) {
  if (top && bottom) {
    edge_rows<2>(coefficients, nonzero, count, {0, 7}, {samples, samples + 56});
  } else if (top) {
    edge_rows<1>(coefficients, nonzero, count, {0}, {samples});
  } else if (bottom) {
    edge_rows<1>(coefficients, nonzero, count, {7}, {samples + 56});
  }
}

}  // namespace sarvelt::picture
