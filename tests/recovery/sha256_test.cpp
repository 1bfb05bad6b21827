// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 against the standard's test vectors and lengths at each edge of
// the padding, each fed whole and in pieces of every awkward size: the
// digest is the same however the bytes come.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "recovery/sha256.h"

namespace sarvelt {
namespace {

// Runs each message through Sha256 in several piece sizes and compares the hex digest with a fixed
// one. A HashCase carries the message and its digest into the parameterized test, which hands both
// to hash_in_pieces once per size. A separate test reuses one Sha256 object and checks that
// reset() clears what an earlier message left.
struct HashCase {
  const char* label;
  std::string bytes;
  const char* digest;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of a dump of
// the object's bytes.
void PrintTo(const HashCase& c, std::ostream* out) { *out << c.label; }

// The piece must not be 0, or the loop would never advance on a non-empty message. The last update
// gets what is left: 56 bytes in pieces of 55 go in as 55 and 1. An empty message makes no update
// call at all.
std::string hash_in_pieces(const std::string& bytes, size_t piece) {
  Sha256 hash;
  for (size_t at = 0; at < bytes.size(); at += piece)
    hash.update(bytes.data() + at, std::min(piece, bytes.size() - at));
  char hex[Sha256::kHexBytes];
  hash.finish_hex(hex);
  return hex;
}

class Hashing : public ::testing::TestWithParam<HashCase> {};

TEST_P(Hashing, GivesTheDigestWhateverThePieces) {
  const HashCase& c = GetParam();
  // The sizes lie on both sides of the 64-byte block, and 4096 spans many blocks. The message's
  // size plus 1 feeds it whole, and stays above 0 for the empty one.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{55}, size_t{63}, size_t{64}, size_t{65},
                       size_t{4096}, c.bytes.size() + 1})
    EXPECT_EQ(hash_in_pieces(c.bytes, piece), c.digest) << "pieces of " << piece;
}

// The labels become test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Hashing,
    ::testing::Values(
        HashCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        HashCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        HashCase{"FiftySixBytes", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                 "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        HashCase{"OneHundredTwelveBytes",
                 "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
                 "klmnopqrlmnopqrsmnopqrstnopqrstu",
                 "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        HashCase{"AMillionA", std::string(1000000, 'a'),
                 "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // The length's eight bytes fit after 55 bytes, not after 56.
        HashCase{"A55", std::string(55, 'a'),
                 "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        HashCase{"A56", std::string(56, 'a'),
                 "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        HashCase{"A63", std::string(63, 'a'),
                 "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        HashCase{"A64", std::string(64, 'a'),
                 "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        HashCase{"A65", std::string(65, 'a'),
                 "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        HashCase{"A119", std::string(119, 'a'),
                 "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        HashCase{"A120", std::string(120, 'a'),
                 "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(Sha256, StartsAgainAfterReset) {
  Sha256 hash;
  hash.update("abc", 3);
  char spent[Sha256::kHexBytes];
  hash.finish_hex(spent);
  hash.reset();
  hash.update("abc", 3);
  char again[Sha256::kHexBytes];
  hash.finish_hex(again);
  EXPECT_STREQ(spent, again);
  uint8_t digest[Sha256::kDigestBytes];
  // Nothing is fed after this reset, so the raw digest is the empty message's: its first and last
  // bytes match the "Empty" case, e3...55.
  hash.reset();
  hash.finish(digest);
  EXPECT_EQ(digest[0], 0xE3);
  EXPECT_EQ(digest[31], 0x55);
}

}  // namespace
}  // namespace sarvelt
