// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/progress_screen.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/names.h"
#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::TestProgram;

// The banner's lines as they stand on the screen.
std::string banner_line(int index) {
  std::string banner(kBanner);
  size_t begin = 0;
  // Stepping past a newline lands on the next line's first character. If no newline is left, find
  // gives npos and adding 1 wraps to 0, so an index beyond the last newline starts over at the
  // first line instead of failing.
  for (int i = 0; i < index; ++i) begin = banner.find('\n', begin) + 1;
  // On a last line without a newline the length comes out too large, and substr cuts it at the end
  // of the string.
  return banner.substr(begin, banner.find('\n', begin) - begin);
}

TEST(ProgressLabels, BannerThenSevenLabelsInRowsFourToTen) {
  TestProgram t;
  t.console.clear_screen();
  ProgressDisplay(t.program).draw_labels();

  EXPECT_EQ(t.console.screen().row_text(1), banner_line(0));
  EXPECT_EQ(t.console.screen().row_text(2), banner_line(1));
  EXPECT_EQ(t.console.screen().row_text(3), "");
  const char* labels[] = {"    Current   :", "    Completed :", "    Time used :",
                          "    Find files:", "    Some Error:", "    FileSector:",
                          "    SectorFail:"};
  for (uint16_t i = 0; i < 7; ++i) EXPECT_EQ(t.console.screen().row_text(4 + i), labels[i]) << i;
  // The cursor stays right behind the last label.
  EXPECT_EQ(t.console.cursor_row(), 10);
  // The label has 15 characters and the cursor stands in column 17, so column 16 stays blank
  // between label and value; row_text drops trailing blanks and cannot show it.
  EXPECT_EQ(t.console.cursor_column(), 17);

  struct Field {
    const char* name;
    CursorPosition position;
    uint16_t column;
    uint16_t row;
  };
  // The display above was a temporary; the positions outlive it because they are kept in the
  // program.
  const ProgressScreen& p = t.program.progress;
  // The start columns differ because the values have different widths but share column 25 as their
  // end: nine places from 17, eight from 18 for the time, seven from 19 for the percentage.
  const Field fields[] = {
      {"Current", p.current, 17, 4},       {"Completed", p.completed, 19, 5},
      {"Time used", p.time_used, 18, 6},   {"Find files", p.find_files, 17, 7},
      {"Some Error", p.some_error, 17, 8}, {"FileSector", p.file_sector, 17, 9},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(f.position.column, f.column) << f.name;
    EXPECT_EQ(f.position.row, f.row) << f.name;
  }
}

// A progress screen drawn on a cleared console with some values to show.
struct DrawnScreen : TestProgram {
  DrawnScreen() {
    console.clear_screen();
    display.draw_labels();
    // Current is the sum of start and offset in hex: 0x1000 + 0x10 gives 1010. Completed comes
    // from 0x10 of 0x100 sectors: 256 / 100 is cut to 2, and 16 * 100 / 2 = 800 hundredths, shown
    // as 8.00% where the exact share would be 6.25%.
    program.range.start_sector = 0x1000;
    program.range.sector_count = 0x100;
    program.scan.scan_offset = 0x10;
    program.scan.counters.found = 3;
    // Twelve tells the number bases apart: the error count appears as 12 in decimal, while the
    // sector fields are in hex.
    program.scan.counters.failed = 12;
    program.extent.sector_count = 0x5000;
    program.scan.elapsed_seconds = 3725;
  }
  std::string row(uint16_t r) const { return console.screen().row_text(r); }
  // Built after the TestProgram base and before the constructor's body runs, so program already
  // exists here and the body can draw with it.
  ProgressDisplay display{program};
};

TEST(RefreshProgress, FirstRefreshDrawsEveryValueEndingInColumn25) {
  DrawnScreen t;
  // Second 0 must count as not yet drawn, or a scan would show empty fields until its first second
  // had passed.
  t.program.scan.elapsed_seconds = 0;
  t.display.refresh();
  EXPECT_EQ(t.row(4), "    Current   :      1010");
  EXPECT_EQ(t.row(5), "    Completed :     8.00%");
  EXPECT_EQ(t.row(6), "    Time used :  00:00:00");
  EXPECT_EQ(t.row(7), "    Find files:         3");
  EXPECT_EQ(t.row(8), "    Some Error:        12");
  EXPECT_EQ(t.row(9), "    FileSector:      5000");
  EXPECT_EQ(t.row(10), "    SectorFail:");
  EXPECT_EQ(t.program.progress.seconds_at_last_refresh, 0u);
  // The cursor is left behind the FileSector value.
  EXPECT_EQ(t.console.cursor_row(), 9);
  // FileSector is the last value written, and its final digit stands in column 25.
  EXPECT_EQ(t.console.cursor_column(), 26);
}

TEST(RefreshProgress, DrawsAtMostOncePerElapsedSecond) {
  DrawnScreen t;
  t.display.refresh();
  EXPECT_EQ(t.row(6), "    Time used :  01:02:05");

  // This empties only the captured output; the screen model keeps its rows, so the old values can
  // still be checked below.
  t.console.clear_output();
  t.program.scan.scan_offset = 0x20;
  t.program.scan.counters.found = 4;
  t.display.refresh();
  EXPECT_EQ(t.console.output(), "");  // same second: not even the time
  EXPECT_EQ(t.row(7), "    Find files:         3");

  // The offset and count changed during the silent second show up now: a skipped refresh delays
  // values but loses none.
  t.program.scan.elapsed_seconds = 3726;
  t.display.refresh();
  EXPECT_EQ(t.row(4), "    Current   :      1020");
  EXPECT_EQ(t.row(6), "    Time used :  01:02:06");
  EXPECT_EQ(t.row(7), "    Find files:         4");
  EXPECT_EQ(t.program.progress.seconds_at_last_refresh, 3726u);
}

TEST(ShowSearchPosition, WritesFileSectorThenRefreshesWhenDue) {
  DrawnScreen t;
  t.display.refresh();
  t.console.clear_output();

  // The elapsed time still equals that of the last refresh, so only the position is written. Its
  // padding has to blank out the longer 5000 left in the field.
  t.display.search_position(0x18);
  EXPECT_EQ(t.row(9), "    FileSector:        18");
  EXPECT_EQ(t.row(7), "    Find files:         3");
  // Only the field itself went out: no full redraw within the same second.
  t.program.scan.counters.found = 9;
  t.display.search_position(0x20);
  EXPECT_EQ(t.row(9), "    FileSector:        20");
  EXPECT_EQ(t.row(7), "    Find files:         3");

  // A refresh that falls due writes the extent's count over the position.
  t.program.scan.elapsed_seconds = 3800;
  t.display.search_position(0x28);
  EXPECT_EQ(t.row(9), "    FileSector:      5000");
  EXPECT_EQ(t.row(7), "    Find files:         9");
  EXPECT_EQ(t.row(10), "    SectorFail:");
}

TEST(RefreshNow, RedrawsWithinTheSameSecond) {
  DrawnScreen t;
  t.display.refresh();
  t.program.scan.counters.found = 4;
  t.display.refresh();
  EXPECT_EQ(t.row(7), "    Find files:         3");
  // Skips the comparison of seconds that held back the refresh just before it; the recorded second
  // remains 3725.
  t.display.refresh_now();
  EXPECT_EQ(t.row(7), "    Find files:         4");
  EXPECT_EQ(t.program.progress.seconds_at_last_refresh, 3725u);
}

struct PercentageCase {
  const char* label;
  // The count comes before the offset here, but build_percentage_text takes the offset first; both
  // are uint32_t, so a swap would compile silently.
  uint32_t sector_count;
  uint32_t scan_offset;
  const char* text;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// type; without it a failing case would be printed as raw bytes.
void PrintTo(const PercentageCase& c, std::ostream* out) { *out << c.label; }

class PercentageText : public ::testing::TestWithParam<PercentageCase> {};

TEST_P(PercentageText, HundredthsOfThePercentDone) {
  const PercentageCase& c = GetParam();
  // Seven places and the terminator: three for the whole percent, the point, two decimals and the
  // percent sign.
  char text[8] = "  0.00%";
  build_percentage_text(c.scan_offset, c.sector_count, text);
  EXPECT_STREQ(text, c.text);
}

// From 100 sectors up, the result in hundredths is offset * 100 / (count / 100), with both
// divisions cut. For 0x800 of 0x1000 that is 4096 / 100 = 40, then 204800 / 40 = 5120, or 51.20%.
// The cut divisor can push the value over 100% before the end, while an offset at or past the
// count gives exactly 100.00%. The labels become test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Ranges, PercentageText,
    ::testing::Values(
        // Nothing to scan: done at once.
        PercentageCase{"EmptyRange", 0, 0, "100.00%"},
        PercentageCase{"FiveHundredths", 10000, 5, "  0.05%"},
        PercentageCase{"OneDigitPercent", 10000, 523, "  5.23%"},
        PercentageCase{"TwoDigitPercent", 10000, 2345, " 23.45%"},
        // The product needs more than 32 bits.
        PercentageCase{"LargeProduct", 134217728, 67108864, " 50.00%"},
        PercentageCase{"LargestRange", 0xFFFFFFF0, 0x80000000, " 50.00%"},
        // The divisor drops its remainder.
        PercentageCase{"DivisorWithoutRemainder", 0x1000, 0x800, " 51.20%"},
        PercentageCase{"PastAHundred", 0x1000, 0xFF8, "102.20%"},
        PercentageCase{"FarPastAHundred", 0x96, 0x90, "144.00%"},
        PercentageCase{"AtTheEnd", 0x100, 0x100, "100.00%"},
        PercentageCase{"PastTheEnd", 0x100, 0x108, "100.00%"},
        PercentageCase{"PastTheEndOfTheLargest", 0xFFFFFFFE, 0xFFFFFFF8, "100.00%"},
        // Fewer than 100 sectors: the exact fraction, in the same seven places.
        PercentageCase{"OneSector", 1, 0, "  0.00%"},
        PercentageCase{"FiftySectors", 50, 8, " 16.00%"},
        PercentageCase{"NinetyNineSectors", 99, 96, " 96.96%"},
        PercentageCase{"SevenSectorsAtTheStart", 7, 0, "  0.00%"},
        PercentageCase{"SevenSectorsPastTheEnd", 7, 8, "100.00%"}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(PercentageTextInPlace, LeadingOneGoesAgainWhenTheValueDropsBelowAHundred) {
  char text[8] = "  0.00%";
  build_percentage_text(0xFF8, 0x1000, text);
  // The buffer still holds 102.20% from the first call, so the hundreds place must be overwritten
  // with a blank; otherwise the old 1 would remain and read as 151.20%.
  build_percentage_text(0x800, 0x1000, text);
  EXPECT_STREQ(text, " 51.20%");
}

struct TimeCase {
  const char* label;
  uint32_t seconds;
  const char* text;
};

void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.label; }

class TimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, HoursMinutesSecondsOfOneReading) {
  // Eight places and the terminator, so an hour count of three digits would not fit.
  char text[9] = "00:00:00";
  build_time_text(GetParam().seconds, text);
  EXPECT_STREQ(text, GetParam().text);
}

// The cases sit on both sides of each carry. 3725 is 3600 + 2 * 60 + 5, hence 01:02:05, and 359999
// is one second short of 100 hours.
INSTANTIATE_TEST_SUITE_P(
    Seconds, TimeText,
    ::testing::Values(TimeCase{"Zero", 0, "00:00:00"}, TimeCase{"OneMinuteLess", 59, "00:00:59"},
                      TimeCase{"OneMinute", 60, "00:01:00"},
                      TimeCase{"OneHourLess", 3599, "00:59:59"},
                      TimeCase{"HoursMinutesSeconds", 3725, "01:02:05"},
                      TimeCase{"LargestShown", 359999, "99:59:59"},
                      // Past 99 hours the text keeps its eight places and
                      // stays at the largest time it can show.
                      TimeCase{"HundredHours", 360000, "99:59:59"},
                      TimeCase{"LargestCount", 0xFFFFFFFF, "99:59:59"}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace sarvelt
