// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/memory_placed_file.h"

namespace sarvelt {

bool MemoryPlacedFile::write_at(uint64_t offset, const void* bytes, size_t count) {
  // The count goes up before the test, so a refused write is counted too: after fail_from(2),
  // writes 0 and 1 land and later ones change nothing.
  if (writes_++ >= fail_from_) return false;
  const size_t at = static_cast<size_t>(offset);
  if (bytes_.size() < at + count) bytes_.resize(at + count, '\0');
  bytes_.replace(at, count, static_cast<const char*>(bytes), count);
  return true;
}

}  // namespace sarvelt
