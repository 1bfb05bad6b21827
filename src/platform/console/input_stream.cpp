// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input that is not a terminal; see input_stream.h. The
// descriptor source is the POSIX host's, in input_wait.cpp.
#include "platform/console/input_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/program/program_end.h"

namespace sarvelt {

bool StreamInput::fill() {
  if (position_ < length_) return true;
  position_ = 0;
  length_ = source_.read_some(data_, kCapacity);
  at_end_ = (length_ == 0);
  return !at_end_;
}

size_t StreamInput::read_line(char* out, size_t capacity) {
  size_t count = 0;
  // A signal is heard at every piece of the line, also while the input keeps
  // sending bytes and never the line's end.
  while (count < capacity && (end_if_signalled(), fill())) {
    const size_t available = std::min(length_ - position_, capacity - count);
    const char* start = data_ + position_;
    const void* newline = std::memchr(start, '\n', available);
    const size_t take =
        newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) + 1 : available;
    std::memcpy(out + count, start, take);
    position_ += take;
    count += take;
    if (newline) break;
  }
  return count;
}

int StreamInput::read_byte() {
  // Heard at every key: an input that sends bytes that answer nothing (a
  // disk image piped in by mistake) never holds a signal back.
  end_if_signalled();
  if (!fill()) return kEndOfInput;
  return static_cast<unsigned char>(data_[position_++]);
}

bool StreamInput::byte_waiting() {
  if (position_ < length_) return true;
  bool at_end = false;
  if (!source_.ready(&at_end) || at_end) return false;
  return fill();
}

}  // namespace sarvelt
