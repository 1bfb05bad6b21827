// SPDX-License-Identifier: GPL-3.0-or-later
// The judgement of an image on crafted headers: what the header alone
// decides (no picture), what the scan's end decides (ends, cut), and what
// following photos in pieces decides for the photos the decoder takes; no
// photo called whole that was not followed to an end its copy holds.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>

#include "picture/crafted_photo.h"
#include "picture/image_judgement.h"

namespace sarvelt::picture::testing {
namespace {

Bytes header_of(uint8_t frame_marker, uint8_t precision = 8) {
  CraftedFrame frame;
  frame.frame_marker = frame_marker;
  frame.precision = precision;
  Bytes photo = crafted_header(frame);
  photo.insert(photo.end(), {0x00, 0xFF, 0xD9});
  return photo;
}

const Bytes kBaseline = header_of(0xC0);
const Bytes kProgressive = header_of(0xC2);
const Bytes kArithmetic = header_of(0xC9);
const Bytes kTwelveBit = header_of(0xC1, 12);
// FF D8 inside other data: no segment follows.
const Bytes kInsideData = {0xFF, 0xD8, 0x00, 0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68, 0xAC};
const Bytes kNoStart = {0x12, 0x34, 0xFF, 0xD8, 0xFF, 0xE0};
// The baseline header cut inside its Huffman tables.
const Bytes kCutHeader(kBaseline.begin(), kBaseline.begin() + 100);

constexpr uint64_t kTenMiB = 10 << 20;

struct JudgementCase {
  const char* label;
  const Bytes* header;
  uint64_t image_bytes;  // 0: the header's own size
  bool end_marker;
  Following following;
  Judgement judgement;
  const char* reason;
};

void PrintTo(const JudgementCase& c, std::ostream* out) { *out << c.label; }

class Judging : public ::testing::TestWithParam<JudgementCase> {};

TEST_P(Judging, TellsWhatTheImageIs) {
  const JudgementCase& c = GetParam();
  ImageFacts facts;
  facts.header = *c.header;
  facts.image_bytes = c.image_bytes == 0 ? c.header->size() : c.image_bytes;
  facts.end_marker = c.end_marker;
  facts.following = c.following;
  const Verdict verdict = judge_image(facts);
  EXPECT_EQ(judgement_kind(verdict.judgement), std::string(judgement_kind(c.judgement)));
  EXPECT_STREQ(verdict.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Images, Judging,
    ::testing::Values(
        JudgementCase{"BaselineEnds", &kBaseline, kTenMiB, true, Following::kNotRun,
                      Judgement::kEnds, ""},
        JudgementCase{"BaselineCut", &kBaseline, kTenMiB, false, Following::kNotRun,
                      Judgement::kCut, ""},
        // Without following, the kind of photo does not matter: it ends.
        JudgementCase{"ProgressiveEndsWhenNotFollowed", &kProgressive, kTenMiB, true,
                      Following::kNotRun, Judgement::kEnds, ""},
        JudgementCase{"ProgressiveIsNotFollowed", &kProgressive, kTenMiB, true, Following::kLost,
                      Judgement::kNotFollowed, "progressive"},
        // What the following says cannot make whole a photo it cannot decode.
        JudgementCase{"ArithmeticIsNeverWhole", &kArithmetic, kTenMiB, true, Following::kWhole,
                      Judgement::kNotFollowed, "arithmetic coding"},
        JudgementCase{"TwelveBitIsNotFollowed", &kTwelveBit, kTenMiB, true,
                      Following::kNotTaken, Judgement::kNotFollowed,
                      "samples of other than 8 bits"},
        JudgementCase{"StartInsideOtherData", &kInsideData, kTenMiB, true, Following::kNotRun,
                      Judgement::kNoPicture, "a broken segment"},
        JudgementCase{"StartInsideOtherDataFollowed", &kInsideData, kTenMiB, false,
                      Following::kNotTaken, Judgement::kNoPicture, "a broken segment"},
        JudgementCase{"NoStartOfImage", &kNoStart, kTenMiB, true, Following::kNotRun,
                      Judgement::kNoPicture, "no start of image"},
        JudgementCase{"HeaderCutByTheImagesEnd", &kCutHeader, 0, true, Following::kNotRun,
                      Judgement::kNoPicture, "cut before its first scan"},
        JudgementCase{"HeaderLongerThanRead", &kCutHeader, kTenMiB, false, Following::kNotRun,
                      Judgement::kCut, ""},
        JudgementCase{"HeaderLongerThanReadFollowed", &kCutHeader, kTenMiB, true,
                      Following::kLost, Judgement::kNotFollowed, "a header longer than read"},
        JudgementCase{"FollowedWhole", &kBaseline, kTenMiB, true, Following::kWhole,
                      Judgement::kWhole, ""},
        JudgementCase{"FollowedWholeButTheCopyIsCut", &kBaseline, kTenMiB, false,
                      Following::kWhole, Judgement::kCut, ""},
        JudgementCase{"PutBackTogether", &kBaseline, kTenMiB, true, Following::kJoined,
                      Judgement::kJoined, ""},
        JudgementCase{"PutBackTogetherButNotWritten", &kBaseline, kTenMiB, true,
                      Following::kNotWritten, Judgement::kLost, ""},
        JudgementCase{"InPiecesNotPutBackTogether", &kBaseline, kTenMiB, false,
                      Following::kLost, Judgement::kLost, ""},
        JudgementCase{"LeftWhenTooManyWereFollowed", &kBaseline, kTenMiB, true,
                      Following::kNotTried, Judgement::kNotFollowed,
                      "too many photos followed at once"}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(Judgement, EveryKindHasWordsOfItsOwn) {
  const Judgement all[] = {Judgement::kNoPicture, Judgement::kCut,    Judgement::kEnds,
                           Judgement::kWhole,     Judgement::kJoined, Judgement::kLost,
                           Judgement::kNotFollowed};
  std::set<std::string> kinds;
  std::set<std::string> words;
  for (Judgement j : all) {
    kinds.insert(judgement_kind(j));
    words.insert(judgement_words(j));
    EXPECT_EQ(is_picture(j), j != Judgement::kNoPicture);
    // A kind is one word a machine reads: no blank, nothing to escape.
    EXPECT_EQ(std::strpbrk(judgement_kind(j), " &<>\"'"), nullptr) << judgement_kind(j);
  }
  EXPECT_EQ(kinds.size(), std::size(all));
  EXPECT_EQ(words.size(), std::size(all));
  EXPECT_STREQ(judgement_words(Judgement::kJoined), "in pieces, put back together");
  EXPECT_STREQ(judgement_words(Judgement::kLost), "in pieces, not put back together");
}

}  // namespace
}  // namespace sarvelt::picture::testing
