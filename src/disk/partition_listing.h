// SPDX-License-Identifier: GPL-3.0-or-later
// The partition listing: banner, drive line, header, one row per level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"

namespace sarvelt {

// The 9-character system text for a partition type. Type 07 is NTFS's and
// exFAT's alike: `exfat` says the partition's boot sector is exFAT's.
const char* system_text(uint8_t type, bool exfat = false);

// One row's text: 55 characters and a line feed, with its terminating NUL.
constexpr size_t kPartitionRowBytes = 57;

// Formats the row of `level` into `out` (kPartitionRowBytes at least),
// with `system` in its System column (9 characters; nullptr: the type's).
void format_partition_row(char* out, size_t capacity, const PartitionEntry& row, int16_t level,
                          const char* system = nullptr);

// The listing of the drive's partitions. A row of type 07 has its first
// sector read, to tell exFAT from NTFS; one that cannot be read is NTFS. The
// rows of a GPT are named by what their type GUID says.
void print_partition_listing(Program& program);
// Prints one row, or nothing for a null row.
void print_partition_row(Console& console, const PartitionEntry* row, int16_t level,
                         const char* system = nullptr);

}  // namespace sarvelt
