// SPDX-License-Identifier: GPL-3.0-or-later
// The host's placed file: a file of the output directory, made by the one
// rule for a file the program writes (open_output_file), each write placed
// with one system call (pwrite, or WriteFile at an offset) that reaches the
// file at once, as a log's records do. The writes are posix/placed_file.cpp
// and windows/placed_file_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/placed_file.h"

namespace sarvelt {

class HostPlacedFile : public PlacedFile {
 public:
  HostPlacedFile() = default;
  ~HostPlacedFile() override { close(); }
  HostPlacedFile(const HostPlacedFile&) = delete;
  HostPlacedFile& operator=(const HostPlacedFile&) = delete;

  // Makes `name` (a program name, "\" between folders), empty; false with
  // errno when it cannot (the reasons of open_output_file).
  bool create(const char* name);
  bool write_at(uint64_t offset, const void* bytes, size_t count) override;
  // Closes it; safe to call more than once.
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace sarvelt
