// SPDX-License-Identifier: GPL-3.0-or-later
// The console's own picture of the terminal: the cursor's column and row,
// the deferred wrap at the last column, scrolling, and the characters on the
// screen. It follows every byte written (control characters and the few
// escape sequences the console writes included), so the program never has
// to ask the terminal where its cursor is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sarvelt {

class ScreenModel {
 public:
  static constexpr uint16_t kMaxColumns = 512;
  static constexpr uint16_t kMaxRows = 256;

  // The window size, clamped to 1..kMaxColumns and 1..kMaxRows.
  ScreenModel(uint16_t columns = 80, uint16_t rows = 25);

  // Takes in bytes exactly as they reach the terminal: printable characters,
  // CR, LF, BS, TAB, BEL, and ESC [ ... sequences (H, f, J, K, A, B, C, D).
  void feed(const char* bytes, size_t count);
  void feed(const std::string& bytes) { feed(bytes.data(), bytes.size()); }

  // When on, LF also returns to column 1: the terminal's output turns LF
  // into CR LF (the tty's ONLCR). Off by default.
  void set_newline_mode(bool on) { newline_mode_ = on; }

  uint16_t columns() const { return columns_; }
  uint16_t rows() const { return rows_; }
  // 1-based; while a wrap is pending the column is the last one, as on a
  // VT100, and the next printable character goes to column 1 of the next row.
  uint16_t column() const { return column_; }
  uint16_t row() const { return row_; }
  bool wrap_pending() const { return wrap_pending_; }

  // The character at a 1-based position (blank where nothing was written).
  char cell(uint16_t column, uint16_t row) const;
  // One row's text with trailing blanks removed.
  std::string row_text(uint16_t row) const;

 private:
  // The length of an ESC [ row ; column H sequence at the start of bytes,
  // already carried out, or 0 (nothing done) for any other bytes.
  size_t place_cursor_sequence(const char* bytes, size_t count);
  void put_printable(char c);
  void line_feed();
  void scroll_up();
  void run_csi(char final_byte);
  void erase_all();

  uint16_t columns_;
  uint16_t rows_;
  uint16_t column_ = 1;  // 1..columns_
  uint16_t row_ = 1;     // 1..rows_
  bool wrap_pending_ = false;
  bool newline_mode_ = false;

  // Escape-sequence parser state.
  enum class Escape : uint8_t { kNone, kEsc, kCsi } escape_ = Escape::kNone;
  static constexpr int kMaxParams = 8;
  int params_[kMaxParams] = {};
  int param_count_ = 0;

  char cells_[kMaxRows][kMaxColumns];
};

}  // namespace sarvelt
