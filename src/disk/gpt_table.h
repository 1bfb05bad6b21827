// SPDX-License-Identifier: GPL-3.0-or-later
// The GUID partition table of a disk whose master boot record holds the
// protective entry (type EE, alone or beside others in a hybrid record):
// the header in sector 1, checked by its CRC32, and the entries it points
// to, checked by theirs; where either is damaged, the backup header in the
// disk's last sector and its own entries. Each partition becomes a row of
// the listing, its system told from its type GUID (for the basic data type
// of FAT, exFAT and NTFS alike, from the partition's boot sector). The
// header's and the entries' fields are decoded here, little-endian through
// the byte-order helpers, and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/records.h"
#include "disk/sector_reader.h"

namespace sarvelt {

// What a GPT row's type says, for the listing's System column.
enum class GptKind : uint8_t { kOther, kFat16, kFat32, kExfat, kNtfs, kLinux, kEfi, kHfs, kApfs };

// The 9-character system text of a GPT row.
const char* gpt_system_text(GptKind kind);

// The CRC32 of `bytes` (the reflected polynomial EDB88320, as the GPT's
// checks use it), going on from `crc` (0 to begin).
uint32_t gpt_crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

struct GptHeader {
  uint64_t my_sector = 0;        // where this header lies
  uint64_t other_sector = 0;     // where the other copy lies
  uint64_t first_usable = 0;
  uint64_t last_usable = 0;
  uint64_t entries_sector = 0;   // the first sector of the entries
  uint32_t entry_count = 0;
  uint32_t entry_bytes = 0;      // each entry's size: 128 or a larger multiple of 8
  uint32_t entries_crc = 0;      // the CRC32 of entry_count x entry_bytes bytes
};

// The header in `sector` (512 bytes): false unless it says "EFI PART", its
// size is 92 to 512 bytes, its own CRC32 holds and its entries' size is 128
// or more, a multiple of 8.
bool decode_gpt_header(std::span<const uint8_t> sector, GptHeader* header);

struct GptEntry {
  uint8_t type[16] = {};   // the type GUID as stored (all zeros: an unused entry)
  uint64_t first_sector = 0;
  uint64_t last_sector = 0;
  uint64_t attributes = 0;
};

// One entry of at least 128 bytes.
GptEntry decode_gpt_entry(std::span<const uint8_t> bytes);

// True when the master boot record's entries hold the protective type EE.
bool is_protective(const PartitionEntry* entries, int count);

// Reads the GPT of the reader's drive, whose disk holds `disk_sectors`
// 512-byte sectors and whose own sectors are `scale` of them (1, or 8 for
// 4096-byte sectors), into `list`, in 512-byte sectors (each partition a
// row, at most PartitionList::kLevels; partitions that start past sector
// FFFFFFFF, or past the list's room, are left out). False when neither copy
// can be read whole: `list` is then untouched.
bool read_gpt(const DiskReader& disk, uint64_t disk_sectors, uint32_t scale, PartitionList& list);

}  // namespace sarvelt
