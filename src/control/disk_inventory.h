// SPDX-License-Identifier: GPL-3.0-or-later
// The list of disks (--list): before the screen is touched, one line for
// each drive hd0 to hd9 that has a disk behind it (or for the one disk
// named): what it is, its size in sectors (hex, the number the range
// dialogue takes) and in MB or GB, what the host tells of its model, and
// what its sector 0 holds. Sector 0 is read as a run reads it, opening the
// disk read-only; nothing else is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "disk/sector_zero.h"
#include "platform/disk/disk_facts.h"

namespace sarvelt {

// What one line tells.
struct DiskEntry {
  const char* drive = "";  // "hd0" .. "hd9"; "" for a disk named by its path
  const char* path = "";   // what the drive stands for
  DiskFacts facts;
  uint64_t sectors = 0;    // the size (from the open, else from the host); kNoEnd: no end
  bool size_known = false;  // the disk opened, or the host told its size
  const char* problem = "";  // why it cannot be read ("" when sector 0 was read)
  SectorZeroKind sector_zero{SectorZero::kNoSignature, ""};  // when sector 0 was read
};

// The line for `entry`, without a line feed.
void format_disk_entry(const DiskEntry& entry, char* out, size_t out_size);

// Writes the list to `out`: every drive, or only the disk named by the one
// argument (a drive hdN or a path) when there is one; `arguments` holds the
// program's name and `argument_count` arguments. Returns the exit status: 0,
// or 2 when the argument is neither a drive nor a disk, or there are more.
int list_disks(std::FILE* out, int argument_count, char** arguments);

}  // namespace sarvelt
