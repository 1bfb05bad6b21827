// SPDX-License-Identifier: GPL-3.0-or-later
// What the scan sees of the images it logged as it goes on over their
// bytes, block by block, reading nothing more: for an image cut at the
// search limit, the end marker that comes after the limit (how far the
// search would have had to go, the --max-image that takes it whole), or the
// start of another image before any end (it lies in pieces); for an image
// found whole, another image that starts inside it (its copy holds that one:
// it lies in pieces). The screen, the logs and the files know nothing of it.
#pragma once

#include <cstdint>

namespace sarvelt {

struct ExtentFindings {
  uint32_t cut = 0;                // images logged as cut at the search limit
  uint32_t cut_ends_seen = 0;      // of them, those whose end marker came past the limit
  uint64_t longest_cut_bytes = 0;  // the longest of those, its start to its end marker
  uint32_t cut_in_pieces = 0;      // of them, those where another image began first
  uint32_t found_in_pieces = 0;    // images found whole with another image's start inside
};

class ExtentWatch {
 public:
  // The farthest an end is followed past an image's start: the largest
  // search limit there is (4 GiB), in sectors.
  static constexpr uint64_t kFarthestSectors = uint64_t{1} << 23;

  // The scan's `sectors` sectors from sector `first`, at `bytes`: a block,
  // or the part of it before an image's start.
  void passed(uint64_t first, const uint8_t* bytes, uint32_t sectors);
  // An image the scan logged: `sectors` x 512 + `tail` bytes from `start`,
  // found whole or cut at the search limit of `limit` sectors.
  void logged(uint32_t start, uint32_t sectors, uint16_t tail, bool found, uint32_t limit);
  const ExtentFindings& findings() const { return findings_; }

 private:
  ExtentFindings findings_;
  // The cut image whose end is looked for: from the block that holds its
  // sector start + limit on.
  bool following_ = false;
  uint64_t cut_start_ = 0;
  uint64_t search_from_ = 0;
  uint64_t searched_to_ = 0;   // the sector after the last one searched
  bool ended_in_ff_ = false;   // that sector's last byte was FF
  // The last image found whole, and the sector after its last byte.
  bool found_open_ = false;
  uint64_t found_end_ = 0;
};

}  // namespace sarvelt
