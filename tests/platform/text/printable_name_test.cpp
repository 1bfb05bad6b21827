// SPDX-License-Identifier: GPL-3.0-or-later
// Names escaped for the terminal: what each kind of byte becomes, and a
// name that fills its buffer stops before an escape or a character that
// does not fit whole.
#include "platform/text/printable_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace sarvelt {
namespace {

struct NameCase {
  const char* label;
  std::string name;
  std::string shown;
  Backslash backslash = Backslash::kDoubled;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class EscapeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(EscapeName, ShowsEveryControlCharacterEscaped) {
  const NameCase& c = GetParam();
  char out[256];
  const EscapedName result = escape_name(c.name, out, sizeof out, c.backslash);
  EXPECT_EQ(std::string(out), c.shown);
  EXPECT_EQ(result.length, c.shown.size());
  EXPECT_EQ(result.taken, c.name.size());
}

INSTANTIATE_TEST_SUITE_P(
    Names, EscapeName,
    ::testing::Values(
        NameCase{"PlainPath", "/data/card 1.img", "/data/card 1.img"},
        NameCase{"Empty", "", ""},
        // Valid UTF-8 stays byte for byte, bytes 80 to 9F inside it too
        // (the 82 of the euro sign, the 9A of S acute, the 9F of the emoji).
        NameCase{"Utf8", "caf\xc3\xa9 \xe2\x82\xac \xc5\x9a \xf0\x9f\x98\x80.img",
                 "caf\xc3\xa9 \xe2\x82\xac \xc5\x9a \xf0\x9f\x98\x80.img"},
        NameCase{"NoBreakSpaceIsNoControl", "a\xc2\xa0z", "a\xc2\xa0z"},
        // A Latin-1 name: bytes A0 to FF outside UTF-8 are no controls.
        NameCase{"Latin1", "caf\xe9.img", "caf\xe9.img"},
        NameCase{"LineEnds", "a\nb\rc\td", "a\\nb\\rc\\td"},
        NameCase{"OperatingSystemCommand", "x\x1b]0;owned\x07y", "x\\x1b]0;owned\\x07y"},
        NameCase{"ControlSequence", "\x1b[2J", "\\x1b[2J"},
        NameCase{"FirstAndLastC0", std::string("\0\x01\x1f", 3), "\\x00\\x01\\x1f"},
        NameCase{"Delete", "a\x7f", "a\\x7f"},
        NameCase{"LoneC1", "\x80z\x9b", "\\x80z\\x9b"},
        // U+0085 and U+009B written in UTF-8: C1 controls all the same.
        NameCase{"C1InUtf8", "\xc2\x85\xc2\x9b[2J", "\\xc2\\x85\\xc2\\x9b[2J"},
        NameCase{"OverlongC1", "\xc1\x9b\xe0\x82\x9b", "\xc1\\x9b\xe0\\x82\\x9b"},
        NameCase{"SurrogateIsNoCharacter", "\xed\xa0\x80", "\xed\xa0\\x80"},
        NameCase{"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
        NameCase{"CharacterCutShortByTheNameEnd", "a\xe2\x82", "a\xe2\\x82"},
        NameCase{"ControlWhereACharacterWasDue", "\xc3\x1b", "\xc3\\x1b"},
        NameCase{"BackslashDoubled", "a\\x1b\\", "a\\\\x1b\\\\"},
        NameCase{"BackslashAsTheSeparator", "\\\\.\\PhysicalDrive1\x1b",
                 "\\\\.\\PhysicalDrive1\\x1b", Backslash::kAsIs}),
    [](const auto& instance) { return std::string(instance.param.label); });

// A name into a buffer of `size` bytes.
struct FillCase {
  const char* label;
  std::string name;
  size_t size;
  std::string shown;
  size_t taken;
};

void PrintTo(const FillCase& c, std::ostream* out) { *out << c.label; }

class EscapeNameInto : public ::testing::TestWithParam<FillCase> {};

TEST_P(EscapeNameInto, StopsBeforeWhatDoesNotFitWhole) {
  const FillCase& c = GetParam();
  char out[64];
  std::memset(out, '#', sizeof out);
  const EscapedName result = escape_name(c.name, out, c.size, Backslash::kDoubled);
  EXPECT_EQ(std::string(out), c.shown);
  EXPECT_EQ(result.length, c.shown.size());
  EXPECT_EQ(result.taken, c.taken);
  // Nothing past the buffer was written.
  for (size_t i = c.size; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << i;
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, EscapeNameInto,
    ::testing::Values(
        FillCase{"PlainFillsItExactly", "abc", 4, "abc", 3},
        FillCase{"PlainCut", "abcd", 4, "abc", 3},
        FillCase{"OnlyTheTerminator", "abc", 1, "", 0},
        FillCase{"EscapeThatDoesNotFit", "ab\x1b", 6, "ab", 2},
        FillCase{"EscapeThatJustFits", "ab\x1b", 7, "ab\\x1b", 3},
        FillCase{"ShortEscape", "ab\n", 4, "ab", 2},
        FillCase{"DoubledBackslash", "ab\\", 4, "ab", 2},
        FillCase{"Utf8Character", "a\xe2\x82\xac", 4, "a", 1},
        FillCase{"C1InUtf8IsOnePiece", "a\xc2\x9b", 9, "a", 1},
        // The size the header promises: four bytes a byte, and the NUL.
        FillCase{"EveryByteAnEscape", "\x1b\x1b\x1b\x1b\x1b", 21,
                 "\\x1b\\x1b\\x1b\\x1b\\x1b", 5}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(EscapeNameInto, AnEmptyBufferIsLeftAlone) {
  char out = '#';
  const EscapedName result = escape_name("abc", &out, 0);
  EXPECT_EQ(result.taken, 0u);
  EXPECT_EQ(result.length, 0u);
  EXPECT_EQ(out, '#');
}

}  // namespace
}  // namespace sarvelt
