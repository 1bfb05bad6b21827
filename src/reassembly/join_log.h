// SPDX-License-Identifier: GPL-3.0-or-later
// JPEGJOIN.LOG: a record for each photo put back together, in the style of
// the scan's logs (lower-case hexadecimal, right-aligned, CR LF): its start
// sector, its number of pieces, then each piece's first sector and its
// length in bytes.
//
//   "    26ea,   3,    26ea,   c0000,    8d40,  100000,    9f80,   3a2b1\r\n"
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/files.h"

namespace sarvelt {

// The most pieces a photo is put back together from.
constexpr size_t kMaxPieces = 32;

struct PhotoPiece {
  uint64_t first_sector = 0;
  uint64_t bytes = 0;
};

// The longest record of `count` pieces, its CR LF included.
constexpr size_t join_record_bytes(size_t count) { return 13 + count * 34 + 2; }
// The record of a photo of `count` pieces (at most kMaxPieces) into `out`
// (join_record_bytes(count) + 1 bytes); returns its length.
size_t format_join_record(uint32_t start_sector, const PhotoPiece* pieces, size_t count,
                          char* out);
void write_join_record(Stream* log, uint32_t start_sector, const PhotoPiece* pieces,
                       size_t count);

}  // namespace sarvelt
