// SPDX-License-Identifier: GPL-3.0-or-later
// The "%8lx" conversion over the line buffer, from scripted lines.
#include "platform/text/number_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text/hex_input_cases.h"
#include "platform/console/input_stream.h"
#include "testing/string_byte_source.h"

namespace sarvelt {
namespace {

using testing::HexInputCase;
using testing::kHexInputCases;
using testing::kUntouched;

// Hands out the given pieces one per read, and counts the reads.
class PieceSource : public LineSource {
 public:
  explicit PieceSource(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  // Each call uses up a whole piece, even if capacity cuts it short. It returns 0 once the pieces
  // are used up, and that call is counted too.
  size_t read_line(char* out, size_t capacity) override {
    ++reads_;
    if (next_ == pieces_.size()) return 0;
    const std::string& piece = pieces_[next_++];
    const size_t count = std::min(capacity, piece.size());
    std::memcpy(out, piece.data(), count);
    return count;
  }
  int reads() const { return reads_; }

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
  int reads_ = 0;
};

class HexReadTest : public ::testing::TestWithParam<HexInputCase> {};

TEST_P(HexReadTest, ReadsAsTheCLibraryDoes) {
  StringByteSource bytes(GetParam().input);
  StreamInput stream(bytes);
  // Both reads share this buffer, so what the first leaves is where the second starts: 123456789
  // gives 0x12345678, then 9.
  LineBuffer lines(stream);
  uint32_t first = kUntouched;
  uint32_t second = kUntouched;
  // The result and the field must agree: a read that returns false leaves kUntouched in place.
  EXPECT_EQ(read_hex_number(lines, &first), GetParam().first != kUntouched);
  EXPECT_EQ(read_hex_number(lines, &second), GetParam().second != kUntouched);
  EXPECT_EQ(first, GetParam().first);
  EXPECT_EQ(second, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Cases, HexReadTest, ::testing::ValuesIn(kHexInputCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(HexReadEndTest, EndOfInputStoresNothing) {
  for (const char* input : {"", "   \n\n", "-", " \n+"}) {
    StringByteSource bytes(input);
    StreamInput stream(bytes);
    LineBuffer lines(stream);
    uint32_t value = kUntouched;
    EXPECT_FALSE(read_hex_number(lines, &value)) << '"' << input << '"';
    EXPECT_EQ(value, kUntouched);
    // A lone sign is consumed although it makes no number, so nothing is left before the end.
    EXPECT_EQ(lines.peek(), kEndOfInput);
  }
}

// The prefix alone already counts as a number, zero, unlike a bare sign.
TEST(HexReadEndTest, NumberCutByEndOfInputIsRead) {
  StringByteSource bytes("0x");
  StreamInput stream(bytes);
  LineBuffer lines(stream);
  uint32_t value = kUntouched;
  EXPECT_TRUE(read_hex_number(lines, &value));
  EXPECT_EQ(value, 0u);
}

TEST(HexReadStopTest, StoppingCharacterStaysForTheNextRead) {
  StringByteSource bytes("1fz\n");
  StreamInput stream(bytes);
  LineBuffer lines(stream);
  uint32_t value = 0;
  ASSERT_TRUE(read_hex_number(lines, &value));
  EXPECT_EQ(value, 0x1Fu);
  EXPECT_EQ(lines.peek(), 'z');
}

// On a terminal a read for a line nobody needs would wait for the user.
TEST(HexReadStopTest, EightCharactersAskForNoMoreInput) {
  // The sign counts towards the eight characters, so the first piece fills the field exactly and
  // the number ends without a look at the next character. The negative value wraps to 0xFEDCBA99.
  PieceSource source({"-1234567", "8\n"});
  LineBuffer lines(source);
  uint32_t value = 0;
  ASSERT_TRUE(read_hex_number(lines, &value));
  EXPECT_EQ(value, 0u - 0x1234567u);
  EXPECT_EQ(source.reads(), 1);
  ASSERT_TRUE(read_hex_number(lines, &value));
  EXPECT_EQ(value, 8u);
}

TEST(HexReadStopTest, NumberContinuesAcrossAPieceOfALongLine) {
  // The first piece has no newline and just two digits, so the read has to fetch the second piece
  // before it can end the number.
  PieceSource source({"12", "34\n"});
  LineBuffer lines(source);
  uint32_t value = 0;
  ASSERT_TRUE(read_hex_number(lines, &value));
  EXPECT_EQ(value, 0x1234u);
}

TEST(LineBufferTest, LongLineComesInPieces) {
  // The 300 leading blanks do not count towards the eight characters of the field; otherwise abc
  // would not be reached.
  const std::string line = std::string(300, ' ') + "abc\n";
  StringByteSource bytes(line);
  StreamInput stream(bytes);
  LineBuffer lines(stream);
  uint32_t value = 0;
  ASSERT_TRUE(read_hex_number(lines, &value));
  EXPECT_EQ(value, 0xABCu);
}

}  // namespace
}  // namespace sarvelt
