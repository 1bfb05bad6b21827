// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/extent_watch.h"

#include "core/records.h"
#include "scan/extent_finder.h"

namespace sarvelt {

void ExtentWatch::passed(uint64_t first, const uint8_t* bytes, uint32_t sectors) {
  if (!following_ || sectors == 0) return;
  const uint64_t end = first + sectors;
  if (end <= search_from_) return;
  if (first - cut_start_ >= kFarthestSectors) {
    // No limit the search takes would reach it.
    following_ = false;
    return;
  }
  const size_t count = static_cast<size_t>(sectors) * kSectorBytes;
  // The same end the search would find: the first FF D9, one that spans
  // two blocks included.
  uint64_t end_position = 0;
  if (ended_in_ff_ && searched_to_ == first && bytes[0] == 0xD9) {
    end_position = first * kSectorBytes + 1;
  } else {
    const long at = find_end_marker_pair(bytes, count);
    if (at >= 0) end_position = first * kSectorBytes + static_cast<uint64_t>(at) + 2;
  }
  if (end_position != 0) {
    const uint64_t length = end_position - cut_start_ * kSectorBytes;
    ++findings_.cut_ends_seen;
    if (length > findings_.longest_cut_bytes) findings_.longest_cut_bytes = length;
    following_ = false;
    return;
  }
  ended_in_ff_ = bytes[count - 1] == 0xFF;
  searched_to_ = end;
}

void ExtentWatch::logged(uint32_t start, uint32_t sectors, uint16_t tail, bool found,
                         uint32_t limit) {
  // Another image begins inside the last one found whole, or before the
  // end of the one cut: that one lies in pieces.
  if (found_open_ && start < found_end_) ++findings_.found_in_pieces;
  found_open_ = false;
  if (following_) ++findings_.cut_in_pieces;
  following_ = false;
  if (found) {
    found_open_ = true;
    found_end_ = uint64_t{start} + sectors + (tail != 0 ? 1 : 0);
    return;
  }
  ++findings_.cut;
  following_ = true;
  cut_start_ = start;
  search_from_ = uint64_t{start} + limit;
  searched_to_ = 0;
  ended_in_ff_ = false;
}

}  // namespace sarvelt
