// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/partition_chain.h"

#include <cstring>

#include "core/error_codes.h"
#include "disk/boot_sector.h"
#include "disk/gpt_table.h"
#include "disk/sector_reader.h"

namespace sarvelt {
namespace {

constexpr uint8_t kExtendedChs = 0x05;  // start relative to the extended base (in the
                                         // master boot record it also becomes the base)
constexpr uint8_t kExtendedLba = 0x0F;  // start as stored; becomes the base

}  // namespace

uint16_t read_table_sector(const TableReader& tables, uint32_t sector, uint8_t* table) {
  if (tables.disk.read(1, sector, table) != 0) {
    return raise_error(tables.error, ErrorCode::kReadDiskFailure, sector);
  }
  if (!has_boot_signature({table, kBootSectorBytes})) {
    tables.console.print("FLAG...ERROR !\n");
    return raise_error(tables.error, ErrorCode::kBootSectorFlag, sector);
  }
  return 0;
}

namespace {

// How many of the program's 512-byte sectors one sector of the disk's own
// tables is: 1, or 8 on a disk of 4096-byte sectors.
uint32_t table_scale(const DiskReader& disk) {
  const uint32_t bytes = disk.disk.table_sector_bytes(disk.drive);
  return bytes >= kSectorBytes && bytes % kSectorBytes == 0 ? bytes / kSectorBytes : 1;
}

// A number of the tables in the program's sectors, at most FFFFFFFF.
uint32_t scaled(uint32_t value, uint32_t scale) {
  const uint64_t sectors = uint64_t{value} * scale;
  return sectors > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sectors);
}

}  // namespace

uint16_t walk_partition_chain(const TableReader& tables, PartitionList& list) {
  list = PartitionList{};
  // The tables count in the disk's own sectors; the list, in 512-byte ones.
  const uint32_t scale = table_scale(tables.disk);

  uint32_t level_sectors[PartitionList::kLevels] = {};
  uint32_t extended_base = 0;
  uint8_t table[kBootSectorBytes] = {};

  int16_t level = 0;
  for (; level < PartitionList::kLevels; ++level) {
    if (level > 0 && level_sectors[level] == 0) break;
    const uint32_t table_sector = level_sectors[level];
    const uint16_t status = read_table_sector(tables, scaled(table_sector, scale), table);
    if (status != 0) return status;

    PartitionTable slots;
    decode_partition_table(table, &slots);
    // A protective entry: the disk's partitions are in its GPT, read whole
    // or not at all (the record's own entries are then listed as before).
    if (level == 0 && is_protective(slots.entries, kPartitionSlots) &&
        read_gpt(tables.disk, tables.disk.disk.sector_total(tables.disk.drive), scale, list))
      return 0;
    const bool deepest = level == PartitionList::kLevels - 1;
    for (int slot = 0; slot < kPartitionSlots; ++slot) {
      PartitionEntry entry = slots.entries[slot];
      if (entry.type == 0 || entry.sector_count == 0) continue;

      // Once the list is full, further entries are dropped: not stored, not
      // counted, never a row. Their links are still followed, so the chain
      // is read to its end all the same.
      const bool stored = list.entry_count < PartitionList::kEntries;
      const int16_t index = list.entry_count;

      if (entry.type == kExtendedChs) {
        entry.start_sector += extended_base;
        // The extended partition of the master boot record is the base of
        // every link behind it, whichever of the two types it carries: the
        // links of the boot records are stored relative to its start.
        if (level == 0) extended_base = entry.start_sector;
        if (!deepest) level_sectors[level + 1] = entry.start_sector;
      } else if (entry.type == kExtendedLba) {
        extended_base = entry.start_sector;
        if (!deepest) level_sectors[level + 1] = entry.start_sector;
      } else {
        entry.start_sector += table_sector;
        if (stored) list.rows[level] = index;
      }

      if (stored) {
        entry.start_sector = scaled(entry.start_sector, scale);
        entry.sector_count = scaled(entry.sector_count, scale);
        list.entries[index] = entry;
        ++list.entry_count;
      }
    }
    std::memset(table, 0, sizeof table);
  }
  list.level_count = level;
  return 0;
}

}  // namespace sarvelt
