// SPDX-License-Identifier: GPL-3.0-or-later
// Where a file system's allocation units lie on the disk: a file's pieces
// begin and end on cluster boundaries, so a photo in pieces breaks only
// there, and its next piece begins at one. Told by a FAT or exFAT boot
// sector in the range, else worked out from where the photos' starts fall
// (which the pass also does when no start falls on a boot sector's grid).
#pragma once

#include <cstdint>
#include <span>

namespace sarvelt {

struct ClusterGrid {
  uint64_t first_sector = 0;       // a cluster boundary (the data area's start)
  uint32_t sectors_per_cluster = 8;  // a power of two, 1 .. 256

  // The first boundary at or after `sector`.
  uint64_t boundary_from(uint64_t sector) const;
  bool is_boundary(uint64_t sector) const;
};

// The grid a FAT12/16/32 or exFAT boot sector at `sector` tells: its data
// area's first sector and its cluster size. False when the 512 bytes are no
// such boot sector (or one whose fields do not hold together).
bool grid_from_boot_sector(std::span<const uint8_t> bytes, uint64_t sector, ClusterGrid* grid);

// The grid the photos' start sectors fall on: the largest cluster (a power
// of two, 256 sectors down to one) on which nine in ten starts or more
// share one boundary. With fewer than four starts to tell by: 8 sectors on
// the first start's boundary (4 KiB, the scan's own block).
ClusterGrid grid_from_starts(std::span<const uint32_t> starts);

}  // namespace sarvelt
