// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/console/keyboard_lines.h"

#include <algorithm>
#include <cstring>

#include "platform/console/console.h"

namespace sarvelt {

int KeyboardLines::read_piped_key() {
  key_taken();
  const int byte = piped_.read_byte();
  return byte == kEndOfInput ? Console::kNoKey : byte;
}

size_t KeyboardLines::read_piped_line(char* out, size_t capacity) {
  key_taken();
  return piped_.read_line(out, capacity);
}

bool KeyboardLines::piped_key_waiting(bool ended) {
  // Bytes already buffered are answered before the pacing, which could otherwise report no key for
  // up to kKeyPollInterval.
  if (piped_.byte_buffered()) return true;
  if (ended) return false;
  return ask_paced([this] { return piped_.byte_waiting(); });
}

// The cast keeps byte 0xFF at 255; as a signed char it would become -1, which is kNoKey.
int KeyboardLines::take_line_byte() { return static_cast<unsigned char>(line_[line_position_++]); }

char* KeyboardLines::start_line() {
  line_position_ = 0;
  line_length_ = 0;
  return line_;
}

void KeyboardLines::line_handed_over(size_t count) {
  line_position_ = 0;
  line_length_ = std::min(count, kLineCapacity);
}

size_t KeyboardLines::give_out_line(char* out, size_t capacity) {
  const size_t available = std::min(line_length_ - line_position_, capacity);
  const char* start = line_ + line_position_;
  const void* newline = std::memchr(start, '\n', available);
  // With "12\n34" held and a capacity of 8, take is 3, and "34" stays held for the next line read
  // or key.
  const size_t take =
      newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) + 1 : available;
  std::memcpy(out, start, take);
  line_position_ += take;
  return take;
}

void KeyboardLines::key_taken() {
  // Clearing key_asked_ lets ask_paced skip its interval check; clearing key_heard_ stops it
  // reporting a key already read.
  key_asked_ = false;
  key_heard_ = false;
}

}  // namespace sarvelt
