// SPDX-License-Identifier: GPL-3.0-or-later
// What sector 0 of a disk holds, told from its bytes: a partition table, the
// boot sector of a file system that fills the disk with no table at all (a
// stick or a card formatted as one volume), or neither. For the list of
// disks and the advice at the end of a run.
#pragma once

#include <cstdint>
#include <span>

namespace sarvelt {

enum class SectorZero : uint8_t {
  kPartitionTable,       // the signature, and entries that a table holds
  kGptTable,             // a table whose entries hold the protective entry of a GPT
  kEmptyPartitionTable,  // the signature and four empty entries
  kFileSystem,           // the signature and a file system's boot sector
  kNoSignature,          // bytes 510 and 511 are not 55 AA
};

struct SectorZeroKind {
  SectorZero kind;
  const char* file_system;  // "FAT32", "FAT16", "FAT12", "NTFS", "exFAT", or "" when untold
};

SectorZeroKind classify_sector_zero(std::span<const uint8_t, 512> sector);

}  // namespace sarvelt
