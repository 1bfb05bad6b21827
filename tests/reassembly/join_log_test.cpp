// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/join_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sarvelt {
namespace {

// Numbers are in lower-case hex, padded with blanks to 8 places, or 4 for the piece count. A
// piece's second number is bytes, not sectors: 0xC0000 is 0x600 sectors.
TEST(JoinLog, ARecordIsTheStartThePiecesAndEachPiecesSectorAndBytes) {
  struct Case {
    uint32_t start;
    std::vector<PhotoPiece> pieces;
    const char* record;
  };
  const Case cases[] = {
      {0x26EA, {{0x26EA, 0xC0000}, {0x8D40, 0x100000}, {0x9F80, 0x3A2B1}},
       "    26ea,   3,    26ea,   c0000,    8d40,  100000,    9f80,   3a2b1\r\n"},
      {0xFFFFFFFF, {{0xFFFFFFFF, 0x200}}, "ffffffff,   1,ffffffff,     200\r\n"},
      // Past 32 bits the fields grow rather than lose digits.
      {0x10, {{0x10, 0x1000}, {0x123456789, 0x100000000}},
       "      10,   2,      10,    1000,123456789,100000000\r\n"},
  };
  for (const Case& c : cases) {
    // The buffer is sized for a record of kMaxPieces pieces, and the text is taken by the returned
    // length, so the check does not depend on a terminating zero.
    char out[join_record_bytes(kMaxPieces) + 1];
    const size_t length = format_join_record(c.start, c.pieces.data(), c.pieces.size(), out);
    EXPECT_EQ(std::string(out, length), c.record);
  }
}

}  // namespace
}  // namespace sarvelt
