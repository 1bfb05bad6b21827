// SPDX-License-Identifier: GPL-3.0-or-later
// printf-style formatting of the console's texts without the C library's
// general machinery: the conversions the program's formats use (%s, %c, %d,
// %u, %x with an optional field width and an optional l) are done by hand,
// since the progress screen and the extraction format a field for every
// block; any other format goes to vsnprintf. The bytes are the same either
// way.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace sarvelt {

// Formats into out (capacity bytes, NUL-terminated, cut when too long).
// Returns the length of the whole result, as vsnprintf does.
int format_text(char* out, size_t capacity, const char* format, va_list args);

// "ESC [ row ; column H" into out (at least 16 bytes); returns its length.
size_t format_cursor_position(char* out, unsigned row, unsigned column);

// The most bytes format_number writes (without a NUL): a 64-bit value in
// base 10 or a field width of that many places.
constexpr size_t kNumberBytes = 20;

// value in base 10 or 16 (lower case), right-aligned with blanks to width
// places (at most kNumberBytes): the bytes of "%9lu" or "%9lx" for a width
// of 9. Writes no NUL; returns the length.
size_t format_number(char* out, unsigned long value, unsigned width, unsigned base);

}  // namespace sarvelt
