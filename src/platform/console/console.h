// SPDX-License-Identifier: GPL-3.0-or-later
// The text console: formatted output at a cursor the program can place and
// ask about, single keys without echo, and typed hexadecimal numbers.
//
// Output goes through the screen model, so cursor_column()/cursor_row() are
// always known without asking the terminal. "\n" in a format is written as
// CR LF. Clear screen writes ESC [ 2 J ESC [ H; place cursor writes
// ESC [ row ; column H and ignores positions outside the window.
//
// A character written and the cursor placed back onto it (a key shown where
// the answer goes, for the next key to overwrite) is a character in place.
// The first kCharsInPlaceSent of a run of them on one cell reach the
// terminal as they come. After those, one that the host still holds when
// the next comes (no wait for input between them: keys that were there at
// once, from an input that sends them without end and answers nothing) is
// replaced by it, so the terminal gets the cell's latest character at the
// host's pace instead of every one on the way; the screen ends the same.
//
// Implementations: TerminalConsole (standard input and output of the
// process, terminal or piped mode) and MemoryConsole (tests).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/text/number_reader.h"
#include "platform/console/screen_model.h"

namespace sarvelt {

class Console {
 public:
  // read_key() at end of input: no character at all.
  static constexpr int kNoKey = -1;
  // read_key() for a key that sends an escape sequence (arrows, function
  // keys, Home, ...): one key, never Esc.
  static constexpr int kSequenceKey = 0x100;
  static constexpr int kEsc = 0x1B;
  // Characters in place on one cell, in a row, that always reach the terminal.
  static constexpr uint32_t kCharsInPlaceSent = 32;

  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void clear_screen();
  // printf-style output with the program's own formats.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vprint(const char* format, va_list args);
  // 1-based; a position outside the window is ignored.
  void place_cursor(uint16_t column, uint16_t row);
  uint16_t cursor_column() const { return screen_.column(); }
  uint16_t cursor_row() const { return screen_.row(); }
  void write_char(char c);
  // A field redrawn in place, in one write: text (no "\n" in it) at a
  // 1-based position, or right where the cursor stands when the position
  // lies outside the window, as place_cursor() then print() would do it.
  void write_at(uint16_t column, uint16_t row, const char* text, size_t count);
  // text (no "\n" in it) at the cursor, then the cursor back where it
  // stood, in one write.
  void write_in_place(const char* text, size_t count);
  // `n` texts of `each` printable characters, one after the other in
  // `texts`, each written in place: the bytes write_in_place() would write
  // for each of them in turn, handed on in a few large pieces.
  void write_in_place_series(const char* texts, size_t each, size_t n);

  // Waits for one key and returns it without echo: a character (0..255),
  // kSequenceKey, or kNoKey at end of input.
  virtual int read_key() = 0;
  // True when a key can be read at once; the key stays unread.
  virtual bool key_waiting() = 0;
  // "%8lx" from the line buffer (number_reader.h); stores nothing when no
  // number can be read.
  void read_hex(uint32_t* place);

  // Hands every byte written so far to the terminal.
  virtual void flush() {}

  const ScreenModel& screen() const { return screen_; }

 protected:
  Console(uint16_t columns, uint16_t rows, LineSource& lines);

  // Raw bytes on their way to the terminal; the model has already seen them.
  virtual void emit(const char* bytes, size_t count) = 0;
  // Puts `count` bytes in the place of the last `held` bytes emitted, when
  // the host still holds every one of those (none has reached the terminal):
  // the terminal is owed the new bytes since the old ones were emitted. False,
  // with nothing changed, when it cannot (the default: nothing is held).
  virtual bool replace_held(size_t held, const char* bytes, size_t count);
  // Writes bytes through the model and out, "\n" becoming CR LF.
  void write_text(const char* text, size_t count);
  // Writes bytes through the model and out unchanged (escape sequences).
  void write_raw(const char* bytes, size_t count);
  // Both pieces through write_raw, in one call when they fit a field's buffer.
  void write_joined(const char* first, size_t first_count, const char* second,
                    size_t second_count);

  ScreenModel screen_;
  LineBuffer lines_;

 private:
  // Every write but those of a character in place ends a run of them.
  void end_char_in_place();

  // The character write_char() wrote last, while it is the last write: its
  // cell, and the run of characters in place it went over (0: none).
  struct WrittenChar {
    bool last = false;
    uint16_t column = 0;
    uint16_t row = 0;
    uint32_t run_below = 0;
  } written_char_;
  // The character in place that the last write ended, while it is the last
  // write: its cell, its bytes, and how many stood on that cell in a row.
  struct CharInPlace {
    bool last = false;
    uint16_t column = 0;
    uint16_t row = 0;
    size_t bytes = 0;
    uint32_t in_a_row = 0;
  } char_in_place_;
};

}  // namespace sarvelt
