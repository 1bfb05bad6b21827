// SPDX-License-Identifier: GPL-3.0-or-later
// The console's line buffer and the "%8lx" conversion; see number_reader.h.
//
// The conversion follows the C library's scanf on this system where the
// rules leave a case open:
// - "0x" not followed by a hexadecimal digit reads as 0: the 0 and the x are
//   taken and the character after them stays ("0xg" stores 0, "g" stays).
// - A sign not followed by a digit is no number: the sign is taken, the
//   character after it stays ("-z" stores nothing, "z" stays).
// - The character that ends the number is only looked at, never taken; once
//   8 characters are taken nothing more is looked at, so a read never waits
//   for a line it does not need.
#include "platform/text/number_reader.h"

#include "platform/text/char_class.h"

namespace sarvelt {

int LineBuffer::peek() {
  if (position_ == length_) {
    position_ = 0;
    length_ = source_.read_line(data_, kCapacity);
    if (length_ > kCapacity) length_ = kCapacity;
    if (length_ == 0) return kEndOfInput;
  }
  return static_cast<unsigned char>(data_[position_]);
}

void LineBuffer::take() {
  if (position_ < length_) ++position_;
}

bool read_hex_number(LineBuffer& input, uint32_t* place) {
  int c = input.peek();
  while (c != kEndOfInput && is_scan_space(c)) {
    input.take();
    c = input.peek();
  }
  if (c == kEndOfInput) return false;

  int width = 8;
  bool negative = false;
  bool have_digit = false;
  uint32_t value = 0;

  if (c == '+' || c == '-') {
    negative = (c == '-');
    input.take();
    --width;
    c = input.peek();
  }
  if (c == '0') {
    input.take();
    --width;
    have_digit = true;
    if (width > 0) {
      c = input.peek();
      if (c == 'x' || c == 'X') {
        input.take();
        --width;
      }
    }
  }
  while (width > 0) {
    c = input.peek();
    const int digit = hex_digit_value(c);
    if (digit < 0) break;
    input.take();
    --width;
    have_digit = true;
    value = value * 16u + static_cast<uint32_t>(digit);
  }

  if (!have_digit) return false;
  *place = negative ? 0u - value : value;
  return true;
}

}  // namespace sarvelt
