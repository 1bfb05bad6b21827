// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/huffman_lookup.h"

namespace sarvelt::picture {

void build_huffman_lookup(const HuffmanTable& table, HuffmanLookup& lookup) {
  lookup = HuffmanLookup{};
  for (int i = 0; i < table.symbol_count; ++i) lookup.symbols[i] = table.symbols[i];
  // Canonical codes: within a length they count up from the code after
  // the previous length's last, doubled.
  int32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int count = table.counts[length - 1];
    lookup.offset[length] = index - code;
    for (int i = 0; i < count; ++i, ++code, ++index) {
      if (code >= (1 << length) || index >= 256) return;  // no table the reader takes
      if (length > HuffmanLookup::kFastBits) continue;
      const int spread = HuffmanLookup::kFastBits - length;
      const int first = code << spread;
      for (int j = 0; j < (1 << spread); ++j)
        lookup.fast[first + j] = static_cast<uint16_t>(length << 8 | table.symbols[index]);
    }
    lookup.maxcode[length] = count > 0 ? code - 1 : -1;
    if (count > 0) lookup.max_length = length;
    code <<= 1;
  }
  // The AC codes and values of up to 9 bits together.
  constexpr int kBits = HuffmanLookup::kFastBits;
  for (int next = 0; next < (1 << kBits); ++next) {
    const uint16_t entry = lookup.fast[next];
    const int length = entry >> 8;
    const int run = (entry >> 4) & 15;
    const int size = entry & 15;
    if (length == 0 || size == 0 || size > 10 || length + size > kBits) continue;
    const int bits = (next >> (kBits - length - size)) & ((1 << size) - 1);
    const int value = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
    lookup.ac_fast[next] = value * 256 + run * 16 + length + size;
  }
}

}  // namespace sarvelt::picture
