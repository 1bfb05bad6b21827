// SPDX-License-Identifier: GPL-3.0-or-later
// Keys shown where the answer goes, each over the last, on a console that
// holds its output until it hands it over, as the hosts' consoles do: what
// reaches the terminal draws the screen the model has; a run's first keys
// go out as they come, and so does every key behind a wait; keys that come
// with no wait between them cost the terminal the cell's last character,
// not every one on the way.
#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "testing/memory_console.h"

namespace sarvelt {
namespace {

class NoLines : public LineSource {
 public:
  size_t read_line(char*, size_t) override { return 0; }
};

// Output is held until flush() hands it over, the way a wait for input
// does; the bytes held can be replaced until then.
class HoldingConsole : public Console {
 public:
  HoldingConsole(uint16_t columns, uint16_t rows) : Console(columns, rows, no_lines_) {}

  int read_key() override { return kNoKey; }
  bool key_waiting() override { return false; }
  void flush() override {
    sent_ += held_;
    held_.clear();
  }
  // Every byte the terminal gets, those still held included.
  std::string output() const { return sent_ + held_; }

 protected:
  void emit(const char* bytes, size_t count) override { held_.append(bytes, count); }
  bool replace_held(size_t held, const char* bytes, size_t count) override {
    if (held > held_.size()) return false;
    held_.replace(held_.size() - held, held, bytes, count);
    return true;
  }

 private:
  NoLines no_lines_;
  std::string sent_;
  std::string held_;
};

// A key shown as a question shows it: its character at the cursor, then the
// cursor back onto it (at the last column it already stands there).
void show_in_place(Console& console, char key) {
  console.write_char(key);
  uint16_t column = console.cursor_column();
  if (!console.screen().wrap_pending()) --column;
  console.place_cursor(column, console.cursor_row());
}

std::string repeated(const std::string& pattern, size_t count) {
  std::string keys;
  while (keys.size() < count) keys += pattern;
  keys.resize(count);
  return keys;
}

std::string every_glyph(size_t count) {
  std::string glyphs;
  for (char c = 0x20; c < 0x7F; ++c) glyphs += c;
  return repeated(glyphs, count);
}

void expect_same_screen(const ScreenModel& replayed, const ScreenModel& model) {
  EXPECT_EQ(replayed.column(), model.column());
  EXPECT_EQ(replayed.row(), model.row());
  EXPECT_EQ(replayed.wrap_pending(), model.wrap_pending());
  for (uint16_t row = 1; row <= model.rows(); ++row) {
    EXPECT_EQ(replayed.row_text(row), model.row_text(row)) << "row " << row;
  }
}

struct InPlaceCase {
  const char* name;
  uint16_t columns;
  uint16_t rows;
  std::string before;  // what stands on the screen before the answer's place
  std::string keys;    // the keys shown, one over the other
};

void PrintTo(const InPlaceCase& c, std::ostream* out) { *out << c.name; }

const std::string kQuestion = "\n Are you sure ? (Y/N) ";

const InPlaceCase kCases[] = {
    {"AfterTheQuestion", 80, 25, kQuestion, repeated("0 ", 5000)},
    {"OneKeyOverAndOver", 80, 25, kQuestion, repeated(" ", 5000)},
    {"EveryGlyph", 80, 25, kQuestion, every_glyph(5000)},
    {"OnTheLastColumn", 80, 25, std::string(79, '-'), repeated("ab", 5000)},
    // The first key wraps to the next row; the others stand where it went.
    {"AfterAFullRow", 80, 25, std::string(80, '-'), repeated("xy", 5000)},
    {"AfterAFullLastRow", 20, 3, "\n\n" + std::string(20, '-'), repeated("xy", 5000)},
    {"FewerThanARun", 80, 25, kQuestion, "ab?q1x"},
};

// The bytes of `keys` shown one over the other after `before`, every one of
// them sent.
std::string every_byte(const InPlaceCase& c, const std::string& keys) {
  MemoryConsole console("", c.columns, c.rows);
  console.print("%s", c.before.c_str());
  for (char key : keys) show_in_place(console, key);
  return console.output();
}

class CharsInPlaceTest : public ::testing::TestWithParam<InPlaceCase> {
 protected:
  // Shows the case's keys, handed over after every `every` keys (0: never).
  void show_keys(size_t every) {
    const InPlaceCase& c = GetParam();
    console_.print("%s", c.before.c_str());
    for (size_t i = 0; i < c.keys.size(); ++i) {
      show_in_place(console_, c.keys[i]);
      if (every != 0 && (i + 1) % every == 0) console_.flush();
    }
    ScreenModel replayed(c.columns, c.rows);
    replayed.feed(console_.output());
    expect_same_screen(replayed, console_.screen());
  }

  HoldingConsole console_{GetParam().columns, GetParam().rows};
};

// No wait between the keys: the run's first keys, then the last one.
TEST_P(CharsInPlaceTest, KeysWithoutAWaitSendTheRunsStartAndItsLastKey) {
  const InPlaceCase& c = GetParam();
  show_keys(0);
  const size_t sent = std::min<size_t>(c.keys.size() - 1, Console::kCharsInPlaceSent);
  EXPECT_EQ(console_.output(), every_byte(c, c.keys.substr(0, sent) + c.keys.back()));
}

// A wait before every key, as for a typist: every key reaches the terminal.
TEST_P(CharsInPlaceTest, KeysBehindAWaitAreEachSent) {
  show_keys(1);
  EXPECT_EQ(console_.output(), every_byte(GetParam(), GetParam().keys));
}

// Handed over now and then, at the host's pace: one key for each time, on
// top of the run's start.
TEST_P(CharsInPlaceTest, KeysHandedOverNowAndThenSendOneEachTime) {
  const InPlaceCase& c = GetParam();
  constexpr size_t kEvery = 100;
  show_keys(kEvery);
  const size_t times = c.keys.size() / kEvery + 1;
  const size_t most = Console::kCharsInPlaceSent + times;
  EXPECT_LE(console_.output().size(),
            every_byte(c, c.keys.substr(0, std::min(c.keys.size(), most))).size());
}

INSTANTIATE_TEST_SUITE_P(Keys, CharsInPlaceTest, ::testing::ValuesIn(kCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Anything else written ends the run: the next key in place starts a run
// of its own, whose first keys all go out.
TEST(CharsInPlaceRunTest, OtherOutputStartsANewRun) {
  const std::string run = repeated("0 ", 100);
  const std::string kept = run.substr(0, Console::kCharsInPlaceSent) + run.back();
  HoldingConsole console(80, 25);
  MemoryConsole expected;
  for (const char* text : {"\n Are you sure ? (Y/N) ", "\n Now scaning ! "}) {
    console.print("%s", text);
    for (char key : run) show_in_place(console, key);
    expected.print("%s", text);
    for (char key : kept) show_in_place(expected, key);
  }
  EXPECT_EQ(console.output(), expected.output());
}

}  // namespace
}  // namespace sarvelt
