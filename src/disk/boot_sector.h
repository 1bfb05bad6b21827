// SPDX-License-Identifier: GPL-3.0-or-later
// The sectors a disk or a volume begins with, decoded field by field from
// their bytes: a partition table (the master boot record, an extended boot
// record) with its four entries and its 55 AA signature, the boot sector of
// a FAT12/16/32 volume (its BIOS parameter block) and the boot sector of an
// exFAT volume. This is the one place these on-disk fields are read, each
// little-endian through the byte-order helpers; what they mean for the
// partition chain, for sector 0 and for the cluster grid is the callers' own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/records.h"

namespace sarvelt {

constexpr size_t kBootSectorBytes = 512;
constexpr int kPartitionSlots = 4;
constexpr uint8_t kBootFlagActive = 0x80;  // an entry's status: the partition boots

// Bytes 510 and 511 are 55 AA. False for fewer than 512 bytes.
bool has_boot_signature(std::span<const uint8_t> bytes);

// A partition-table sector: four 16-byte entries from byte 446 on (boot
// flag, first CHS, type, last CHS, start sector, sector count), then the
// signature.
struct PartitionTable {
  PartitionEntry entries[kPartitionSlots];
  bool signature = false;  // bytes 510 and 511 are 55 AA
};

// False, and `table` untouched, for fewer than 512 bytes. Any 512 bytes
// decode: whether they are a table at all is the caller's to judge.
bool decode_partition_table(std::span<const uint8_t> bytes, PartitionTable* table);

// The boot sector of a FAT12, FAT16 or FAT32 volume: the fields as stored,
// the 16-bit counts beside the 32-bit ones that stand in for them when they
// are 0. Sector counts are in the volume's own sectors (bytes_per_sector).
struct FatBootSector {
  uint8_t jump[3] = {};             // 0: the boot code's jump, EB xx 90 or E9 xx xx
  char oem_name[8] = {};            // 3: the formatter's name, blank-padded
  uint16_t bytes_per_sector = 0;    // 11
  uint8_t sectors_per_cluster = 0;  // 13
  uint16_t reserved_sectors = 0;    // 14: the boot sector and what follows it up to the FATs
  uint8_t fat_count = 0;            // 16
  uint16_t root_entries = 0;        // 17: 32-byte entries of FAT12/16's root directory
  uint16_t total_sectors16 = 0;     // 19
  uint16_t fat_sectors16 = 0;       // 22: 0 on FAT32
  uint32_t total_sectors32 = 0;     // 32
  // FAT32's own fields, from byte 36 on (other bytes on FAT12/16).
  uint32_t fat_sectors32 = 0;       // 36
  uint32_t root_cluster = 0;        // 44
  uint16_t info_sector = 0;         // 48
  uint16_t backup_boot_sector = 0;  // 50
  char fat16_type_text[8] = {};     // 54: "FAT12   " or "FAT16   " where FAT12/16 keep it
  char fat32_type_text[8] = {};     // 82: "FAT32   " where FAT32 keeps it

  // The 16-bit size, or FAT32's when that is 0.
  uint32_t fat_sectors() const;
  // The 16-bit count, or the 32-bit one when that is 0.
  uint32_t total_sectors() const;
  // The root directory's sectors, its entries rounded up to whole sectors (0
  // when the sector size is 0).
  uint32_t root_directory_sectors() const;
  // From the boot sector to the data area (cluster 2): the reserved
  // sectors, the FATs and the root directory.
  uint64_t data_area_offset() const;
  // The sectors per cluster are one power of two (1, 2, 4 .. 128).
  bool cluster_is_power_of_two() const;
};

// False, and `boot` untouched, for fewer than 512 bytes. Any 512 bytes
// decode: whether they are a FAT boot sector is the caller's to judge.
bool decode_fat_boot_sector(std::span<const uint8_t> bytes, FatBootSector* boot);

// The 8 bytes at 3 hold `name`, 8 characters blank-padded ("NTFS    "):
// the name a volume's boot sector gives its format. False for fewer than
// 512 bytes, or a name of another length.
bool boot_sector_names(std::span<const uint8_t> bytes, const char* name);

// The format a volume's boot sector names: "NTFS" and "exFAT" by their
// name at byte 3; for a FAT boot sector (a jump, EB xx 90 or E9 xx xx, a
// sector size that a disk has and a cluster size) "FAT32", "FAT16" or
// "FAT12" by its type text, "" where it names none; nullptr for bytes that
// are no volume's boot sector.
const char* volume_format(std::span<const uint8_t> bytes);

// The boot sector of an exFAT volume. Sector counts are in the volume's own
// sectors (2^bytes_per_sector_shift bytes each).
struct ExfatBootSector {
  uint64_t volume_length = 0;             // 72
  uint32_t fat_offset = 0;                // 80
  uint32_t fat_length = 0;                // 84
  uint32_t cluster_heap_offset = 0;       // 88: where cluster 2 begins
  uint32_t cluster_count = 0;             // 92
  uint8_t bytes_per_sector_shift = 0;     // 108: 9 for 512-byte sectors
  uint8_t sectors_per_cluster_shift = 0;  // 109
};

// False, and `boot` untouched, for fewer than 512 bytes or when byte 3 on
// does not read "EXFAT   ".
bool decode_exfat_boot_sector(std::span<const uint8_t> bytes, ExfatBootSector* boot);

}  // namespace sarvelt
