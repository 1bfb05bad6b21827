// SPDX-License-Identifier: GPL-3.0-or-later
// The console's own formatter gives exactly the bytes of the C library's.
#include "platform/text/text_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace sarvelt {
namespace {

// Compares format_text, format_number and format_cursor_position with expected bytes, mostly taken
// from vsnprintf at run time. Two variadic helpers, ours and library, take the same format and
// arguments, so a test states each case once and compares the two strings. Both write to 256
// bytes, and ours also checks the returned length against the text, which holds just for results
// that fit.
std::string ours(const char* format, ...) {
  char out[256];
  va_list args;
  va_start(args, format);
  const int length = format_text(out, sizeof out, format, args);
  va_end(args);
  EXPECT_EQ(static_cast<size_t>(length), std::string(out).size());
  return out;
}

std::string library(const char* format, ...) {
  char out[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, sizeof out, format, args);
  va_end(args);
  return out;
}

TEST(FormatText, UnsignedLongConversionsMatchTheLibrary) {
  for (unsigned long value : {0UL, 1UL, 0x18UL, 0x5000UL, 0x1a2b0UL, 999999999UL, 0xffffffffUL,
                              static_cast<unsigned long>(0x123456789ULL), ULONG_MAX}) {
    for (const char* format : {"%9lx", "%9lu", "%lx", " %9lu KB", "%9lu ", "   Sector   : 0x%lx\n",
                               "%8lx,%8lx,%4x\r\n"}) {
      // Formats with fewer than three conversions ignore the extra arguments. The last is cast
      // because %4x takes an unsigned int, not a long.
      EXPECT_EQ(ours(format, value, value, static_cast<unsigned>(value)),
                library(format, value, value, static_cast<unsigned>(value)))
          << format << " " << value;
    }
  }
}

TEST(FormatText, SignedConversionsMatchTheLibrary) {
  for (long value : {0L, 7L, -1L, 23L, 100L, -999L, LONG_MAX, LONG_MIN}) {
    EXPECT_EQ(ours("%9ld", value), library("%9ld", value)) << value;
    EXPECT_EQ(ours("\n  NO.%ld :  %s  ", value, "JPEGFIND\\0001A2B0.JPG"),
              library("\n  NO.%ld :  %s  ", value, "JPEGFIND\\0001A2B0.JPG"));
    // The remainder fits an int and keeps its sign; -999 is four characters and so overflows the
    // width of %3d.
    const int small = static_cast<int>(value % 1000);
    EXPECT_EQ(ours("%3d:", small), library("%3d:", small)) << small;
    EXPECT_EQ(ours("0x%x", static_cast<unsigned>(value)),
              library("0x%x", static_cast<unsigned>(value)));
  }
}

TEST(FormatText, TextPercentAndEveryOtherFormatAsTheLibraryDoesIt) {
  EXPECT_EQ(ours("%s%s%s", "a", "", "bc"), "abc");
  EXPECT_EQ(ours("100%% %c|%5s|", 'y', "ab"), library("100%% %c|%5s|", 'y', "ab"));
  // Formats the console does not do itself still come out right.
  EXPECT_EQ(ours("%08lx|%-5d|%.2s|%+d", 0x1fUL, 3, "abc", 4),
            library("%08lx|%-5d|%.2s|%+d", 0x1fUL, 3, "abc", 4));
  EXPECT_EQ(ours("%5.1f", 2.25), library("%5.1f", 2.25));
}

TEST(FormatText, ALongResultIsCutAndItsLengthStillCounted) {
  char out[8];
  auto run = [&](const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = format_text(out, sizeof out, format, args);
    va_end(args);
    return length;
  };
  // The full result is seven blanks and "18", nine characters. The buffer keeps seven and the
  // terminator, so both digits are lost, yet 9 is returned.
  EXPECT_EQ(run("%9lx", 0x18UL), 9);
  EXPECT_STREQ(out, "       ");
}

TEST(FormatCursorPosition, WritesTheEscapeSequence) {
  char out[16];
  for (auto [row, column, text] : {std::tuple{1u, 1u, "\x1b[1;1H"}, std::tuple{9u, 17u, "\x1b[9;17H"},
                                   std::tuple{25u, 80u, "\x1b[25;80H"},
                                   std::tuple{256u, 512u, "\x1b[256;512H"}}) {
    // The text is taken by the returned length, so the test does not rely on a terminator.
    EXPECT_EQ(std::string(out, format_cursor_position(out, row, column)), text);
  }
}


TEST(FormatNumber, FieldsAreTheBytesOfTheLibrarysFormat) {
  for (unsigned long value : {0UL, 7UL, 0x18UL, 999999999UL, 1000000000UL, 0xffffffffUL,
                              static_cast<unsigned long>(0x123456789aULL), ULONG_MAX}) {
    for (unsigned width : {0u, 1u, 9u, 20u}) {
      for (unsigned base : {10u, 16u}) {
        char format[16];
        // Builds the library's format from the case: width 9 and base 16 give "%9lx". Width 0
        // gives "%0lx", where the 0 is a flag and no padding results.
        std::snprintf(format, sizeof format, "%%%ul%c", width, base == 16 ? 'x' : 'u');
        char out[kNumberBytes];
        EXPECT_EQ(std::string(out, format_number(out, value, width, base)), library(format, value))
            << format << " " << value;
      }
    }
  }
  // A width beyond the buffer is cut to its size.
  char out[kNumberBytes];
  // The blanks are what gets cut, not the digit: 19 of them and the 5 make 20 bytes.
  EXPECT_EQ(std::string(out, format_number(out, 5, 99, 10)), std::string(19, ' ') + "5");
}

}  // namespace
}  // namespace sarvelt
