// SPDX-License-Identifier: GPL-3.0-or-later
// A console for tests: output is kept as a transcript and drawn into the
// screen model's grid; input is one scripted byte stream that feeds both the
// line reads and the keys, with the rules of piped standard input (a line
// read takes one whole line, a key takes the next byte no line read has
// taken, nothing is echoed).
#pragma once

#include <string>

#include "platform/console/console.h"
#include "platform/console/input_stream.h"
#include "testing/string_byte_source.h"

namespace sarvelt {

class MemoryConsole : public Console {
 public:
  explicit MemoryConsole(std::string input = "", uint16_t columns = 80, uint16_t rows = 25);

  int read_key() override;
  bool key_waiting() override;

  // Adds bytes at the end of the scripted input.
  void add_input(const std::string& bytes) { input_.append(bytes); }
  // Every byte written so far, escapes included.
  const std::string& output() const { return output_; }
  void clear_output() { output_.clear(); }
  // How many times key_waiting() was asked.
  int key_tests() const { return key_tests_; }

 protected:
  void emit(const char* bytes, size_t count) override;

 private:
  StringByteSource input_;
  StreamInput stream_;
  std::string output_;
  int key_tests_ = 0;
};

}  // namespace sarvelt
