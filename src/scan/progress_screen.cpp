// SPDX-License-Identifier: GPL-3.0-or-later
// The progress screen: labels once, values in place at most once a second.
#include "scan/progress_screen.h"

#include <cstring>

#include "core/names.h"
#include "platform/text/text_format.h"

namespace sarvelt {

namespace {

// Remembers where the cursor stands right after a label: the value goes there.
CursorPosition cursor_of(const Console& console) {
  return CursorPosition{console.cursor_column(), console.cursor_row()};
}

char digit(uint32_t value) { return static_cast<char>('0' + value % 10); }

constexpr unsigned kDecimal = 10;
constexpr unsigned kHex = 16;
constexpr unsigned kNumberPlaces = 9;

// A value field: nine places, right-aligned, at its place, in one write.
void show_number(Console& console, const CursorPosition& field, uint32_t value, unsigned base) {
  char text[kNumberBytes];
  console.write_at(field.column, field.row, text, format_number(text, value, kNumberPlaces, base));
}

void show_text(Console& console, const CursorPosition& field, const char* text) {
  console.write_at(field.column, field.row, text, std::strlen(text));
}

// The longest time the two hour places can show.
constexpr uint32_t kLargestShownSeconds = 99 * 3600 + 59 * 60 + 59;

}  // namespace

void ProgressDisplay::draw_labels() {
  Console& console = program_.platform.console;
  ProgressScreen& screen = program_.progress;
  console.print("%s", kBanner);
  console.print("\n    Current   : ");
  screen.current = cursor_of(console);
  console.print("\n    Completed :   ");
  screen.completed = cursor_of(console);
  console.print("\n    Time used :  ");
  screen.time_used = cursor_of(console);
  console.print("\n    Find files: ");
  screen.find_files = cursor_of(console);
  console.print("\n    Some Error: ");
  screen.some_error = cursor_of(console);
  console.print("\n    FileSector: ");
  screen.file_sector = cursor_of(console);
  console.print("\n    SectorFail: ");
}

void ProgressDisplay::refresh() {
  // A tick source without a thread of its own ticks here.
  program_.platform.timer.poll();
  ProgressScreen& screen = program_.progress;
  // One reading of the counter for the test, the time shown and the record.
  const uint32_t elapsed = program_.scan.elapsed_seconds.load();
  if (elapsed == screen.seconds_at_last_refresh) return;

  const Program& program = program_;
  build_time_text(elapsed, screen.time_text);
  build_percentage_text(program.scan.scan_offset, program.range.sector_count,
                        screen.percentage_text);

  Console& console = program_.platform.console;
  const uint32_t current = program.range.start_sector + program.scan.scan_offset;
  show_number(console, screen.current, current, kHex);
  show_text(console, screen.completed, screen.percentage_text);
  show_text(console, screen.time_used, screen.time_text);
  show_number(console, screen.find_files, program.scan.counters.found, kDecimal);
  show_number(console, screen.some_error, program.scan.counters.failed, kDecimal);
  show_number(console, screen.file_sector, program.extent.sector_count, kHex);

  screen.seconds_at_last_refresh = elapsed;
}

void ProgressDisplay::refresh_now() {
  program_.progress.seconds_at_last_refresh = kNeverRefreshed;
  refresh();
}

void ProgressDisplay::search_position(uint32_t relative_sector) {
  show_number(program_.platform.console, program_.progress.file_sector, relative_sector, kHex);
  refresh();
}

void build_time_text(uint32_t elapsed_seconds, char (&text)[9]) {
  // One whole reading of the counter gives hours, minutes and seconds alike.
  uint32_t elapsed = elapsed_seconds;
  // Past 99:59:59 the two hour places cannot tell the time any more: the
  // text stays at its largest value rather than start again from 00.
  if (elapsed > kLargestShownSeconds) elapsed = kLargestShownSeconds;
  const uint32_t seconds = elapsed % 60;
  const uint32_t minutes = (elapsed / 60) % 60;
  const uint32_t hours = elapsed / 3600;
  text[0] = digit(hours / 10);
  text[1] = digit(hours);
  text[3] = digit(minutes / 10);
  text[4] = digit(minutes);
  text[6] = digit(seconds / 10);
  text[7] = digit(seconds);
}

void build_percentage_text(uint32_t scan_offset, uint32_t sector_count, char (&text)[8]) {
  // Hundredths of a percent. The divisor drops its remainder, so d runs a
  // little ahead of the exact fraction and can pass 10000 near the end of a
  // range; it stays below 20000.
  const uint32_t offset = scan_offset;
  const uint32_t count = sector_count;
  uint32_t d;
  if (offset >= count) {
    d = 10000;
  } else if (count / 100 == 0) {
    // Fewer than 100 sectors: no whole hundredth of the range to divide by,
    // so the exact fraction is shown (offset < count keeps it below 10000).
    d = static_cast<uint32_t>(static_cast<uint64_t>(offset) * 10000 / count);
  } else {
    d = static_cast<uint32_t>(static_cast<uint64_t>(offset) * 100 / (count / 100));
  }

  text[5] = digit(d);
  text[4] = digit(d / 10);
  text[2] = digit(d / 100);
  text[1] = d < 1000 ? ' ' : digit(d / 1000);
  text[0] = d >= 10000 ? '1' : ' ';
}

}  // namespace sarvelt
