// The screen model against what a VT100 does with the same bytes: feed
// bytes, then look at the rows and the cursor.
#include "platform/screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace sarvelt {
namespace {

// Feeds byte strings to a fresh ScreenModel and checks where the cursor ends, what text the rows
// hold and how the window size is bounded. Cases that need just the cursor are rows of a table run
// by one parameterized test, while scrolling, overwriting and erasing have tests that read the
// rows back. Columns and rows count from 1, and the model keeps its state between feeds, so a
// later feed goes on from where the last one left the cursor.
struct CursorCase {
  const char* name;
  std::string bytes;
  uint16_t column;
  uint16_t row;
  // Needed beside the column, since 79 and 80 characters both leave column 80 and differ just in
  // this flag.
  bool wrap_pending;
};

class ScreenCursorTest : public ::testing::TestWithParam<CursorCase> {};

TEST_P(ScreenCursorTest, EndsWhereTheTerminalWould) {
  ScreenModel screen(80, 25);
  screen.feed(GetParam().bytes);
  EXPECT_EQ(screen.column(), GetParam().column);
  EXPECT_EQ(screen.row(), GetParam().row);
  EXPECT_EQ(screen.wrap_pending(), GetParam().wrap_pending);
}

const std::string k79(79, 'a');
const std::string k80(80, 'a');

// Tab stops lie at 9, 17 and so on, so a tab from column 76 would reach 81 and is held at 80. The
// relative moves add up from 10;10: row 10 - 2 + 3 = 11, column 10 + 4 - 1 = 13. After CAN the H
// is plain text and takes column 1. The two UTF-8 characters are five bytes but two columns.
INSTANTIATE_TEST_SUITE_P(
    Controls, ScreenCursorTest,
    ::testing::Values(
        CursorCase{"PrintableMovesOn", "abc", 4, 1, false},
        CursorCase{"SeventyNineLeaveColumnEighty", k79, 80, 1, false},
        CursorCase{"EightyHoldTheWrap", k80, 80, 1, true},
        CursorCase{"WrapHappensOnTheNextCharacter", k80 + "b", 2, 2, false},
        CursorCase{"CrCancelsTheWrap", k80 + "\r", 1, 1, false},
        CursorCase{"CrLfAfterFullRowIsOneRowDown", k80 + "\r\n", 1, 2, false},
        CursorCase{"LfKeepsTheColumn", "abc\n", 4, 2, false},
        CursorCase{"BsAtColumnOneStays", "\b", 1, 1, false},
        CursorCase{"BsGoesBackOne", "abc\b", 3, 1, false},
        CursorCase{"BsFromPendingWrap", k80 + "\b", 79, 1, false},
        CursorCase{"TabToNextStop", "\t", 9, 1, false},
        CursorCase{"TabFromAStop", "12345678\t", 17, 1, false},
        CursorCase{"TabStopsAtLastColumn", k79.substr(0, 75) + "\t", 80, 1, false},
        CursorCase{"BelDoesNotMove", "ab\a", 3, 1, false},
        CursorCase{"BelKeepsThePendingWrap", k80 + "\a", 80, 1, true},
        CursorCase{"PlaceCursor", "\x1b[12;34H", 34, 12, false},
        CursorCase{"PlaceCursorWithF", "\x1b[3;5f", 5, 3, false},
        CursorCase{"PlaceCursorDefaultsToHome", "abc\x1b[H", 1, 1, false},
        CursorCase{"PlaceCursorZeroIsOne", "abc\x1b[0;0H", 1, 1, false},
        CursorCase{"PlaceCursorIsClampedToTheWindow", "\x1b[99;200H", 80, 25, false},
        CursorCase{"PlaceCursorCancelsTheWrap", k80 + "\x1b[1;80H", 80, 1, false},
        CursorCase{"CursorUpDownForwardBack", "\x1b[10;10H\x1b[2A\x1b[3B\x1b[4C\x1b[D", 13, 11, false},
        CursorCase{"CursorMovesStopAtTheEdges", "\x1b[5A\x1b[9D\x1b[99B\x1b[99C", 80, 25, false},
        CursorCase{"ClearScreenKeepsTheCursor", "abc\x1b[2J", 4, 1, false},
        CursorCase{"ControlInsideSequenceActs", "abc\x1b[\r2;2H", 2, 2, false},
        CursorCase{"CanCancelsSequence", "\x1b[3\x18H", 2, 1, false},
        CursorCase{"PrivateSequenceIgnored", "ab\x1b[?25l", 3, 1, false},
        CursorCase{"Utf8TakesOneColumn", "\xc3\xa9\xe2\x82\xac", 3, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenModelTest, DeferredWrapPutsTheCharacterOnTheNextRow) {
  ScreenModel screen(80, 25);
  screen.feed(std::string(80, 'x') + "y");
  EXPECT_EQ(screen.row_text(1), std::string(80, 'x'));
  EXPECT_EQ(screen.row_text(2), "y");
}

// The fourth line pushes "one" off the top, and the cursor stays on row 3 instead of counting on
// to 4.
TEST(ScreenModelTest, LineFeedOnLastRowScrolls) {
  ScreenModel screen(10, 3);
  screen.feed("one\r\ntwo\r\nthree\r\nfour");
  EXPECT_EQ(screen.row_text(1), "two");
  EXPECT_EQ(screen.row_text(2), "three");
  EXPECT_EQ(screen.row_text(3), "four");
  EXPECT_EQ(screen.row(), 3);
  EXPECT_EQ(screen.column(), 5);
}

TEST(ScreenModelTest, WrapOnLastRowScrolls) {
  ScreenModel screen(4, 2);
  // "abcd" fills row 2 and holds the wrap; "e" then scrolls the window before it is stored, so the
  // full row moves up to row 1.
  screen.feed("\x1b[2;1Habcdef");
  EXPECT_EQ(screen.row_text(1), "abcd");
  EXPECT_EQ(screen.row_text(2), "ef");
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 3);
}

TEST(ScreenModelTest, OverwritesInPlaceAfterPlaceCursor) {
  ScreenModel screen(80, 25);
  // The second text covers columns 8 to 12 and leaves the old 0 in column 13, which makes 120.
  screen.feed("Found:      0\x1b[1;8H   12");
  EXPECT_EQ(screen.row_text(1), "Found:    120");
  // The cursor is at 13, so two backspaces reach column 11, and X replaces the 1 without the
  // backspaces erasing anything.
  screen.feed("\b\bX");
  EXPECT_EQ(screen.row_text(1), "Found:    X20");
}

// The cursor's own cell is erased in both directions: from column 2 on, "bbbb" keeps "b", and up
// to column 2 it keeps "  bb". Row text drops trailing blanks but keeps leading ones.
TEST(ScreenModelTest, Erases) {
  struct Case {
    const char* sequence;
    const char* row1;
    const char* row2;
    const char* row3;
  } cases[] = {
      {"\x1b[2J", "", "", ""},
      {"\x1b[J", "aaaa", "b", ""},
      {"\x1b[1J", "", "  bb", "cccc"},
      {"\x1b[K", "aaaa", "b", "cccc"},
      {"\x1b[1K", "aaaa", "  bb", "cccc"},
      {"\x1b[2K", "aaaa", "", "cccc"},
  };
  for (const Case& c : cases) {
    ScreenModel screen(4, 3);
    screen.feed("aaaa\r\nbbbb\r\ncccc\x1b[2;2H");
    screen.feed(c.sequence);
    // The + 1 skips the escape byte, so that a failure message does not send a control sequence to
    // the terminal.
    EXPECT_EQ(screen.row_text(1), c.row1) << c.sequence + 1;
    EXPECT_EQ(screen.row_text(2), c.row2) << c.sequence + 1;
    EXPECT_EQ(screen.row_text(3), c.row3) << c.sequence + 1;
    EXPECT_EQ(screen.column(), 2);
    EXPECT_EQ(screen.row(), 2);
  }
}

TEST(ScreenModelTest, NewlineModeReturnsToColumnOne) {
  ScreenModel screen(80, 25);
  screen.set_newline_mode(true);
  // Without the mode the same bytes would end in column 4, as LfKeepsTheColumn expects.
  screen.feed("abc\n");
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 2);
}

TEST(ScreenModelTest, WindowSizeIsClamped) {
  ScreenModel tiny(0, 0);
  EXPECT_EQ(tiny.columns(), 1);
  EXPECT_EQ(tiny.rows(), 1);
  ScreenModel huge(60000, 60000);
  EXPECT_EQ(huge.columns(), ScreenModel::kMaxColumns);
  EXPECT_EQ(huge.rows(), ScreenModel::kMaxRows);
  // The position is clamped to the last cell, and z stays there because filling the last column
  // does not scroll by itself.
  huge.feed("\x1b[9999;9999Hz");
  EXPECT_EQ(huge.cell(ScreenModel::kMaxColumns, ScreenModel::kMaxRows), 'z');
}

}  // namespace
}  // namespace sarvelt
