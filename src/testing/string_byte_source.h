// SPDX-License-Identifier: GPL-3.0-or-later
// A test's script as standard input: its bytes, then the end of input.
#pragma once

#include <cstddef>
#include <string>

#include "platform/console/input_stream.h"

namespace sarvelt {

class StringByteSource : public ByteSource {
 public:
  explicit StringByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t read_some(char* out, size_t capacity) override;
  bool ready(bool* at_end) override;
  void append(const std::string& more) { bytes_.append(more); }

 private:
  std::string bytes_;
  size_t position_ = 0;  // invariant: position_ <= bytes_.size()
};

}  // namespace sarvelt
