// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/sector_zero.h"

#include <cstring>

#include "disk/boot_sector.h"
#include "disk/gpt_table.h"

namespace sarvelt {

namespace {

bool begins_with(const char* field, const char* text) {
  return std::memcmp(field, text, std::strlen(text)) == 0;
}

// The file system whose boot sector this is, or nullptr. A FAT boot sector
// begins with a jump (EB xx 90 or E9 xx xx) and tells a sector size that a
// disk has; NTFS and exFAT name themselves at byte 3.
const char* file_system_of(std::span<const uint8_t, 512> sector) {
  if (boot_sector_names(sector, "NTFS    ")) return "NTFS";
  if (boot_sector_names(sector, "EXFAT   ")) return "exFAT";
  FatBootSector fat;
  decode_fat_boot_sector(sector, &fat);
  const bool jump = (fat.jump[0] == 0xEB && fat.jump[2] == 0x90) || fat.jump[0] == 0xE9;
  const uint16_t sector_bytes = fat.bytes_per_sector;
  const bool sized = sector_bytes == 512 || sector_bytes == 1024 || sector_bytes == 2048 ||
                     sector_bytes == 4096;
  if (!jump || !sized || fat.sectors_per_cluster == 0) return nullptr;
  if (begins_with(fat.fat32_type_text, "FAT32")) return "FAT32";
  if (begins_with(fat.fat16_type_text, "FAT16")) return "FAT16";
  if (begins_with(fat.fat16_type_text, "FAT12")) return "FAT12";
  return "";
}

}  // namespace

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
  if (const char* file_system = file_system_of(sector)) return {SectorZero::kFileSystem, file_system};
  if (table) return {SectorZero::kEmptyPartitionTable, ""};
  return {SectorZero::kPartitionTable, ""};
}

}  // namespace sarvelt
