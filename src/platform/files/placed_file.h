// SPDX-License-Identifier: GPL-3.0-or-later
// A file written at places of the writer's choosing rather than only at
// its end: a report that keeps its closing lines last writes each new part
// over them, the closing lines again after it, so that the file is whole
// after every write. The host's is host_placed_file.h; the tests keep the
// bytes in memory (testing/memory_placed_file.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarvelt {

class PlacedFile {
 public:
  virtual ~PlacedFile() = default;
  // Writes the `count` bytes at byte `offset` of the file (past its end
  // the file grows), in one write where the host can; false when not all
  // of them reached the file.
  virtual bool write_at(uint64_t offset, const void* bytes, size_t count) = 0;
};

}  // namespace sarvelt
