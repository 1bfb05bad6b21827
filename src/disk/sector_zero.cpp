// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/sector_zero.h"

#include "disk/boot_sector.h"
#include "disk/gpt_table.h"

namespace sarvelt {

SectorZeroKind classify_sector_zero(std::span<const uint8_t, 512> sector) {
  if (!has_boot_signature(sector)) return {SectorZero::kNoSignature, ""};
  // A table's entries each say active (0x80) or not (0), and at least one
  // of them holds a partition: a type and a sector count.
  PartitionTable slots;
  decode_partition_table(sector, &slots);
  bool table = true;
  bool any = false;
  for (const PartitionEntry& entry : slots.entries) {
    if (entry.status != 0 && entry.status != kBootFlagActive) table = false;
    if (entry.type != 0 && entry.sector_count != 0) any = true;
  }
  if (table && any && is_protective(slots.entries, kPartitionSlots))
    return {SectorZero::kGptTable, ""};
  if (table && any) return {SectorZero::kPartitionTable, ""};
  if (const char* file_system = volume_format(sector)) return {SectorZero::kFileSystem, file_system};
  if (table) return {SectorZero::kEmptyPartitionTable, ""};
  return {SectorZero::kPartitionTable, ""};
}

}  // namespace sarvelt
