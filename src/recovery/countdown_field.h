// SPDX-License-Identifier: GPL-3.0-or-later
// The countdown a copy shows of the sectors still to copy: the field the
// copy redraws in place for every block of an image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text/text_format.h"

namespace sarvelt {

// The fields of one image's blocks in turn: the sectors still to copy in
// nine decimal places and a blank (a count of ten places makes a wider
// field), as "%9lu " prints them, counted down in the digits themselves
// rather than formatted for every block: a placed image shows hundreds of
// them at once. The copy from the disk and the placed image both use it.
class BlockCountdown {
 public:
  static constexpr size_t kMaxFieldBytes = 11;  // ten places and a blank

  explicit BlockCountdown(uint32_t sectors_left);
  // The field of the current count.
  const char* field() const { return places_[0] == ' ' ? places_ + 1 : places_; }
  size_t length() const { return places_[0] == ' ' ? kMaxFieldBytes - 1 : kMaxFieldBytes; }
  // The count of the next block: `step` fewer. The count is at least `step`
  // (a block follows) and `step` is below 10.
  void count_down(uint32_t step);

 private:
  // The count right-aligned in ten places, blanks before it, then a blank.
  // Invariant: places_[9] is a digit; every place before the first digit is
  // a blank and the first digit is not 0 unless it is places_[9].
  char places_[kMaxFieldBytes];
};

}  // namespace sarvelt
