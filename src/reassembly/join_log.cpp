// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/join_log.h"

#include <cstdio>

namespace sarvelt {

// Appends the fields one after another at a running length into the caller's buffer;
// write_join_record does this on its stack and passes the stream the text without its terminating
// zero.
size_t format_join_record(uint32_t start_sector, const PhotoPiece* pieces, size_t count,
                          char* out) {
  // The format widths are minimums: a 64-bit value can take 16 digits, so a piece needs up to 1 +
  // 16 + 1 + 16 = 34 bytes. With that room nothing is cut, and length stays the count of bytes
  // written.
  const size_t size = join_record_bytes(count) + 1;
  int length = std::snprintf(out, size, "%8lx,%4lx", static_cast<unsigned long>(start_sector),
                             static_cast<unsigned long>(count));
  for (size_t i = 0; i < count; ++i)
    length += std::snprintf(out + length, size - static_cast<size_t>(length), ",%8llx,%8llx",
                            static_cast<unsigned long long>(pieces[i].first_sector),
                            static_cast<unsigned long long>(pieces[i].bytes));
  length += std::snprintf(out + length, size - static_cast<size_t>(length), "\r\n");
  return static_cast<size_t>(length);
}

void write_join_record(Stream* log, uint32_t start_sector, const PhotoPiece* pieces,
                       size_t count) {
  char record[join_record_bytes(kMaxPieces) + 1];
  // The formatter bounds its writes by count, not by the size of record, so a longer list is
  // dropped unlogged.
  if (count > kMaxPieces) return;
  log->write(record, format_join_record(start_sector, pieces, count, record));
}

}  // namespace sarvelt
