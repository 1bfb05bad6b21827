// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's Huffman table turned into what the scan decoder looks codes up
// in: one table entry for every code of up to 9 bits (indexed by the next 9
// bits of the data), and for the longer ones the largest code of each
// length and where its symbols begin.
#pragma once

#include <cstdint>

#include "picture/jpeg_header.h"

namespace sarvelt::picture {

struct HuffmanLookup {
  static constexpr int kFastBits = 9;

  // fast[next 9 bits]: the symbol in bits 0..7 and the code's length in
  // bits 8..11; length 0 when the code is longer than 9 bits or no code.
  uint16_t fast[1 << kFastBits] = {};
  // maxcode[n]: the largest code of length n, -1 when there is none.
  int32_t maxcode[17] = {};
  // The symbol of code c of length n is symbols[c + offset[n]].
  int32_t offset[17] = {};
  uint8_t symbols[256] = {};
  int max_length = 0;  // the longest code's length
  // For an AC table, the codes whose value bits follow within the same 9
  // bits, decoded whole: ac_fast[next 9 bits] holds the bits used (code and
  // value) in bits 0..3, the run of zeros in bits 4..7 and the value from
  // bit 8 on; 0 for every other code (end of block, 16 zeros, longer ones).
  int32_t ac_fast[1 << kFastBits] = {};
};

// Builds the lookup of `table` (a table the header reader took: no length
// holds more codes than fit).
void build_huffman_lookup(const HuffmanTable& table, HuffmanLookup& lookup);

// The outcome of looking up the code at the front of `next16` (the data's
// next 16 bits, the first in the top bit): the symbol and the code's
// length, or length 0 when those bits begin no code of the table.
struct HuffmanCode {
  uint8_t symbol;
  uint8_t length;
};

inline HuffmanCode look_up_code(const HuffmanLookup& lookup, uint32_t next16) {
  const uint16_t entry = lookup.fast[next16 >> (16 - HuffmanLookup::kFastBits)];
  if (entry >> 8) return {static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8)};
  for (int length = HuffmanLookup::kFastBits + 1; length <= 16; ++length) {
    const int32_t code = static_cast<int32_t>(next16 >> (16 - length));
    if (code <= lookup.maxcode[length])
      return {lookup.symbols[(code + lookup.offset[length]) & 0xFF],
              static_cast<uint8_t>(length)};
  }
  return {0, 0};
}

}  // namespace sarvelt::picture
