// SPDX-License-Identifier: GPL-3.0-or-later
// The console's picture of a VT100 screen; see screen_model.h.
//
// Choices where terminals differ (this follows xterm):
// - A pending wrap is cancelled by CR, LF, BS, the CSI cursor moves and the
//   erases; it survives BEL and a TAB at the last column.
// - BS and CSI D from a pending wrap count from the last column.
// - LF, VT and FF all move down one row (scrolling on the last row) and keep
//   the column.
// - Other control characters and unknown escape sequences do not move the
//   cursor. Control characters inside a CSI sequence are carried out as they
//   come; CAN and SUB cancel the sequence; ESC starts a new one.
// - Bytes 0x80..0xBF are UTF-8 continuation bytes and take no column; every
//   other byte from 0x20 up (0x7F excepted) takes one column.
#include "platform/console/screen_model.h"

#include <algorithm>
#include <cstring>

namespace sarvelt {

namespace {

constexpr char kBlank = ' ';

uint16_t clamp_size(uint16_t value, uint16_t most) {
  return std::clamp<uint16_t>(value, 1, most);
}

// A character that takes one column and does nothing else.
bool plain_character(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7F;
}

}  // namespace

ScreenModel::ScreenModel(uint16_t columns, uint16_t rows)
    : columns_(clamp_size(columns, kMaxColumns)), rows_(clamp_size(rows, kMaxRows)) {
  std::memset(cells_, kBlank, sizeof cells_);
}

void ScreenModel::feed(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // A run of plain characters that stops short of the last column lands
    // in the row in one copy: no wrap, no scroll, no sequence to follow.
    if (escape_ == Escape::kNone) {
      const size_t room = std::min<size_t>(count - i, static_cast<size_t>(columns_ - column_));
      size_t run = 0;
      while (run < room && plain_character(bytes[i + run])) ++run;
      if (run > 0) {
        std::memcpy(&cells_[row_ - 1][column_ - 1], bytes + i, run);
        column_ = static_cast<uint16_t>(column_ + run);
        i += run;
        if (i == count) break;
      }
    }
    const unsigned char c = static_cast<unsigned char>(bytes[i]);

    if (c == 0x1B) {  // ESC: a new sequence, whatever was going on
      // The console's own cursor escape, ESC [ row ; column H, whole in
      // these bytes: carried out at once, as the byte-wise parse would.
      const size_t length = place_cursor_sequence(bytes + i, count - i);
      if (length > 0) {
        i += length - 1;
        continue;
      }
      escape_ = Escape::kEsc;
      continue;
    }
    if (c == 0x18 || c == 0x1A) {  // CAN, SUB: cancel a sequence
      escape_ = Escape::kNone;
      continue;
    }
    if (c < 0x20) {  // control characters act even inside a sequence
      switch (c) {
        case '\r':
          column_ = 1;
          wrap_pending_ = false;
          break;
        case '\n':
        case '\v':
        case '\f':
          line_feed();
          if (newline_mode_) column_ = 1;
          break;
        case '\b':
          if (column_ > 1) --column_;
          wrap_pending_ = false;
          break;
        case '\t':
          if (column_ < columns_) {
            column_ = std::min<uint16_t>(static_cast<uint16_t>(((column_ - 1) / 8 + 1) * 8 + 1),
                                         columns_);
          }
          break;
        default:  // BEL and the rest: nothing moves
          break;
      }
      continue;
    }

    switch (escape_) {
      case Escape::kEsc:
        if (c == '[') {
          escape_ = Escape::kCsi;
          param_count_ = 0;
          std::fill(std::begin(params_), std::end(params_), 0);
        } else if (c < 0x30) {
          // intermediate byte of an ESC sequence (ESC ( B ...): keep going
        } else {
          escape_ = Escape::kNone;  // ESC x: nothing the model follows
        }
        continue;
      case Escape::kCsi:
        if (c >= '0' && c <= '9') {
          if (param_count_ == 0) param_count_ = 1;
          if (param_count_ <= kMaxParams) {
            int& p = params_[param_count_ - 1];
            p = std::min(p * 10 + (c - '0'), 9999);
          }
        } else if (c == ';') {
          if (param_count_ == 0) param_count_ = 1;
          ++param_count_;
        } else if (c >= 0x40 && c <= 0x7E) {
          escape_ = Escape::kNone;
          run_csi(static_cast<char>(c));
        } else if (c == 0x7F) {
          // DEL is ignored inside a sequence
        } else if (c >= 0x3C && c <= 0x3F) {
          // private marker (ESC [ ? 25 l): such sequences are not followed
          param_count_ = kMaxParams + 1;
        } else if (c >= 0x80) {
          escape_ = Escape::kNone;
        }
        // other intermediate bytes are taken in silently
        continue;
      case Escape::kNone:
        break;
    }

    if (c == 0x7F) continue;           // DEL shows nothing
    if (c >= 0x80 && c < 0xC0) continue;  // UTF-8 continuation byte
    put_printable(static_cast<char>(c));
  }
}

size_t ScreenModel::place_cursor_sequence(const char* bytes, size_t count) {
  // Up to four digits a number: the byte-wise parse caps a number there.
  constexpr size_t kMostDigits = 4;
  if (count < 6 || bytes[1] != '[') return 0;
  size_t at = 2;
  int numbers[2] = {0, 0};
  const char ends[2] = {';', 'H'};
  for (int k = 0; k < 2; ++k) {
    const size_t first = at;
    while (at < count && at - first < kMostDigits && bytes[at] >= '0' && bytes[at] <= '9') {
      numbers[k] = numbers[k] * 10 + (bytes[at] - '0');
      ++at;
    }
    if (at == first || at == count || bytes[at] != ends[k]) return 0;
    ++at;
  }
  escape_ = Escape::kNone;
  row_ = static_cast<uint16_t>(std::clamp(numbers[0], 1, static_cast<int>(rows_)));
  column_ = static_cast<uint16_t>(std::clamp(numbers[1], 1, static_cast<int>(columns_)));
  wrap_pending_ = false;
  return at;
}

char ScreenModel::cell(uint16_t column, uint16_t row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return kBlank;
  return cells_[row - 1][column - 1];
}

std::string ScreenModel::row_text(uint16_t row) const {
  if (row < 1 || row > rows_) return {};
  const char* line = cells_[row - 1];
  size_t length = columns_;
  while (length > 0 && line[length - 1] == kBlank) --length;
  return std::string(line, length);
}

void ScreenModel::put_printable(char c) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 1;
    line_feed();
  }
  cells_[row_ - 1][column_ - 1] = c;
  if (column_ == columns_) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

void ScreenModel::line_feed() {
  wrap_pending_ = false;
  if (row_ == rows_) {
    scroll_up();
  } else {
    ++row_;
  }
}

void ScreenModel::scroll_up() {
  for (uint16_t r = 1; r < rows_; ++r) {
    std::memcpy(cells_[r - 1], cells_[r], columns_);
  }
  std::memset(cells_[rows_ - 1], kBlank, columns_);
}

void ScreenModel::run_csi(char final_byte) {
  if (param_count_ > kMaxParams) return;  // private or overlong: not ours
  auto param = [this](int index, int if_absent) {
    if (index >= param_count_ || params_[index] == 0) return if_absent;
    return params_[index];
  };
  auto clamp_column = [this](int value) {
    return static_cast<uint16_t>(std::clamp(value, 1, static_cast<int>(columns_)));
  };
  auto clamp_row = [this](int value) {
    return static_cast<uint16_t>(std::clamp(value, 1, static_cast<int>(rows_)));
  };

  switch (final_byte) {
    case 'H':
    case 'f':
      row_ = clamp_row(param(0, 1));
      column_ = clamp_column(param(1, 1));
      wrap_pending_ = false;
      break;
    case 'A':
      row_ = clamp_row(row_ - param(0, 1));
      wrap_pending_ = false;
      break;
    case 'B':
      row_ = clamp_row(row_ + param(0, 1));
      wrap_pending_ = false;
      break;
    case 'C':
      column_ = clamp_column(column_ + param(0, 1));
      wrap_pending_ = false;
      break;
    case 'D':
      column_ = clamp_column(column_ - param(0, 1));
      wrap_pending_ = false;
      break;
    case 'J': {
      const int mode = param_count_ > 0 ? params_[0] : 0;
      if (mode == 2 || mode == 3) {
        erase_all();
      } else if (mode == 0) {
        std::memset(&cells_[row_ - 1][column_ - 1], kBlank, columns_ - column_ + 1);
        for (uint16_t r = row_ + 1; r <= rows_; ++r) std::memset(cells_[r - 1], kBlank, columns_);
      } else if (mode == 1) {
        for (uint16_t r = 1; r < row_; ++r) std::memset(cells_[r - 1], kBlank, columns_);
        std::memset(cells_[row_ - 1], kBlank, column_);
      }
      wrap_pending_ = false;
      break;
    }
    case 'K': {
      const int mode = param_count_ > 0 ? params_[0] : 0;
      char* line = cells_[row_ - 1];
      if (mode == 0) {
        std::memset(line + column_ - 1, kBlank, columns_ - column_ + 1);
      } else if (mode == 1) {
        std::memset(line, kBlank, column_);
      } else if (mode == 2) {
        std::memset(line, kBlank, columns_);
      }
      wrap_pending_ = false;
      break;
    }
    default:
      break;  // colours and the like do not move the cursor
  }
}

void ScreenModel::erase_all() {
  for (uint16_t r = 1; r <= rows_; ++r) std::memset(cells_[r - 1], kBlank, columns_);
}

}  // namespace sarvelt
