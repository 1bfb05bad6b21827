// SPDX-License-Identifier: GPL-3.0-or-later
// The scan decoder's bit reader: the entropy-coded bytes of a ScanBytes
// turned into a run of bits, the stuffed zero after each FF data byte taken
// out, stopping before the first marker or where the bytes run out. It
// keeps up to 64 bits ahead and the span it was last given, and hands its
// place back to a ScanState with every whole byte it read ahead returned,
// so that the state holds only bytes before its `next_byte`.
#pragma once

#include <cstdint>

#include "picture/scan_decoder.h"

namespace sarvelt::picture {

// Why the bits stop.
enum class BitStop : uint8_t {
  kNone,    // not yet
  kDry,     // the bytes ran out
  kMarker,  // a marker follows
};

// A marker between two MCUs, or what stands there instead.
struct MarkerHere {
  BitStop stop = BitStop::kNone;  // kNone: data, no marker; kDry: no bytes
  uint8_t code = 0;
  uint64_t position = 0;  // its first FF
  uint64_t end = 0;       // the byte after its code
};

class ScanBitReader {
 public:
  ScanBitReader(ScanBytes& bytes, const ScanState& state);

  // Hands the place back: `state`'s bit fields and next_byte.
  void save(ScanState& state);

  // Makes at least 57 bits ready, unless the bits stop before.
  void fill() {
    if (count_ <= 56) refill();
  }
  int count() const { return count_; }
  // The next 16 bits, the first in the top bit, zeros past the last.
  uint32_t peek16() const { return static_cast<uint32_t>(bits_ >> 48); }
  // Uses n bits (n <= count()).
  void skip(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  // Takes n bits (1..16, n <= count()) as a number.
  uint32_t take(int n) {
    const auto value = static_cast<uint32_t>(bits_ >> (64 - n));
    skip(n);
    return value;
  }

  // The bits left are fewer than 8 and all ones: the padding at the end
  // of a segment, when the bits stop after them.
  bool only_padding_left() const {
    return count_ == 0 || (count_ < 8 && (bits_ >> (64 - count_)) == (1u << count_) - 1);
  }

  BitStop stop() const { return stop_; }
  // Where the bits stop: the marker's first FF, or where the bytes ran out.
  uint64_t stop_position() const { return stop_position_; }
  uint8_t stop_marker() const { return stop_marker_; }

  // The logical position of the byte that holds the next unread bit.
  uint64_t bit_position();

  // Between MCUs: drops the rest of the byte being read (its padding bits)
  // and tells what begins at the next byte.
  MarkerHere marker_here();
  // Goes on reading after a marker marker_here found.
  void skip_marker(const MarkerHere& marker);

 private:
  void refill();
  // Makes the cached span hold `position`; false when the bytes have none.
  bool hold(uint64_t position);
  // The byte at `position`, -1 when there is none.
  int byte_at(uint64_t position);
  // Returns the whole unread bytes to the stream.
  void return_whole_bytes();

  ScanBytes* bytes_;
  const uint8_t* span_ = nullptr;
  uint64_t span_first_ = 0;
  uint64_t span_size_ = 0;

  uint64_t bits_ = 0;  // unread bits from the top, zeros below them
  int count_ = 0;
  uint64_t next_ = 0;
  BitStop stop_ = BitStop::kNone;
  uint64_t stop_position_ = 0;
  uint8_t stop_marker_ = 0;
  // The state's place, and the logical width of its partial byte.
  uint64_t first_next_ = 0;
  uint8_t first_width_ = 0;
};

}  // namespace sarvelt::picture
