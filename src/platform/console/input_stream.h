// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input that is not a terminal (a pipe, a file, a test's script):
// one byte stream that feeds both the line buffer and the keys.
//
// A line read takes one whole line, up to and including LF, from the stream;
// a key takes the next byte that no line read has taken; key waiting is true
// when a byte can be had at once and false at end of input. A pending signal
// that ends the program ends it at every key and every piece of a line taken,
// whatever the stream sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text/number_reader.h"

namespace sarvelt {

// Where the stream's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Waits for bytes; returns how many were stored, 0 at end of input.
  virtual size_t read_some(char* out, size_t capacity) = 0;
  // True when read_some would return at once (with bytes or end of input);
  // *at_end tells which.
  virtual bool ready(bool* at_end) = 0;
};

// A file descriptor (standard input); EINTR is retried unless a signal that
// ends the program is pending. The end of input, once met, is final: nothing
// asks the descriptor again.
class DescriptorByteSource : public ByteSource {
 public:
  explicit DescriptorByteSource(int fd) : fd_(fd) {}
  size_t read_some(char* out, size_t capacity) override;
  bool ready(bool* at_end) override;
  bool ended() const { return ended_; }

 private:
  int fd_;
  bool ended_ = false;
};

class StreamInput : public LineSource {
 public:
  explicit StreamInput(ByteSource& source) : source_(source) {}

  size_t read_line(char* out, size_t capacity) override;
  // The next byte, or kEndOfInput.
  int read_byte();
  // True when a byte can be read at once.
  bool byte_waiting();
  // True when bytes already taken from the source wait in the buffer.
  bool byte_buffered() const { return position_ < length_; }

 private:
  bool fill();  // false at end of input

  ByteSource& source_;
  static constexpr size_t kCapacity = 4096;
  char data_[kCapacity];
  size_t position_ = 0;  // invariant: position_ <= length_
  size_t length_ = 0;
  bool at_end_ = false;
};

}  // namespace sarvelt
