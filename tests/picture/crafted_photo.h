// SPDX-License-Identifier: GPL-3.0-or-later
// Small JPEG photos put together byte by byte for the tests: the segments of
// a header, Huffman tables whose codes are easy to write by hand, and a
// writer of entropy-coded bits (FF bytes stuffed, the last byte padded with
// ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace sarvelt::picture::testing {

using Bytes = std::vector<uint8_t>;

// The crafted tables. DC: the 16 codes of 5 bits, code c for category c
// (so every code that begins with a 1 is none). AC: the 5-bit codes 0..9
// for the symbols below, in that order; codes 01010 to 11111 are none.
constexpr uint8_t kAcSymbols[] = {0x00, 0xF0, 0x01, 0x02, 0x0A, 0x0B, 0x10, 0xE1, 0x11, 0x05};
uint32_t ac_code(uint8_t symbol);

struct CraftedFrame {
  uint16_t width = 16;
  uint16_t height = 8;
  uint8_t frame_marker = 0xC0;
  uint8_t precision = 8;
  // Each component's sampling byte (h << 4 | v); 1 or 3 of them.
  std::vector<uint8_t> sampling = {0x11};
  uint16_t restart_interval = 0;
  // The components' names, 1, 2, 3 when empty.
  std::vector<uint8_t> ids;
  uint8_t id(size_t i) const { return i < ids.size() ? ids[i] : static_cast<uint8_t>(i + 1); }
};

// Segments, each its marker and body (the length is added).
void put_segment(Bytes& out, uint8_t marker, const Bytes& body);
Bytes frame_body(const CraftedFrame& frame);
Bytes quant_body();  // table 0, all ones
Bytes huffman_body();  // DC table 0 and AC table 0, the crafted ones
Bytes scan_body(const CraftedFrame& frame);  // every component, tables 0
// SOI, DQT, SOF, DHT, DRI (when set), SOS: the scan's data go next.
Bytes crafted_header(const CraftedFrame& frame);

class BitWriter {
 public:
  void put(uint32_t bits, int count);
  // A DC difference: its category's code and the category's bits.
  void dc(int category, uint32_t bits = 0) {
    put(static_cast<uint32_t>(category), 5);
    if (category > 0) put(bits, category);
  }
  // An AC symbol's code and its size's bits.
  void ac(uint8_t symbol, uint32_t bits = 0) {
    put(ac_code(symbol), 5);
    if (symbol & 15) put(bits, symbol & 15);
  }
  // Pads the last byte with ones.
  void pad();
  // Bytes as they stand, no stuffing (a marker).
  void raw(std::initializer_list<uint8_t> bytes);
  // Where the next byte goes.
  size_t size() const { return bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  uint32_t pending_ = 0;
  int pending_count_ = 0;
};

}  // namespace sarvelt::picture::testing
