// SPDX-License-Identifier: GPL-3.0-or-later
// The countdown field counted down in its digits, against the field
// formatted afresh for every block.
#include "recovery/countdown_field.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace sarvelt {
namespace {

// The field as "%9lu " formats it.
std::string formatted(uint32_t sectors_left) {
  char out[kNumberBytes + 1];
  const size_t digits = format_number(out, sectors_left, 9, 10);
  out[digits] = ' ';
  return std::string(out, digits + 1);
}

TEST(BlockCountdown, GivesTheFieldOfEveryBlockAsFormatted) {
  // Counts that start small, that cross a power of ten (a field that loses
  // a place), that come down from ten places to nine, and the largest.
  const uint32_t starts[] = {0,         7,          8,          15,         16,
                             100,       1007,       20480,      1000000,    99999999,
                             100000007, 1000000000, 1000000015, 4294967295};
  for (uint32_t start : starts) {
    BlockCountdown countdown(start);
    uint32_t left = start;
    for (int block = 0; block < 200000; ++block) {
      ASSERT_EQ(std::string(countdown.field(), countdown.length()), formatted(left))
          << "from " << start << " at " << left;
      if (left < 8) break;
      countdown.count_down(8);
      left -= 8;
    }
  }
}

TEST(CountdownField, IsNinePlacesAndABlankOrTenDigits) {
  for (const auto& [count, field] : {std::pair<uint32_t, std::string>{0, "        0 "},
                                     {20480, "    20480 "},
                                     {4294967295u, "4294967295 "}}) {
    EXPECT_EQ(formatted(count), field);
    const BlockCountdown countdown(count);
    EXPECT_EQ(std::string(countdown.field(), countdown.length()), field);
  }
}

}  // namespace
}  // namespace sarvelt
