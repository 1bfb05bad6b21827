// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input that is not a terminal; see input_stream.h. The
// descriptor source is the POSIX host's, in input_wait.cpp.
#include "platform/console/input_stream.h"

#include <algorithm>
#include <cstring>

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
  while (count < capacity && fill()) {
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
