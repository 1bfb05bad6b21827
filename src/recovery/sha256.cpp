// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/sha256.h"

#include <cstring>

namespace sarvelt {

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Holds for n from 1 to 31; n = 0 would shift left by 32, which is undefined for a 32-bit word.
inline uint32_t rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256() { reset(); }

// Leaves block_ as it is: with filled_ at 0, none of its old bytes are read before update()
// overwrites them.
void Sha256::reset() {
  std::memcpy(state_, kInitial, sizeof state_);
  filled_ = 0;
  total_ = 0;
}

// Folds exactly 64 bytes into state_. It touches neither filled_ nor total_; update() keeps both.
void Sha256::compress(const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    const uint8_t* p = block + 4 * i;
    // Words are big-endian whatever the processor's byte order: bytes 01 02 03 04 give 0x01020304.
    w[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25);
    const uint32_t choice = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choice + kRound[i] + w[i];
    const uint32_t s0 = rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The working words are added to the old state, not stored over it, so each block's result
  // depends on all blocks before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

// Between calls filled_ stays below 64, as a full block is compressed at once. Cutting the same
// bytes into other pieces gives the same digest.
void Sha256::update(const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  total_ += count;
  if (filled_ > 0) {
    const size_t take = count < 64 - filled_ ? count : 64 - filled_;
    std::memcpy(block_ + filled_, p, take);
    filled_ += take;
    p += take;
    count -= take;
    // Still short of a block, so the bytes wait. Going on would compress stale bytes and lose the
    // count.
    if (filled_ < 64) return;
    compress(block_);
    filled_ = 0;
  }
  // Whole blocks are read straight from the caller's memory; only the remainder is copied to
  // block_.
  for (; count >= 64; p += 64, count -= 64) compress(p);
  if (count > 0) std::memcpy(block_, p, count);
  filled_ = count;
}

void Sha256::finish(uint8_t (&digest)[kDigestBytes]) {
  // Taken before the padding, because update() adds the padding to total_ too.
  const uint64_t bits = total_ * 8;
  static constexpr uint8_t kPad[64] = {0x80};
  // The 0x80 byte, zeros up to 56 bytes into a block, then the length.
  const size_t pad = filled_ < 56 ? 56 - filled_ : 120 - filled_;
  // With 3 bytes waiting, pad is 53 and the length ends this block; with 60 it is also 60, and the
  // length ends the next one. The largest pad, at 56 waiting, is 64, all of kPad.
  update(kPad, pad);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  update(length, 8);
  // The length has completed the last block, so state_ is final here.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
}

void Sha256::finish_hex(char (&hex)[kHexBytes]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  uint8_t digest[kDigestBytes];
  finish(digest);
  for (size_t i = 0; i < kDigestBytes; ++i) {
    // High half first: 0xA7 becomes "a7".
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  hex[2 * kDigestBytes] = '\0';
}

}  // namespace sarvelt
