// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/string_byte_source.h"

#include <algorithm>
#include <cstring>

namespace sarvelt {

// Serves a string as input from a moving position; the copy is capped at the bytes left, so a read
// at the end returns 0.
size_t StringByteSource::read_some(char* out, size_t capacity) {
  const size_t count = std::min(capacity, bytes_.size() - position_);
  std::memcpy(out, bytes_.data() + position_, count);
  position_ += count;
  return count;
}

bool StringByteSource::ready(bool* at_end) {
  *at_end = (position_ == bytes_.size());
  return true;
}

}  // namespace sarvelt
