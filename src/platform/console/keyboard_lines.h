// SPDX-License-Identifier: GPL-3.0-or-later
// The part of a console's input that is the same on every host: the line the
// terminal (or the console window) handed over, given out to the line buffer
// a line at a time, with the bytes no line read takes kept as the next keys;
// the byte stream of a standard input that is neither (input_stream.h); and
// the pacing of the key test. The host's console reads its own device and
// hands its lines in here.
//
// Key test: a key already taken in is seen at once; after the end of piped
// input nothing is asked any more; otherwise the device is asked at most once
// per kKeyPollInterval (a key that was seen stays seen until it is read, and
// a key or a line read makes the next test ask at once).
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/console/input_stream.h"

namespace sarvelt {

// The clock of the key test, which a scan reads once for every block: the
// host's cheapest monotonic clock that still tells a few milliseconds apart
// (at most kKeyTestClockResolution coarser than the time itself).
std::chrono::nanoseconds key_test_clock();
constexpr std::chrono::milliseconds kKeyTestClockResolution{4};

class KeyboardLines {
 public:
  static constexpr std::chrono::milliseconds kKeyPollInterval{5};
  static constexpr size_t kLineCapacity = 4096;

  // `piped` is standard input when it is no terminal; it outlives this.
  explicit KeyboardLines(ByteSource& piped) : piped_(piped) {}

  // Standard input that is no terminal: the next byte as a key (kNoKey at
  // the end of input), one line, and the key test (`ended`: the source met
  // its end). Each read counts as a key taken.
  int read_piped_key();
  size_t read_piped_line(char* out, size_t capacity);
  bool piped_key_waiting(bool ended);
  // True when the next piped key can be read without a wait: it was taken
  // in already, or the source has bytes now (taken in then). Not paced.
  bool piped_key_at_hand() { return piped_.byte_waiting(); }

  // The line the terminal handed over. A byte of it no line read has taken
  // is the next key.
  bool line_held() const { return line_position_ < line_length_; }
  int take_line_byte();  // only while line_held()
  // Empties the line and gives its kLineCapacity bytes to the host to fill;
  // line_handed_over(count) then tells how many it put there.
  char* start_line();
  void line_handed_over(size_t count);
  // One line (up to and including LF) of the line held, at most `capacity`
  // bytes into `out`; the bytes given out.
  size_t give_out_line(char* out, size_t capacity);

  // A key or a line was read: the next key test asks at once.
  void key_taken();
  // The paced part of the key test: true while a key heard is unread;
  // false within kKeyPollInterval of the last ask; else asks `ask` (a
  // callable returning true when a key waits).
  template <class Ask>
  bool ask_paced(Ask&& ask) {
    if (key_heard_) return true;  // the key is still there, unread
    const std::chrono::nanoseconds now = key_test_clock();
    if (key_asked_ && now - key_asked_at_ < kKeyPollInterval) return false;
    key_asked_ = true;
    key_asked_at_ = now;
    key_heard_ = ask();
    return key_heard_;
  }

 private:
  StreamInput piped_;

  char line_[kLineCapacity];
  size_t line_position_ = 0;  // invariant: line_position_ <= line_length_
  size_t line_length_ = 0;    // invariant: line_length_ <= kLineCapacity

  // The last time the key test asked, and what it heard.
  bool key_asked_ = false;
  bool key_heard_ = false;
  std::chrono::nanoseconds key_asked_at_{};
};

}  // namespace sarvelt
