// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/image_judgement.h"

namespace sarvelt::picture {

namespace {

// Why a photo the header reader names is not followed; nullptr for a fault
// that leaves no picture at all.
const char* not_followed_reason(HeaderFault fault) {
  switch (fault) {
    case HeaderFault::kProgressive:
      return "progressive";
    case HeaderFault::kArithmetic:
      return "arithmetic coding";
    case HeaderFault::kLossless:
      return "lossless";
    case HeaderFault::kHierarchical:
      return "hierarchical";
    case HeaderFault::kPrecision:
      return "samples of other than 8 bits";
    case HeaderFault::kComponentCount:
      return "other than 1 or 3 components";
    case HeaderFault::kPartialScan:
      return "components in several scans";
    case HeaderFault::kMissingTable:
      return "a table the photo does not define";
    case HeaderFault::kNoHeight:
      return "its height after the scan";
    default:
      return nullptr;
  }
}

}  // namespace

Verdict judge_image(const ImageFacts& facts) {
  Verdict verdict;
  verdict.fault = read_jpeg_header(facts.header).fault;
  const char* not_taken = not_followed_reason(verdict.fault);
  switch (verdict.fault) {
    case HeaderFault::kNone:
      break;
    case HeaderFault::kNoStartOfImage:
      verdict.reason = "no start of image";
      return verdict;
    case HeaderFault::kMalformed:
      verdict.reason = "a broken segment";
      return verdict;
    case HeaderFault::kTruncated:
      // Cut before its first scan by the image's own end: no picture. Cut
      // by the bytes read only: a header longer than a header's worth,
      // which is a photo none of this looks into.
      if (facts.header.size() >= facts.image_bytes) {
        verdict.reason = "cut before its first scan";
        return verdict;
      }
      not_taken = "a header longer than read";
      break;
    default:
      break;
  }
  const Judgement scanned = facts.end_marker ? Judgement::kEnds : Judgement::kCut;
  if (facts.following == Following::kNotRun) {
    verdict.judgement = scanned;
    return verdict;
  }
  if (not_taken != nullptr) {
    verdict.judgement = Judgement::kNotFollowed;
    verdict.reason = not_taken;
    return verdict;
  }
  switch (facts.following) {
    case Following::kWhole:
      // Followed to an end the copy does not hold: the copy is cut.
      verdict.judgement = facts.end_marker ? Judgement::kWhole : Judgement::kCut;
      break;
    case Following::kJoined:
      verdict.judgement = Judgement::kJoined;
      break;
    case Following::kNotWritten:
    case Following::kLost:
      verdict.judgement = Judgement::kLost;
      break;
    case Following::kNotTaken:
      verdict.judgement = Judgement::kNotFollowed;
      verdict.reason = "its header not taken";
      break;
    case Following::kNotTried:
    case Following::kNotRun:
      verdict.judgement = Judgement::kNotFollowed;
      verdict.reason = "too many photos followed at once";
      break;
  }
  return verdict;
}

namespace {

// Each judgement's word for the report's attribute and its words for people,
// in the order of Judgement.
struct JudgementNames {
  Judgement judgement;
  const char* kind;
  const char* words;
};
constexpr JudgementNames kJudgementNames[] = {
    {Judgement::kNoPicture, "no-picture", "no picture"},
    {Judgement::kCut, "cut", "cut"},
    {Judgement::kEnds, "ends", "ends"},
    {Judgement::kWhole, "whole", "whole"},
    {Judgement::kJoined, "joined", "in pieces, put back together"},
    {Judgement::kLost, "lost", "in pieces, not put back together"},
    {Judgement::kNotFollowed, "not-followed", "not followed"},
};

const JudgementNames& names_of(Judgement judgement) {
  for (const JudgementNames& names : kJudgementNames)
    if (names.judgement == judgement) return names;
  return kJudgementNames[0];
}

}  // namespace

const char* judgement_kind(Judgement judgement) { return names_of(judgement).kind; }

const char* judgement_words(Judgement judgement) { return names_of(judgement).words; }

}  // namespace sarvelt::picture
