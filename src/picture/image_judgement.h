// SPDX-License-Identifier: GPL-3.0-or-later
// What an image the scan found is, told honestly: from its header bytes
// (read by the header reader) and from what the scan and the putting back
// together of photos in pieces found of it, given as a value.
//
//   no picture   no frame header a JPEG decoder takes: FF D8 inside other
//                data, a header broken or cut before its first scan
//   cut          no end marker within the search limit or before the
//                range's end: the copy holds the image's first bytes only
//   ends         its end marker was found (not decoded: the scan only
//                searched for it)
// and where photos in pieces were followed (--reassemble), for the photos
// its decoder takes:
//   whole        decoded to its end marker in one piece
//   joined       in pieces, put back together (its twin in JPEGJOIN)
//   lost         in pieces, not put back together
//   not followed a photo of a kind the decoder does not take (progressive,
//                arithmetic coding, ...: the reason tells), or one left
//                when the most photos were followed at once
//
// A photo is whole only when it was followed to its end marker and the
// copy holds that end; a copy the scan cut is cut, whatever the photo's
// data did past it. The judgement lives with the header reader because it
// is the header's reading; everything else it needs is handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "picture/jpeg_header.h"

namespace sarvelt::picture {

enum class Judgement : uint8_t {
  kNoPicture,
  kCut,
  kEnds,
  kWhole,
  kJoined,
  kLost,
  kNotFollowed,
};

// What following a photo's data through the disk came to.
enum class Following : uint8_t {
  kNotRun,      // photos in pieces were not followed in this run
  kWhole,       // decoded to its end marker in one piece
  kJoined,      // decoded to its end marker from two pieces or more, written
  kNotWritten,  // put back together, but its file could not be written
  kLost,        // in pieces and not put back together
  kNotTaken,    // its header is not one the decoder takes
  kNotTried,    // left: the most photos were followed at once already
};

struct ImageFacts {
  // The image's first bytes: its copy's, up to a header's worth (the whole
  // copy when it is shorter).
  std::span<const uint8_t> header;
  // The bytes the whole copy holds.
  uint64_t image_bytes = 0;
  // The scan found its end marker (the found log), or not (the failed log:
  // cut at the search limit or at the range's end).
  bool end_marker = false;
  Following following = Following::kNotRun;
};

struct Verdict {
  Judgement judgement = Judgement::kNoPicture;
  // What the header reader said (kNone for a photo it takes).
  HeaderFault fault = HeaderFault::kNone;
  // For kNotFollowed: why, in words ("progressive", "arithmetic coding",
  // ...); for kNoPicture: what is wrong ("no start of image", ...); else "".
  const char* reason = "";
};

Verdict judge_image(const ImageFacts& facts);

// Whether the image is a picture at all: everything but kNoPicture.
constexpr bool is_picture(Judgement judgement) { return judgement != Judgement::kNoPicture; }
// A word for each, for machines: "no-picture", "cut", "ends", "whole",
// "joined", "lost", "not-followed".
const char* judgement_kind(Judgement judgement);
// The words for people: "no picture", "cut", "ends", "whole",
// "in pieces, put back together", "in pieces, not put back together",
// "not followed".
const char* judgement_words(Judgement judgement);

}  // namespace sarvelt::picture
