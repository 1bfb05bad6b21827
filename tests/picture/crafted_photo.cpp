// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/crafted_photo.h"

#include <iterator>

namespace sarvelt::picture::testing {

// Works because huffman_body() gives every AC symbol a 5-bit code: canonical codes of one length
// count up from 0, so a symbol's code is its index in kAcSymbols.
uint32_t ac_code(uint8_t symbol) {
  for (uint32_t i = 0; i < sizeof kAcSymbols; ++i)
    if (kAcSymbols[i] == symbol) return i;
  return 31;  // no code
}

// The length counts its own two bytes but not the marker, so a 65-byte body is written as 00 43.
// It has 16 bits: a body above 65533 bytes would wrap.
void put_segment(Bytes& out, uint8_t marker, const Bytes& body) {
  const size_t length = body.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length)});
  out.insert(out.end(), body.begin(), body.end());
}

Bytes frame_body(const CraftedFrame& frame) {
  Bytes body = {frame.precision,
                static_cast<uint8_t>(frame.height >> 8),
                static_cast<uint8_t>(frame.height),
                static_cast<uint8_t>(frame.width >> 8),
                static_cast<uint8_t>(frame.width),
                static_cast<uint8_t>(frame.sampling.size())};
  for (size_t i = 0; i < frame.sampling.size(); ++i)
    body.insert(body.end(), {frame.id(i), frame.sampling[i], 0});
  return body;
}

Bytes quant_body() {
  // Table 0's byte, then 64 ones (made at its size at once: growing a
  // one-byte vector draws a false bounds warning from some compilers).
  Bytes body(65, 1);
  body[0] = 0x00;
  return body;
}

Bytes huffman_body() {
  Bytes body = {0x00};
  // All 16 DC symbols get 5-bit codes, so the code for symbol s is s itself, as 00101 for 5.
  for (int length = 1; length <= 16; ++length) body.push_back(length == 5 ? 16 : 0);
  for (uint8_t symbol = 0; symbol < 16; ++symbol) body.push_back(symbol);
  body.push_back(0x10);
  for (int length = 1; length <= 16; ++length)
    body.push_back(length == 5 ? static_cast<uint8_t>(sizeof kAcSymbols) : 0);
  body.insert(body.end(), std::begin(kAcSymbols), std::end(kAcSymbols));
  return body;
}

Bytes scan_body(const CraftedFrame& frame) {
  Bytes body = {static_cast<uint8_t>(frame.sampling.size())};
  for (size_t i = 0; i < frame.sampling.size(); ++i)
    body.insert(body.end(), {frame.id(i), 0x00});
  body.insert(body.end(), {0, 63, 0});
  return body;
}

Bytes crafted_header(const CraftedFrame& frame) {
  Bytes out = {0xFF, 0xD8};
  put_segment(out, 0xDB, quant_body());
  put_segment(out, frame.frame_marker, frame_body(frame));
  put_segment(out, 0xC4, huffman_body());
  // An interval of 0 means no restarts, and the segment is left out.
  if (frame.restart_interval)
    put_segment(out, 0xDD, {static_cast<uint8_t>(frame.restart_interval >> 8),
                            static_cast<uint8_t>(frame.restart_interval)});
  put_segment(out, 0xDA, scan_body(frame));
  return out;
}

void BitWriter::put(uint32_t bits, int count) {
  // Highest of the `count` bits first: put(5, 3) appends 1, 0, 1.
  for (int i = count - 1; i >= 0; --i) {
    pending_ = pending_ << 1 | ((bits >> i) & 1);
    if (++pending_count_ == 8) {
      bytes_.push_back(static_cast<uint8_t>(pending_));
      // A data byte FF needs a 00 after it, or a decoder would take it for the start of a marker.
      if (pending_ == 0xFF) bytes_.push_back(0x00);
      pending_ = 0;
      pending_count_ = 0;
    }
  }
}

void BitWriter::pad() {
  // Fills with ones: after 3 pending bits, 5 more. On a byte boundary nothing is added.
  if (pending_count_ > 0) put(0xFF, 8 - pending_count_);
}

// Skips both stuffing and the pending bits, so markers go in as given. Call pad() first, or bits
// still pending come out after these bytes.
void BitWriter::raw(std::initializer_list<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

}  // namespace sarvelt::picture::testing
