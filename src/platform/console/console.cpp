// SPDX-License-Identifier: GPL-3.0-or-later
// The console's own part of every implementation: formatting, the CR LF
// translation, the cursor escapes, the screen model and the runs of
// characters in place; see console.h.
//
// Formatted output is built in a fixed buffer of kFormatBytes; a longer
// result is cut there (the program's texts are a screen line or two).
#include "platform/console/console.h"

#include <algorithm>
#include <cstring>

#include "platform/text/text_format.h"

namespace sarvelt {

namespace {

constexpr size_t kFormatBytes = 2048;
constexpr size_t kChunkBytes = 512;
// A cursor escape: ESC [ row ; column H with five places each at most.
constexpr size_t kCursorBytes = 16;
// A field and its cursor escape, written in one piece.
constexpr size_t kFieldBytes = 128;
// A series of fields, handed on in pieces of this size.
constexpr size_t kSeriesBytes = 4096;

}  // namespace

Console::Console(uint16_t columns, uint16_t rows, LineSource& lines)
    : screen_(columns, rows), lines_(lines) {}

void Console::clear_screen() {
  static constexpr char kClear[] = "\x1b[2J\x1b[H";
  write_raw(kClear, sizeof kClear - 1);
}

void Console::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

void Console::vprint(const char* format, va_list args) {
  char text[kFormatBytes];
  const int length = format_text(text, sizeof text, format, args);
  if (length <= 0) return;
  const size_t count = static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length)
                                                                  : sizeof text - 1;
  write_text(text, count);
}

void Console::place_cursor(uint16_t column, uint16_t row) {
  if (column < 1 || row < 1 || column > screen_.columns() || row > screen_.rows()) return;
  const WrittenChar written = written_char_;
  char sequence[kCursorBytes];
  const size_t count = format_cursor_position(sequence, row, column);
  write_raw(sequence, count);
  if (written.last && written.column == column && written.row == row) {
    // Back onto the character just written: the character and this escape
    // are the last bytes emitted.
    char_in_place_ = {true, column, row, 1 + count,
                      std::min(written.run_below, kCharsInPlaceSent) + 1};
  }
}

void Console::write_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  // Only a character that takes one column and does nothing else has a cell.
  const bool glyph = u >= 0x20 && u < 0x7F;
  // Over the character in place, the cursor still on it. Past a run's first
  // kCharsInPlaceSent, that one was itself written over the one before with
  // the cursor on this cell: without its bytes the terminal stands as it
  // stood before them, and this character leaves it as it would with them,
  // so a host that still holds them may drop them.
  const bool over = glyph && char_in_place_.last && !screen_.wrap_pending() &&
                    screen_.column() == char_in_place_.column &&
                    screen_.row() == char_in_place_.row;
  const uint32_t run_below = over ? char_in_place_.in_a_row : 0;
  if (over && run_below > kCharsInPlaceSent) {
    const size_t superseded = char_in_place_.bytes;
    end_char_in_place();
    screen_.feed(&c, 1);
    if (!replace_held(superseded, &c, 1)) emit(&c, 1);
  } else {
    write_raw(&c, 1);
  }
  if (!glyph) return;
  // At the last column the cursor stays on the character (the wrap is
  // deferred); anywhere else it stands right of it.
  const uint16_t column = screen_.wrap_pending() ? screen_.column() : screen_.column() - 1;
  written_char_ = {true, column, screen_.row(), run_below};
}

void Console::write_at(uint16_t column, uint16_t row, const char* text, size_t count) {
  char cursor[kCursorBytes];
  size_t cursor_count = 0;
  if (column >= 1 && row >= 1 && column <= screen_.columns() && row <= screen_.rows()) {
    cursor_count = format_cursor_position(cursor, row, column);
  }
  write_joined(cursor, cursor_count, text, count);
}

void Console::write_in_place(const char* text, size_t count) {
  char cursor[kCursorBytes];
  const size_t cursor_count = format_cursor_position(cursor, screen_.row(), screen_.column());
  write_joined(text, count, cursor, cursor_count);
}

void Console::write_in_place_series(const char* texts, size_t each, size_t n) {
  end_char_in_place();
  char cursor[kCursorBytes];
  const size_t cursor_count = format_cursor_position(cursor, screen_.row(), screen_.column());
  // Each text covers the same cells of one row and the cursor comes back
  // after it, so the screen ends as the last text leaves it: only that one
  // goes through the model. A text that would wrap to the next row (and
  // perhaps scroll) moves the screen each time: those go one by one.
  const bool one_row = !screen_.wrap_pending() && screen_.column() - 1u + each <= screen_.columns();
  if (n == 0 || !one_row || each + cursor_count > kFieldBytes) {
    for (size_t i = 0; i < n; ++i) write_in_place(texts + i * each, each);
    return;
  }
  char last[kFieldBytes];
  std::memcpy(last, texts + (n - 1) * each, each);
  std::memcpy(last + each, cursor, cursor_count);
  screen_.feed(last, each + cursor_count);
  char chunk[kSeriesBytes];
  size_t used = 0;
  for (size_t i = 0; i < n; ++i) {
    if (used + each + cursor_count > sizeof chunk) {
      emit(chunk, used);
      used = 0;
    }
    std::memcpy(chunk + used, texts + i * each, each);
    std::memcpy(chunk + used + each, cursor, cursor_count);
    used += each + cursor_count;
  }
  emit(chunk, used);
}

void Console::read_hex(uint32_t* place) {
  flush();
  read_hex_number(lines_, place);
}

void Console::write_text(const char* text, size_t count) {
  char chunk[kChunkBytes];
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    if (used + 2 > sizeof chunk) {
      write_raw(chunk, used);
      used = 0;
    }
    if (text[i] == '\n') chunk[used++] = '\r';
    chunk[used++] = text[i];
  }
  if (used > 0) write_raw(chunk, used);
}

void Console::write_joined(const char* first, size_t first_count, const char* second,
                           size_t second_count) {
  char joined[kFieldBytes];
  if (first_count + second_count > sizeof joined) {
    write_raw(first, first_count);
    write_raw(second, second_count);
    return;
  }
  std::memcpy(joined, first, first_count);
  std::memcpy(joined + first_count, second, second_count);
  write_raw(joined, first_count + second_count);
}

void Console::write_raw(const char* bytes, size_t count) {
  end_char_in_place();
  screen_.feed(bytes, count);
  emit(bytes, count);
}

bool Console::replace_held(size_t, const char*, size_t) { return false; }

void Console::end_char_in_place() {
  written_char_.last = false;
  char_in_place_.last = false;
}

}  // namespace sarvelt
