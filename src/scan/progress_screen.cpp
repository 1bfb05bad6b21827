// The progress screen: labels once, values in place at most once a second.
#include "scan/progress_screen.h"

#include <cstring>

#include "core/names.h"
#include "platform/text_format.h"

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

void draw_progress_labels(Program& program) {
  Console& console = program.platform.console;
  ProgressScreen& screen = program.progress;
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

void refresh_progress(Program& program) {
  ProgressScreen& screen = program.progress;
  if (program.scan.elapsed_seconds.load() == screen.seconds_at_last_refresh) return;

  build_percentage_text(program);

  Console& console = program.platform.console;
  const uint32_t current = program.range.start_sector + program.scan.scan_offset;
  show_number(console, screen.current, current, kHex);
  show_text(console, screen.completed, screen.percentage_text);
  show_text(console, screen.time_used, screen.time_text);
  show_number(console, screen.find_files, program.scan.counters.found, kDecimal);
  show_number(console, screen.some_error, program.scan.counters.failed, kDecimal);
  show_number(console, screen.file_sector, program.extent.sector_count, kHex);

  screen.seconds_at_last_refresh = program.scan.elapsed_seconds.load();
}

void show_search_position(Program& program, uint32_t relative_sector) {
  show_number(program.platform.console, program.progress.file_sector, relative_sector, kHex);
  refresh_progress(program);
}

void build_time_text(Program& program) {
  // One whole reading of the counter gives hours, minutes and seconds alike.
  uint32_t elapsed = program.scan.elapsed_seconds.load();
  // Past 99:59:59 the two hour places cannot tell the time any more: the
  // text stays at its largest value rather than start again from 00.
  if (elapsed > kLargestShownSeconds) elapsed = kLargestShownSeconds;
  const uint32_t seconds = elapsed % 60;
  const uint32_t minutes = (elapsed / 60) % 60;
  const uint32_t hours = elapsed / 3600;
  char* text = program.progress.time_text;
  text[0] = digit(hours / 10);
  text[1] = digit(hours);
  text[3] = digit(minutes / 10);
  text[4] = digit(minutes);
  text[6] = digit(seconds / 10);
  text[7] = digit(seconds);
}

void build_percentage_text(Program& program) {
  build_time_text(program);

  // Hundredths of a percent. The divisor drops its remainder, so d runs a
  // little ahead of the exact fraction and can pass 10000 near the end of a
  // range; it stays below 20000.
  const uint32_t offset = program.scan.scan_offset;
  const uint32_t count = program.range.sector_count;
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

  char* text = program.progress.percentage_text;
  text[5] = digit(d);
  text[4] = digit(d / 10);
  text[2] = digit(d / 100);
  text[1] = d < 1000 ? ' ' : digit(d / 1000);
  text[0] = d >= 10000 ? '1' : ' ';
}

}  // namespace sarvelt
