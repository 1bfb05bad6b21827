// SPDX-License-Identifier: GPL-3.0-or-later
// Formatted input "%8lx": the console's line buffer, refilled one line at a
// time, and the conversion that takes a hexadecimal number out of it.
//
// Conversion rules: white space (blank, \t, \n, \v, \f, \r) is skipped, across
// lines; then an optional sign, then after a leading 0 an optional x or X,
// then hexadecimal digits. At most 8 characters are taken, counting sign, x
// and digits. The value is unsigned 32-bit; a minus sign negates it modulo
// 2^32. The character that stops the number stays in the buffer. When no
// number can be read nothing is stored.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarvelt {

constexpr int kEndOfInput = -1;

// Where the line buffer's lines come from: a terminal in canonical mode, a
// pipe, or a test's script.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // Copies the next line (up to and including its LF) into `out`, at most
  // `capacity` bytes; a longer line comes in pieces. Returns the byte count,
  // 0 at end of input.
  virtual size_t read_line(char* out, size_t capacity) = 0;
};

class LineBuffer {
 public:
  static constexpr size_t kCapacity = 256;

  explicit LineBuffer(LineSource& source) : source_(source) {}

  // The next character, reading a line from the source when the buffer is
  // empty; kEndOfInput when the source has nothing more.
  int peek();
  // Consumes the character that peek() returned.
  void take();

 private:
  LineSource& source_;
  char data_[kCapacity];
  size_t position_ = 0;  // invariant: position_ <= length_
  size_t length_ = 0;
};

// Reads one "%8lx" number. Returns true and stores the value in *place when
// a number was read; returns false and leaves *place as it was otherwise.
bool read_hex_number(LineBuffer& input, uint32_t* place);

}  // namespace sarvelt
