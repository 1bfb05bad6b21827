// SPDX-License-Identifier: GPL-3.0-or-later
// The character classes of formatted input, shared by the console's number
// reader and the recovery log's record reader.
#pragma once

namespace sarvelt {

// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool is_scan_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of a hexadecimal digit in either case, or -1.
inline int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace sarvelt
