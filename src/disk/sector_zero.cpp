// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/sector_zero.h"

#include <cstring>

#include "platform/text/byte_order.h"

namespace sarvelt {

namespace {

constexpr size_t kFirstEntry = 446;
constexpr size_t kEntryBytes = 16;
constexpr int kSlots = 4;

bool holds_text(std::span<const uint8_t, 512> sector, size_t at, const char* text) {
  return std::memcmp(sector.data() + at, text, std::strlen(text)) == 0;
}

// The file system whose boot sector this is, or nullptr. A FAT boot sector
// begins with a jump (EB xx 90 or E9 xx xx) and tells a sector size that a
// disk has; NTFS and exFAT name themselves at byte 3.
const char* file_system_of(std::span<const uint8_t, 512> sector) {
  if (holds_text(sector, 3, "NTFS    ")) return "NTFS";
  if (holds_text(sector, 3, "EXFAT   ")) return "exFAT";
  const bool jump = (sector[0] == 0xEB && sector[2] == 0x90) || sector[0] == 0xE9;
  const uint16_t sector_bytes = load_le16(sector.data() + 11);
  const bool sized = sector_bytes == 512 || sector_bytes == 1024 || sector_bytes == 2048 ||
                     sector_bytes == 4096;
  if (!jump || !sized || sector[13] == 0) return nullptr;  // byte 13: sectors per cluster
  if (holds_text(sector, 82, "FAT32")) return "FAT32";
  if (holds_text(sector, 54, "FAT16")) return "FAT16";
  if (holds_text(sector, 54, "FAT12")) return "FAT12";
  return "";
}

}  // namespace

SectorZeroKind classify_sector_zero(std::span<const uint8_t, 512> sector) {
  if (load_le16(sector.data() + 510) != 0xAA55) return {SectorZero::kNoSignature, ""};
  // A table's entries each say active (0x80) or not (0), and at least one
  // of them holds a partition: a type and a sector count.
  bool table = true;
  bool any = false;
  for (int slot = 0; slot < kSlots; ++slot) {
    const uint8_t* entry = sector.data() + kFirstEntry + kEntryBytes * static_cast<size_t>(slot);
    if (entry[0] != 0 && entry[0] != 0x80) table = false;
    if (entry[4] != 0 && load_le32(entry + 12) != 0) any = true;
  }
  if (table && any) return {SectorZero::kPartitionTable, ""};
  if (const char* file_system = file_system_of(sector)) return {SectorZero::kFileSystem, file_system};
  if (table) return {SectorZero::kEmptyPartitionTable, ""};
  return {SectorZero::kPartitionTable, ""};
}

}  // namespace sarvelt
