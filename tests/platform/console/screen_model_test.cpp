// SPDX-License-Identifier: GPL-3.0-or-later
// The screen model against what a VT100 does with the same bytes: feed
// bytes, then look at the rows and the cursor.
#include "platform/console/screen_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace sarvelt {
namespace {

// One row of the cursor table: `bytes` go to a fresh 80 by 25 screen, and the other fields say
// where the cursor must then stand. Columns and rows count from 1, so "abc" ends at column 4 of
// row 1.
struct CursorCase {
  // Becomes the end of the test's name in gtest, so it has to be letters and digits only and
  // unique within its suite.
  const char* name;
  std::string bytes;
  uint16_t column;
  uint16_t row;
  bool wrap_pending;
};

// gtest finds this by argument-dependent lookup, so it must stay in the type's namespace. Printing
// the name keeps raw escape bytes out of the test output.
void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.name; }

class ScreenCursorTest : public ::testing::TestWithParam<CursorCase> {};

TEST_P(ScreenCursorTest, EndsWhereTheTerminalWould) {
  ScreenModel screen(80, 25);
  screen.feed(GetParam().bytes);
  EXPECT_EQ(screen.column(), GetParam().column);
  EXPECT_EQ(screen.row(), GetParam().row);
  // Column and row alone cannot tell 79 characters from 80: both end at column 80 of row 1, and
  // only the pending wrap differs.
  EXPECT_EQ(screen.wrap_pending(), GetParam().wrap_pending);
}

// One character short of a full row, and a full row. The 80th character fills the last column
// without moving the cursor on.
const std::string k79(79, 'a');
const std::string k80(80, 'a');

// Some results need tracing. After 75 characters the cursor is at column 76 and the next tab stop
// would be 81, so the tab ends at 80. From 10;10, two up and three down give row 11, four forward
// and one back give column 13. A CR inside a sequence acts at once and the sequence still
// completes, while CAN ends it, so the H after it is printed as text.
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
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(ScreenModelTest, DeferredWrapPutsTheCharacterOnTheNextRow) {
  ScreenModel screen(80, 25);
  screen.feed(std::string(80, 'x') + "y");
  EXPECT_EQ(screen.row_text(1), std::string(80, 'x'));
  EXPECT_EQ(screen.row_text(2), "y");
}

TEST(ScreenModelTest, LineFeedOnLastRowScrolls) {
  ScreenModel screen(10, 3);
  // The first two line feeds reach row 3 and the third scrolls, which drops "one" off the top.
  screen.feed("one\r\ntwo\r\nthree\r\nfour");
  EXPECT_EQ(screen.row_text(1), "two");
  EXPECT_EQ(screen.row_text(2), "three");
  EXPECT_EQ(screen.row_text(3), "four");
  EXPECT_EQ(screen.row(), 3);
  EXPECT_EQ(screen.column(), 5);
}

TEST(ScreenModelTest, WrapOnLastRowScrolls) {
  ScreenModel screen(4, 2);
  // "abcd" fills the last row and leaves a wrap pending. Only the "e" carries it out, and that
  // scrolls "abcd" up to row 1.
  screen.feed("\x1b[2;1Habcdef");
  EXPECT_EQ(screen.row_text(1), "abcd");
  EXPECT_EQ(screen.row_text(2), "ef");
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 3);
}

TEST(ScreenModelTest, OverwritesInPlaceAfterPlaceCursor) {
  ScreenModel screen(80, 25);
  // The five characters written from column 8 cover columns 8 to 12, so the old 0 in column 13
  // stays and the row reads 120.
  screen.feed("Found:      0\x1b[1;8H   12");
  EXPECT_EQ(screen.row_text(1), "Found:    120");
  // Two backspaces take the cursor from column 13 to 11 and erase nothing. The X then replaces the
  // 1.
  screen.feed("\b\bX");
  EXPECT_EQ(screen.row_text(1), "Found:    X20");
}

TEST(ScreenModelTest, Erases) {
  // The expected rows have no trailing blanks, since row_text leaves them out. Erasing includes
  // the cursor's own cell: at column 2, erasing to the end leaves "b" and erasing from the start
  // leaves "  bb".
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
    // "cccc" fills the last row but only leaves a wrap pending, so nothing has scrolled when the
    // cursor is placed in the middle.
    screen.feed("aaaa\r\nbbbb\r\ncccc\x1b[2;2H");
    screen.feed(c.sequence);
    // The + 1 skips the escape byte, so that a failure message shows "[2J" and does not act on the
    // terminal.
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
  // Without newline mode the same bytes end at column 4.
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
  // The escape gives row before column, while cell() takes column before row. The z in the corner
  // leaves a wrap pending and does not scroll away.
  huge.feed("\x1b[9999;9999Hz");
  EXPECT_EQ(huge.cell(ScreenModel::kMaxColumns, ScreenModel::kMaxRows), 'z');
}


// Fed in one piece, a run of characters is copied into its row at once and
// the console's cursor escape is carried out at once; fed one byte at a
// time, every byte takes the byte-wise way. Both must leave the same screen.
void expect_same_screen(const ScreenModel& whole, const ScreenModel& bytewise,
                        const std::string& what) {
  // A failed ASSERT returns from this helper only, so the calling test goes on to its next size or
  // round.
  ASSERT_EQ(whole.column(), bytewise.column()) << what;
  ASSERT_EQ(whole.row(), bytewise.row()) << what;
  ASSERT_EQ(whole.wrap_pending(), bytewise.wrap_pending()) << what;
  for (uint16_t r = 1; r <= whole.rows(); ++r) {
    ASSERT_EQ(whole.row_text(r), bytewise.row_text(r)) << what << " row " << r;
  }
}

void feed_bytewise(ScreenModel& screen, const std::string& bytes) {
  // Passing a length of 1 splits every escape sequence across calls, so the parser's state has to
  // last from one feed to the next.
  for (char c : bytes) screen.feed(&c, 1);
}

// No expected screen is listed, because the screen fed byte by byte is the reference.
struct PieceCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const PieceCase& c, std::ostream* out) { *out << c.name; }

class ScreenPieceTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(ScreenPieceTest, OnePieceLeavesTheScreenOfOneByteAtATime) {
  // The run lengths in the table are made for 10 by 4: 9 characters reach the last column, 10 fill
  // it and 23 take three rows. On 1 by 1, every printed character after the first has to wrap and
  // scroll.
  for (auto [columns, rows] : {std::pair<uint16_t, uint16_t>{80, 25}, {10, 4}, {1, 1}}) {
    ScreenModel whole(columns, rows);
    ScreenModel bytewise(columns, rows);
    whole.feed(GetParam().bytes);
    feed_bytewise(bytewise, GetParam().bytes);
    expect_same_screen(whole, bytewise, std::to_string(columns) + "x" + std::to_string(rows));
  }
}

// Some literals are split, as in "\x7f" "bc", because a hex escape would otherwise take the
// following b and c as more of its digits.
INSTANTIATE_TEST_SUITE_P(
    Runs, ScreenPieceTest,
    ::testing::Values(
        PieceCase{"FieldAtItsPlace", "\x1b[9;17H      1a8"},
        PieceCase{"CountdownThenBack", "  NO.1 :  x  \x1b[5;1H     5000 \x1b[5;1H"},
        PieceCase{"RunToTheLastColumn", std::string(9, 'a')},
        PieceCase{"RunThroughTheLastColumn", std::string(10, 'a')},
        PieceCase{"RunPastTheLastColumn", std::string(23, 'b')},
        PieceCase{"RunScrollsOnTheLastRow", "\x1b[4;3H" + std::string(30, 'c')},
        PieceCase{"RunAfterAPendingWrap", "\x1b[1;10Hxy"},
        PieceCase{"RunAroundControls", "ab\rcd\nef\bg\th\ai"},
        PieceCase{"RunWithUtf8AndDelete", "a\xc3\xa9\x7f" "bc\xe2\x82\xac" "d"},
        PieceCase{"EscapeAtColumnsEdge", "\x1b[0;0Hx\x1b[99;200Hy\x1b[4;10Hz"},
        PieceCase{"EscapeWithFiveDigits", "\x1b[12345;3Hx\x1b[2;00005Hy"},
        PieceCase{"EscapeWithAMissingNumber", "\x1b[;3Hx\x1b[3;Hy\x1b[Hz"},
        PieceCase{"EscapeCutShort", "ab\x1b[2;3"},
        PieceCase{"EscapeInsideASequence", "\x1b[3\x1b[2;2Hx\x1b[?2\x1b[3;4Hy"},
        PieceCase{"EscapeOtherFinalBytes", "\x1b[2;3fx\x1b[2;3Jy\x1b[2;3;4Hz"},
        PieceCase{"ControlInsideTheEscape", "abc\x1b[2\r;2Hx"},
        PieceCase{"EscapeNotACsi", "\x1b(Bab\x1b" "7cd"}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(ScreenPieces, RandomBytesInRandomPiecesLeaveTheScreenOfOneByteAtATime) {
  // Mostly what the console writes (digits, blanks, cursor escapes), with
  // the bytes that end a run or a sequence mixed in.
  const std::string alphabet = std::string("0123456789abcdef ;;[[HHH\x1b\x1b\x1b\r\n\b\t?J") +
                               "\xc3\xa9\x7f\x18";
  // With a fixed seed and plain remainders, which unlike the library's distributions give the same
  // values everywhere, a failing round can be repeated.
  std::mt19937 random(2008);
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    // From 0 to 299 bytes. At 0 nothing is fed and two fresh screens are compared.
    const size_t length = random() % 300;
    for (size_t i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
    // Small enough that short inputs often wrap and scroll.
    ScreenModel pieces(12, 5);
    ScreenModel bytewise(12, 5);
    for (size_t at = 0; at < bytes.size();) {
      // From 1 to 40 bytes, cut to what is left. The least is 1, so the loop always moves forward
      // and ends exactly at the last byte.
      const size_t piece = std::min<size_t>(1 + random() % 40, bytes.size() - at);
      pieces.feed(bytes.data() + at, piece);
      at += piece;
    }
    feed_bytewise(bytewise, bytes);
    expect_same_screen(pieces, bytewise, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace sarvelt
