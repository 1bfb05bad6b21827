// SPDX-License-Identifier: GPL-3.0-or-later
// The "%8lx" cases that every line source must read alike: each input is
// typed at a first prompt and answers two reads (start sector, then sector
// count) without more typing.
#pragma once

#include <cstdint>
#include <ostream>

namespace sarvelt::testing {

// What a read leaves in its field when it stores nothing.
constexpr uint32_t kUntouched = 0xA5A5A5A5u;

struct HexInputCase {
  const char* name;
  const char* input;
  uint32_t first;   // kUntouched: no number read
  uint32_t second;  // kUntouched: no number read
};

inline void PrintTo(const HexInputCase& c, std::ostream* out) { *out << c.name; }

inline constexpr HexInputCase kHexInputCases[] = {
    {"PrefixedNumber", "0x100\n7\n", 0x100, 7},
    {"NineDigitsLeaveTheNinth", "123456789\n", 0x12345678, 9},
    {"PrefixCountsTowardsEight", "0x12345678\n", 0x123456, 0x78},
    {"MinusOneIsAllOnes", "-1\n-0x1\n", 0xFFFFFFFF, 0xFFFFFFFF},
    {"PlusSign", "+1F 2\n", 0x1F, 2},
    {"LettersAreNoNumberTwice", "ghij\n", kUntouched, kUntouched},
    {"EmptyLinesAreSkipped", "\n\n   \n\t 42\n 7\n", 0x42, 7},
    {"TwoNumbersOnOneLine", "12 34\n", 0x12, 0x34},
    {"PrefixWithoutDigitsIsZero", "0xg\n", 0, kUntouched},
    {"BareSignIsNoNumber", "- 5\n", kUntouched, 5},
    {"SignAfterSignStays", "--1\n", kUntouched, 0xFFFFFFFF},
    {"UpperCasePrefixAndDigits", "0X1Fz\n", 0x1F, kUntouched},
    {"LeadingZerosCount", "00000000012\n", 0, 0x12},
    {"PrefixAtLineEnd", "0x\n5\n", 0, 5},
};

}  // namespace sarvelt::testing
