// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text/text_format.h"

#include <cstdio>
#include <cstring>

namespace sarvelt {

namespace {

// Appends to a fixed buffer, counting what does not fit.
class Output {
 public:
  Output(char* out, size_t capacity) : out_(out), capacity_(capacity) {}
  void put(char c) {
    // One byte is kept back for the NUL: with capacity 4 only places 0 to 2 take characters.
    // Written as a sum, the test is also false for capacity 0, where capacity_ - 1 would wrap.
    if (length_ + 1 < capacity_) out_[length_] = c;
    ++length_;
  }
  void put(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i) put(text[i]);
  }
  void pad(size_t count) {
    for (size_t i = 0; i < count; ++i) put(' ');
  }
  int finish() {
    // "abcdef" into 4 bytes leaves "abc" with the NUL at place 3 and returns 6, so the caller can
    // tell that the text was cut.
    if (capacity_ > 0) out_[length_ < capacity_ ? length_ : capacity_ - 1] = '\0';
    return static_cast<int>(length_);
  }

 private:
  char* out_;
  size_t capacity_;
  size_t length_ = 0;
};

// Digits of value in base 10 or 16 (lower case), most significant first.
size_t digits_of(unsigned long value, unsigned base, char* out) {
  // The longest result is a 64-bit value in base 10, 20 digits.
  char reversed[24];
  size_t count = 0;
  // The body runs once before the test, so that 0 gives the digit "0" and not an empty text.
  do {
    reversed[count++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  for (size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  return count;
}

// True when every conversion of format is one this formatter does.
bool simple(const char* format) {
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p >= '0' && *p <= '9') {
      // Only a 0 right after the % is a flag: "%08x" goes to vsnprintf, while the 0 in "%10d" is
      // part of the width.
      if (*p == '0' && (p[-1] == '%')) return false;  // zero padding
      ++p;
    }
    const bool is_long = *p == 'l';
    if (is_long) ++p;
    // The NUL needs its own test because strchr also finds the terminator of its list. Without it
    // a format ending in a lone % would pass, and format_text would step past its end.
    if (*p == '\0' || std::strchr(is_long ? "dux" : "scdux", *p) == nullptr) return false;
  }
  return true;
}

}  // namespace

int format_text(char* out, size_t capacity, const char* format, va_list args) {
  // The whole format is judged before an argument is taken, since args cannot be rewound once
  // va_arg has read from it.
  if (!simple(format)) return std::vsnprintf(out, capacity, format, args);
  Output text(out, capacity);
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      text.put(*p);
      continue;
    }
    ++p;
    if (*p == '%') {
      text.put('%');
      continue;
    }
    size_t width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + static_cast<size_t>(*p++ - '0');
    const bool is_long = *p == 'l';
    if (is_long) ++p;
    char digits[24];
    size_t count = 0;
    bool negative = false;
    switch (*p) {
      case 's': {
        const char* s = va_arg(args, const char*);
        const size_t length = std::strlen(s);
        if (length < width) text.pad(width - length);
        text.put(s, length);
        // This continues the loop over the format, passing by the number output below the switch.
        continue;
      }
      case 'c':
        if (width > 1) text.pad(width - 1);
        text.put(static_cast<char>(va_arg(args, int)));
        continue;
      case 'd': {
        const long value = is_long ? va_arg(args, long) : va_arg(args, int);
        negative = value < 0;
        // Negating in unsigned arithmetic gives the right magnitude for the lowest long too, which
        // has no positive counterpart.
        const unsigned long magnitude =
            negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        count = digits_of(magnitude, 10, digits);
        break;
      }
      default: {  // u, x
        const unsigned long value =
            is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned int);
        count = digits_of(value, *p == 'x' ? 16 : 10, digits);
        break;
      }
    }
    // The sign counts towards the width: -42 under "%5d" has length 3, so two blanks go before it.
    const size_t length = count + (negative ? 1 : 0);
    if (length < width) text.pad(width - length);
    if (negative) text.put('-');
    text.put(digits, count);
  }
  return text.finish();
}

size_t format_cursor_position(char* out, unsigned row, unsigned column) {
  size_t length = 0;
  out[length++] = '\x1b';
  out[length++] = '[';
  length += digits_of(row, 10, out + length);
  out[length++] = ';';
  length += digits_of(column, 10, out + length);
  out[length++] = 'H';
  return length;
}

size_t format_number(char* out, unsigned long value, unsigned width, unsigned base) {
  char digits[24];
  const size_t count = digits_of(value, base, digits);
  // The limit holds for the padding alone; digits are never cut. 255 in base 16 with width 4 gives
  // two blanks and "ff", length 4.
  const size_t places = width < kNumberBytes ? width : kNumberBytes;
  size_t length = 0;
  while (length + count < places) out[length++] = ' ';
  for (size_t i = 0; i < count; ++i) out[length++] = digits[i];
  return length;
}

}  // namespace sarvelt
