#include "scan/progress_screen.h"

#include <gtest/gtest.h>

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
  for (int i = 0; i < index; ++i) begin = banner.find('\n', begin) + 1;
  return banner.substr(begin, banner.find('\n', begin) - begin);
}

TEST(ProgressLabels, BannerThenSevenLabelsInRowsFourToTen) {
  TestProgram t;
  t.console.clear_screen();
  draw_progress_labels(t.program);

  EXPECT_EQ(t.console.screen().row_text(1), banner_line(0));
  EXPECT_EQ(t.console.screen().row_text(2), banner_line(1));
  EXPECT_EQ(t.console.screen().row_text(3), "");
  const char* labels[] = {"    Current   :", "    Completed :", "    Time used :",
                          "    Find files:", "    Some Error:", "    FileSector:",
                          "    SectorFail:"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(t.console.screen().row_text(4 + i), labels[i]) << i;
  // The cursor stays right behind the last label.
  EXPECT_EQ(t.console.cursor_row(), 10);
  EXPECT_EQ(t.console.cursor_column(), 17);

  struct Field {
    const char* name;
    CursorPosition position;
    uint16_t column;
    uint16_t row;
  };
  const ProgressScreen& p = t.program.progress;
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
    draw_progress_labels(program);
    program.range.start_sector = 0x1000;
    program.range.sector_count = 0x100;
    program.scan.scan_offset = 0x10;
    program.scan.counters.found = 3;
    program.scan.counters.failed = 12;
    program.extent.sector_count = 0x5000;
    program.scan.elapsed_seconds = 3725;
  }
  std::string row(uint16_t r) const { return console.screen().row_text(r); }
};

TEST(RefreshProgress, FirstRefreshDrawsEveryValueEndingInColumn25) {
  DrawnScreen t;
  t.program.scan.elapsed_seconds = 0;
  refresh_progress(t.program);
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
  EXPECT_EQ(t.console.cursor_column(), 26);
}

TEST(RefreshProgress, DrawsAtMostOncePerElapsedSecond) {
  DrawnScreen t;
  refresh_progress(t.program);
  EXPECT_EQ(t.row(6), "    Time used :  01:02:05");

  t.console.clear_output();
  t.program.scan.scan_offset = 0x20;
  t.program.scan.counters.found = 4;
  refresh_progress(t.program);
  EXPECT_EQ(t.console.output(), "");  // same second: not even the time
  EXPECT_EQ(t.row(7), "    Find files:         3");

  t.program.scan.elapsed_seconds = 3726;
  refresh_progress(t.program);
  EXPECT_EQ(t.row(4), "    Current   :      1020");
  EXPECT_EQ(t.row(6), "    Time used :  01:02:06");
  EXPECT_EQ(t.row(7), "    Find files:         4");
  EXPECT_EQ(t.program.progress.seconds_at_last_refresh, 3726u);
}

TEST(ShowSearchPosition, WritesFileSectorThenRefreshesWhenDue) {
  DrawnScreen t;
  refresh_progress(t.program);
  t.console.clear_output();

  show_search_position(t.program, 0x18);
  EXPECT_EQ(t.row(9), "    FileSector:        18");
  EXPECT_EQ(t.row(7), "    Find files:         3");
  // Only the field itself went out: no full redraw within the same second.
  t.program.scan.counters.found = 9;
  show_search_position(t.program, 0x20);
  EXPECT_EQ(t.row(9), "    FileSector:        20");
  EXPECT_EQ(t.row(7), "    Find files:         3");

  // A refresh that falls due writes the extent's count over the position.
  t.program.scan.elapsed_seconds = 3800;
  show_search_position(t.program, 0x28);
  EXPECT_EQ(t.row(9), "    FileSector:      5000");
  EXPECT_EQ(t.row(7), "    Find files:         9");
  EXPECT_EQ(t.row(10), "    SectorFail:");
}

TEST(PercentageText, HundredthsOfThePercentDone) {
  struct Case {
    uint32_t sector_count;
    uint32_t scan_offset;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "100.00%"},                          // nothing to scan: done at once
      {10000, 5, "  0.05%"},
      {10000, 523, "  5.23%"},
      {10000, 2345, " 23.45%"},
      {134217728, 67108864, " 50.00%"},           // product needs more than 32 bits
      {0xFFFFFFF0, 0x80000000, " 50.00%"},
      {0x1000, 0x800, " 51.20%"},                 // the divisor drops its remainder
      {0x1000, 0xFF8, "102.20%"},
      {0x96, 0x90, "144.00%"},
      {0x100, 0x100, "100.00%"},
      {0x100, 0x108, "100.00%"},
      {0xFFFFFFFE, 0xFFFFFFF8, "100.00%"},
      // Fewer than 100 sectors: the exact fraction, in the same seven places.
      {1, 0, "  0.00%"},
      {50, 8, " 16.00%"},
      {99, 96, " 96.96%"},
      {7, 0, "  0.00%"},
      {7, 8, "100.00%"},
  };
  for (const Case& c : cases) {
    TestProgram t;
    t.program.range.sector_count = c.sector_count;
    t.program.scan.scan_offset = c.scan_offset;
    build_percentage_text(t.program);
    EXPECT_STREQ(t.program.progress.percentage_text, c.text)
        << std::hex << c.sector_count << " at " << c.scan_offset;
  }
}

TEST(PercentageText, LeadingOneGoesAgainWhenTheValueDropsBelowAHundred) {
  TestProgram t;
  t.program.range.sector_count = 0x1000;
  t.program.scan.scan_offset = 0xFF8;
  build_percentage_text(t.program);
  t.program.scan.scan_offset = 0x800;
  build_percentage_text(t.program);
  EXPECT_STREQ(t.program.progress.percentage_text, " 51.20%");
}

TEST(TimeText, HoursMinutesSecondsOfOneReading) {
  struct Case {
    uint32_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "00:00:00"},
      {59, "00:00:59"},
      {60, "00:01:00"},
      {3599, "00:59:59"},
      {3725, "01:02:05"},
      {359999, "99:59:59"},
      // Past 99 hours the text keeps its eight places and stays at the
      // largest time it can show.
      {360000, "99:59:59"},
      {0xFFFFFFFF, "99:59:59"},
  };
  for (const Case& c : cases) {
    TestProgram t;
    t.program.scan.elapsed_seconds = c.seconds;
    build_time_text(t.program);
    EXPECT_STREQ(t.program.progress.time_text, c.text) << c.seconds;
    build_percentage_text(t.program);  // begins with the time text
    EXPECT_STREQ(t.program.progress.time_text, c.text) << c.seconds;
  }
}

}  // namespace
}  // namespace sarvelt
