// SPDX-License-Identifier: GPL-3.0-or-later
// The console's own behaviour (formatting, cursor escapes, the screen model)
// and the scripted input of MemoryConsole, which follows piped standard
// input.
#include "testing/memory_console.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/program/program_end.h"
#include "support/signal_flags.h"

namespace sarvelt {
namespace {

// %9lx pads 0x100 to nine places, six blanks and then 100. The LF goes out as CR LF, so the blank
// after it lands in column 1 of row 2 and leaves the cursor at column 2.
TEST(ConsoleOutputTest, NewlineIsWrittenAsCrLf) {
  MemoryConsole console;
  console.print(" Start sector is : %9lx\n ", 0x100ul);
  EXPECT_EQ(console.output(), " Start sector is :       100\r\n ");
  EXPECT_EQ(console.cursor_column(), 2);
  EXPECT_EQ(console.cursor_row(), 2);
  EXPECT_EQ(console.screen().row_text(1), " Start sector is :       100");
}

// Four lines on three rows: the LF after "c" comes on row 3, so "a" scrolls off, "b" moves up to
// row 1 and the cursor stays on row 3 for "d".
TEST(ConsoleOutputTest, NewlineOnLastRowScrolls) {
  MemoryConsole console("", 80, 3);
  console.print("a\nb\nc\nd");
  EXPECT_EQ(console.cursor_row(), 3);
  EXPECT_EQ(console.screen().row_text(1), "b");
  EXPECT_EQ(console.screen().row_text(3), "d");
}

TEST(ConsoleOutputTest, ClearScreen) {
  MemoryConsole console;
  console.print("text\nmore");
  // Drops the recorded bytes but not the screen or the cursor, so the output below is that of
  // clear_screen alone while the model still has two rows of text to lose.
  console.clear_output();
  console.clear_screen();
  EXPECT_EQ(console.output(), "\x1b[2J\x1b[H");
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_EQ(console.cursor_row(), 1);
  EXPECT_EQ(console.screen().row_text(1), "");
  EXPECT_EQ(console.screen().row_text(2), "");
}

TEST(ConsoleOutputTest, PlaceCursorInsideTheWindow) {
  MemoryConsole console;
  // The far corner of the default 80 by 25 window. The arguments are column, then row, but the
  // escape carries the row first: 25;80.
  console.place_cursor(80, 25);
  EXPECT_EQ(console.output(), "\x1b[25;80H");
  EXPECT_EQ(console.cursor_column(), 80);
  EXPECT_EQ(console.cursor_row(), 25);
  console.clear_output();
  console.place_cursor(1, 1);
  EXPECT_EQ(console.output(), "\x1b[1;1H");
}

TEST(ConsoleOutputTest, PlaceCursorOutsideTheWindowIsIgnored) {
  // Positions count from 1, so 0 is outside; 81 and 26 are one past the edges, and 65535 is the
  // largest uint16_t. One bad coordinate is enough to refuse the whole place.
  const struct {
    uint16_t column;
    uint16_t row;
  } outside[] = {{0, 5}, {5, 0}, {81, 5}, {5, 26}, {0, 0}, {65535, 65535}};
  for (const auto& place : outside) {
    MemoryConsole console;
    // Leaves the cursor at column 3 of row 2, which none of the places would give even if they
    // were clamped to the window.
    console.print("ab\ncd");
    console.clear_output();
    console.place_cursor(place.column, place.row);
    EXPECT_EQ(console.output(), "") << place.column << "," << place.row;
    EXPECT_EQ(console.cursor_column(), 3);
    EXPECT_EQ(console.cursor_row(), 2);
  }
}

// The progress screen and the extraction go back to positions they were
// told; a full row leaves the cursor on the last column, which must stay
// a place the console accepts.
TEST(ConsoleOutputTest, ReportedPositionIsAcceptedAfterAFullRow) {
  MemoryConsole console;
  console.print("%s", std::string(80, '-').c_str());
  const uint16_t column = console.cursor_column();
  const uint16_t row = console.cursor_row();
  EXPECT_EQ(column, 80);
  EXPECT_EQ(row, 1);
  console.clear_output();
  console.place_cursor(column, row);
  EXPECT_EQ(console.output(), "\x1b[1;80H");
  // Placing the cursor, even where it already stands, ends the pending wrap. The '+' therefore
  // replaces the 80th dash; with the wrap still pending it would go to row 2.
  console.write_char('+');
  EXPECT_EQ(console.screen().row_text(1), std::string(79, '-') + "+");
  EXPECT_EQ(console.cursor_row(), 1);
}

TEST(ConsoleOutputTest, WriteCharThenStepBackOverwritesInPlace) {
  MemoryConsole console;
  console.print("Are you sure ? (Y/N) ");
  for (char key : {'q', 'y'}) {
    console.write_char(key);
    // The prompt fills 21 columns, so each key is written at 22, moves the cursor to 23 and is
    // stepped back over. Subtracting one holds because the key is not in the last column, where
    // the cursor would not have moved on.
    console.place_cursor(console.cursor_column() - 1, console.cursor_row());
  }
  EXPECT_EQ(console.screen().row_text(1), "Are you sure ? (Y/N) y");
  EXPECT_EQ(console.cursor_column(), 22);
}

// A field written in one piece gives the bytes and the screen of the cursor
// placed first and the text printed after it, or the other way round.
struct FieldCase {
  const char* name;
  uint16_t start_column;  // where the cursor stands before the field
  uint16_t start_row;
  uint16_t column;  // where write_at places the field
  uint16_t row;
  std::string text;
};

void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

// Each test drives two consoles from the same start, one with the single call and one with the
// separate calls it stands for, and demands identical results.
class ConsoleFieldTest : public ::testing::TestWithParam<FieldCase> {
 protected:
  // The bytes that place the cursor are dropped, so the outputs compared hold the field alone.
  static void start(MemoryConsole& console, const FieldCase& c) {
    console.place_cursor(c.start_column, c.start_row);
    console.clear_output();
  }
  static void expect_same(const MemoryConsole& ours, const MemoryConsole& two_writes) {
    EXPECT_EQ(ours.output(), two_writes.output());
    EXPECT_EQ(ours.cursor_column(), two_writes.cursor_column());
    EXPECT_EQ(ours.cursor_row(), two_writes.cursor_row());
    // Column 80 is reported both for a cursor placed there and for one with a full row behind it;
    // the pending wrap tells them apart, and decides where the next character goes.
    EXPECT_EQ(ours.screen().wrap_pending(), two_writes.screen().wrap_pending());
    for (uint16_t r = 1; r <= 25; ++r) EXPECT_EQ(ours.screen().row_text(r), two_writes.screen().row_text(r));
  }
};

TEST_P(ConsoleFieldTest, WriteAtIsPlaceCursorThenPrint) {
  const FieldCase& c = GetParam();
  MemoryConsole ours;
  start(ours, c);
  ours.write_at(c.column, c.row, c.text.data(), c.text.size());
  MemoryConsole two_writes;
  start(two_writes, c);
  // A place outside the window is ignored here, so the text is printed where the cursor stood. For
  // PlaceOutsideTheWindow that is column 5 of row 5, and write_at must do the same.
  two_writes.place_cursor(c.column, c.row);
  two_writes.print("%s", c.text.c_str());
  expect_same(ours, two_writes);
}

TEST_P(ConsoleFieldTest, WriteInPlaceIsPrintThenTheCursorBack) {
  const FieldCase& c = GetParam();
  MemoryConsole ours;
  start(ours, c);
  ours.write_in_place(c.text.data(), c.text.size());
  MemoryConsole two_writes;
  start(two_writes, c);
  const uint16_t column = two_writes.cursor_column();
  const uint16_t row = two_writes.cursor_row();
  two_writes.print("%s", c.text.c_str());
  // The cursor goes back to the same window position even if the text scrolled. In WrapsAndScrolls
  // "123" fills columns 78 to 80 of row 25, the rest goes to a new row after a scroll, and the
  // cursor returns to 78,25 on that new row.
  two_writes.place_cursor(column, row);
  expect_same(ours, two_writes);
}

// A series of fields of the same length, in place: the bytes and the screen
// of each written in place in turn, whether they fit the row or wrap, in
// more pieces than one.
TEST_P(ConsoleFieldTest, WriteInPlaceSeriesIsEachTextInPlaceInTurn) {
  const FieldCase& c = GetParam();
  constexpr size_t kTexts = 500;
  std::string texts;
  for (size_t i = 0; i < kTexts; ++i) {
    std::string text = c.text;
    for (char& ch : text) {
      // Gives neighbouring texts different digits but keeps the blanks and the length: text 7 of "
      // 5000 " is "     7777 ". A text skipped or written twice would then show in the bytes.
      if (ch != ' ') ch = static_cast<char>('0' + i % 10);
    }
    texts += text;
  }
  MemoryConsole ours;
  start(ours, c);
  // The texts lie end to end with no separator, text i starting at i times the length. For
  // EmptyText the length is 0, so the count alone tells how many rounds there are.
  ours.write_in_place_series(texts.data(), c.text.size(), kTexts);
  MemoryConsole one_by_one;
  start(one_by_one, c);
  for (size_t i = 0; i < kTexts; ++i)
    one_by_one.write_in_place(texts.data() + i * c.text.size(), c.text.size());
  expect_same(ours, one_by_one);
}

// Ten characters from column 71 end exactly in column 80 and leave the wrap pending; from column
// 72 the tenth wraps and scrolls row 25. The 300 characters span several rows, three full ones and
// 60 columns of a fourth when they start in column 1.
INSTANTIATE_TEST_SUITE_P(
    Fields, ConsoleFieldTest,
    ::testing::Values(FieldCase{"NineHexPlaces", 17, 10, 17, 9, "      1a8"},
                      FieldCase{"CountdownWithItsBlank", 40, 12, 40, 12, "     5000 "},
                      FieldCase{"RunsIntoTheLastColumn", 75, 25, 72, 25, "     5000 "},
                      FieldCase{"EndsInTheLastColumn", 71, 25, 71, 25, "     5000 "},
                      FieldCase{"WrapsAndScrolls", 78, 25, 78, 25, "123456789 "},
                      FieldCase{"PlaceOutsideTheWindow", 5, 5, 0, 3, "      abc"},
                      FieldCase{"PlaceBelowTheWindow", 5, 5, 3, 26, "      abc"},
                      FieldCase{"EmptyText", 9, 9, 20, 20, ""},
                      FieldCase{"LongerThanOneField", 1, 20, 1, 2, std::string(300, 'x')}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(ConsoleInputTest, ScriptedAnswersOfTheRangeDialogue) {
  MemoryConsole console("0\ny800\nyy");
  // Both start at 1, which neither answer gives, so a read that stored nothing would be noticed.
  uint32_t start = 1;
  uint32_t count = 1;
  console.read_hex(&start);
  EXPECT_EQ(console.read_key(), 'y');
  console.read_hex(&count);
  EXPECT_EQ(console.read_key(), 'y');
  EXPECT_EQ(console.read_key(), 'y');
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(count, 0x800u);
  EXPECT_FALSE(console.key_waiting());
  EXPECT_EQ(console.read_key(), Console::kNoKey);
}

TEST(ConsoleInputTest, LineReadTakesTheWholeLine) {
  MemoryConsole console("5 6\nq");
  uint32_t value = 0;
  console.read_hex(&value);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(console.read_key(), 'q');  // not the blank: the line went to the buffer
  // The 6 comes from the rest of the first line, kept for number reads; the script itself has
  // nothing left after the 'q'.
  console.read_hex(&value);
  EXPECT_EQ(value, 6u);
  EXPECT_EQ(console.output(), "");  // nothing is echoed
}

TEST(ConsoleInputTest, KeyWaitingLeavesTheKey) {
  MemoryConsole console("\x1b");
  EXPECT_TRUE(console.key_waiting());
  EXPECT_TRUE(console.key_waiting());
  EXPECT_EQ(console.key_tests(), 2);
  EXPECT_EQ(console.read_key(), Console::kEsc);
  EXPECT_FALSE(console.key_waiting());
  // Running out of input is not final: a key added afterwards is seen by the next test.
  console.add_input("k");
  EXPECT_TRUE(console.key_waiting());
  EXPECT_EQ(console.read_key(), 'k');
}

TEST(ConsoleInputTest, NumberAtEndOfInputStoresNothing) {
  // A line of blanks holds no number, so the read goes on to the end of the input and leaves the
  // caller's 7 alone.
  MemoryConsole console("  \n");
  uint32_t value = 7;
  console.read_hex(&value);
  EXPECT_EQ(value, 7u);
  console.add_input("9\n");
  console.read_hex(&value);
  EXPECT_EQ(value, 9u);
}

using ConsoleSignalTest = testing::WithSignalFlags;

TEST_F(ConsoleSignalTest, KeyTestEndsTheProgramOnAPendingSignal) {
  // A key is ready as well, so the test shows that the pending signal comes before reporting it.
  MemoryConsole console("x");
  raise(SIGTERM);
  // No exit status equals -1, so it remains if key_waiting returns without throwing. The expected
  // value is 128 plus the signal's number, 143 for SIGTERM as 15.
  int status = -1;
  try {
    console.key_waiting();
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  EXPECT_EQ(status, 128 + SIGTERM);
}

}  // namespace
}  // namespace sarvelt
