// SPDX-License-Identifier: GPL-3.0-or-later
// A placed file in memory for tests: its bytes as the writes left them,
// every write counted, and a write that fails from a given one on (a full
// disk: nothing of it reaches the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/placed_file.h"

namespace sarvelt {

class MemoryPlacedFile : public PlacedFile {
 public:
  bool write_at(uint64_t offset, const void* bytes, size_t count) override;

  const std::string& contents() const { return bytes_; }
  size_t writes() const { return writes_; }
  // The write numbered `write` (0 the first) and every one after it fail.
  void fail_from(size_t write) { fail_from_ = write; }

 private:
  std::string bytes_;
  size_t writes_ = 0;
  size_t fail_from_ = SIZE_MAX;
};

}  // namespace sarvelt
