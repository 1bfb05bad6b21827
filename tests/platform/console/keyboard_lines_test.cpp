// SPDX-License-Identifier: GPL-3.0-or-later
// The line a terminal handed over, given out a line at a time with the rest
// as keys, and the key test's pacing.
#include "platform/console/keyboard_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "testing/string_byte_source.h"

namespace sarvelt {
namespace {

// A line handed over, then line reads of `capacity` bytes while a whole line
// is held, then the rest read as keys.
struct HandOverCase {
  const char* name;
  std::string handed;
  size_t capacity;
  std::vector<std::string> lines;
  std::string keys;
};

const HandOverCase kHandOverCases[] = {
    {"OneLine", "12\n", 16, {"12\n"}, ""},
    {"PastedAnswers", "0\ny800\nyy", 16, {"0\n", "y800\n"}, "yy"},
    {"LineLongerThanTheRead", "123456\n", 4, {"1234", "56\n"}, ""},
    {"NoLineEnd", "abc", 16, {}, "abc"},
    {"EmptyLines", "\n\nq", 16, {"\n", "\n"}, "q"},
};

void PrintTo(const HandOverCase& c, std::ostream* out) { *out << c.name; }

class HandOver : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(HandOver, GivesOutWholeLinesAndLeavesTheRestAsKeys) {
  const HandOverCase& c = GetParam();
  StringByteSource nothing("");
  KeyboardLines keys(nothing);
  EXPECT_FALSE(keys.line_held());
  char* line = keys.start_line();
  std::memcpy(line, c.handed.data(), c.handed.size());
  keys.line_handed_over(c.handed.size());
  for (const std::string& expected : c.lines) {
    char out[64];
    const size_t got = keys.give_out_line(out, c.capacity);
    EXPECT_EQ(std::string(out, got), expected);
  }
  std::string rest;
  while (keys.line_held()) rest += static_cast<char>(keys.take_line_byte());
  EXPECT_EQ(rest, c.keys);
}

INSTANTIATE_TEST_SUITE_P(Lines, HandOver, ::testing::ValuesIn(kHandOverCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(KeyTest, AsksAtMostOncePerIntervalUntilAKeyIsTaken) {
  StringByteSource nothing("");
  KeyboardLines keys(nothing);
  int asked = 0;
  bool waiting = false;
  const auto ask = [&] {
    ++asked;
    return waiting;
  };
  // A hundred tests in a row ask a few times at most (once, unless the
  // machine stalls the loop for an interval).
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(keys.ask_paced(ask));
  EXPECT_LT(asked, 10);
  std::this_thread::sleep_for(KeyboardLines::kKeyPollInterval * 2);
  waiting = true;
  const int before = asked;
  EXPECT_TRUE(keys.ask_paced(ask));
  EXPECT_TRUE(keys.ask_paced(ask));  // heard and unread: seen without asking
  EXPECT_EQ(asked, before + 1);
  keys.key_taken();
  waiting = false;
  EXPECT_FALSE(keys.ask_paced(ask));  // a key taken: asked again at once
  EXPECT_EQ(asked, before + 2);
}

TEST(PipedInput, LinesThenKeysThenTheEnd) {
  StringByteSource script("7\nyn");
  KeyboardLines keys(script);
  char out[16];
  EXPECT_EQ(std::string(out, keys.read_piped_line(out, sizeof out)), "7\n");
  EXPECT_TRUE(keys.piped_key_waiting(false));
  EXPECT_EQ(keys.read_piped_key(), 'y');
  EXPECT_EQ(keys.read_piped_key(), 'n');
  EXPECT_FALSE(keys.piped_key_waiting(true));  // the source ended: not asked
  EXPECT_EQ(keys.read_piped_key(), Console::kNoKey);
}

}  // namespace
}  // namespace sarvelt
