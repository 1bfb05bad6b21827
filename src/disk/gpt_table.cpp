// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/gpt_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "disk/boot_sector.h"
#include "platform/text/byte_order.h"

namespace sarvelt {
namespace {

constexpr uint8_t kProtectiveType = 0xEE;
constexpr char kSignature[] = "EFI PART";
constexpr uint32_t kMinHeaderBytes = 92;
constexpr size_t kEntryReadBytes = 4096;       // the entries are read 8 sectors at a time
constexpr uint64_t kMaxEntriesBytes = 1 << 20;  // a table beyond 1 MiB is taken as damaged
constexpr uint64_t kLegacyBootable = uint64_t{1} << 2;  // an entry's attribute: BIOS boots it

// The type GUID as it is written: its first three fields are stored
// little-endian, the last two as they read.
void guid_text(const uint8_t* guid, char* out, size_t out_size) {
  std::snprintf(out, out_size, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", load_le32(guid),
                load_le16(guid + 4), load_le16(guid + 6), guid[8], guid[9], guid[10], guid[11],
                guid[12], guid[13], guid[14], guid[15]);
}

struct KnownType {
  const char* guid;
  GptKind kind;
};

// The basic data type stands for FAT, exFAT and NTFS alike (kOther here):
// the partition's boot sector tells which.
constexpr char kBasicData[] = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const KnownType kKnownTypes[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", GptKind::kEfi},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", GptKind::kLinux},
    {"48465300-0000-11AA-AA11-00306543ECAC", GptKind::kHfs},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", GptKind::kApfs},
};

GptKind basic_data_kind(const DiskReader& disk, uint64_t first_sector) {
  uint8_t sector[kBootSectorBytes];
  if (disk.read(1, first_sector, sector) != 0) return GptKind::kOther;
  const char* format = volume_format({sector, sizeof sector});
  if (format == nullptr) return GptKind::kOther;
  if (std::strcmp(format, "exFAT") == 0) return GptKind::kExfat;
  if (std::strcmp(format, "NTFS") == 0) return GptKind::kNtfs;
  if (std::strcmp(format, "FAT32") == 0) return GptKind::kFat32;
  if (std::strcmp(format, "FAT16") == 0 || std::strcmp(format, "FAT12") == 0)
    return GptKind::kFat16;
  return GptKind::kOther;
}

GptKind kind_of(const DiskReader& disk, const GptEntry& entry, uint32_t scale) {
  char text[40];
  guid_text(entry.type, text, sizeof text);
  if (std::strcmp(text, kBasicData) == 0) return basic_data_kind(disk, entry.first_sector * scale);
  for (const KnownType& known : kKnownTypes)
    if (std::strcmp(text, known.guid) == 0) return known.kind;
  return GptKind::kOther;
}

bool is_unused(const GptEntry& entry) {
  for (uint8_t byte : entry.type)
    if (byte != 0) return false;
  return true;
}

// The partitions of one copy, in the table's order, as many as the list
// shows.
struct CopyEntries {
  GptEntry entries[PartitionList::kLevels];
  int count = 0;
};

// One copy: the header in the disk's own sector `header_sector` and its
// entries, both whole; the disk's sectors are `scale` of the program's.
bool read_copy(const DiskReader& disk, uint64_t header_sector, uint32_t scale, GptHeader* header,
               CopyEntries* out) {
  uint8_t sector[kBootSectorBytes];
  if (disk.read(1, header_sector * scale, sector) != 0 || !decode_gpt_header(sector, header) ||
      header->my_sector != header_sector)
    return false;
  const uint64_t total = uint64_t{header->entry_count} * header->entry_bytes;
  if (total > kMaxEntriesBytes || header->entry_bytes > kEntryReadBytes) return false;
  *out = CopyEntries{};
  uint8_t chunk[kEntryReadBytes];
  uint32_t crc = 0;
  for (uint64_t done = 0; done < total; done += kEntryReadBytes) {
    const size_t bytes = static_cast<size_t>(std::min<uint64_t>(total - done, kEntryReadBytes));
    const uint16_t sectors = static_cast<uint16_t>((bytes + kBootSectorBytes - 1) / kBootSectorBytes);
    if (disk.read(sectors, header->entries_sector * scale + done / kBootSectorBytes, chunk) != 0)
      return false;
    crc = gpt_crc32({chunk, bytes}, crc);
    // An entry's size is a power of two from 128 on: no entry straddles
    // two chunks.
    for (size_t at = 0; at + header->entry_bytes <= bytes; at += header->entry_bytes) {
      const GptEntry entry = decode_gpt_entry({chunk + at, header->entry_bytes});
      if (is_unused(entry) || out->count == PartitionList::kLevels) continue;
      out->entries[out->count++] = entry;
    }
  }
  return crc == header->entries_crc;
}

}  // namespace

const char* gpt_system_text(GptKind kind) {
  switch (kind) {
    case GptKind::kFat16:
      return "  FAT16  ";
    case GptKind::kFat32:
      return "  FAT32  ";
    case GptKind::kExfat:
      return "  exFAT  ";
    case GptKind::kNtfs:
      return "  NTFS   ";
    case GptKind::kLinux:
      return "  Linux  ";
    case GptKind::kEfi:
      return "  EFI    ";
    case GptKind::kHfs:
      return "  HFS+   ";
    case GptKind::kApfs:
      return "  APFS   ";
    case GptKind::kOther:
      break;
  }
  return "  OTHER  ";
}

uint32_t gpt_crc32(std::span<const uint8_t> bytes, uint32_t crc) {
  crc = ~crc;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

bool decode_gpt_header(std::span<const uint8_t> sector, GptHeader* header) {
  if (sector.size() < kBootSectorBytes ||
      std::memcmp(sector.data(), kSignature, sizeof kSignature - 1) != 0)
    return false;
  const uint32_t size = load_le32(sector.data() + 12);
  if (size < kMinHeaderBytes || size > kBootSectorBytes) return false;
  // The header's CRC is taken with its own field as zeros.
  uint8_t copy[kBootSectorBytes];
  std::memcpy(copy, sector.data(), size);
  std::memset(copy + 16, 0, 4);
  if (gpt_crc32({copy, size}) != load_le32(sector.data() + 16)) return false;
  GptHeader decoded;
  decoded.my_sector = load_le64(sector.data() + 24);
  decoded.other_sector = load_le64(sector.data() + 32);
  decoded.first_usable = load_le64(sector.data() + 40);
  decoded.last_usable = load_le64(sector.data() + 48);
  decoded.entries_sector = load_le64(sector.data() + 72);
  decoded.entry_count = load_le32(sector.data() + 80);
  decoded.entry_bytes = load_le32(sector.data() + 84);
  decoded.entries_crc = load_le32(sector.data() + 88);
  const uint32_t entry = decoded.entry_bytes;
  if (entry < 128 || (entry & (entry - 1)) != 0) return false;
  *header = decoded;
  return true;
}

GptEntry decode_gpt_entry(std::span<const uint8_t> bytes) {
  GptEntry entry;
  if (bytes.size() < 128) return entry;
  std::memcpy(entry.type, bytes.data(), sizeof entry.type);
  entry.first_sector = load_le64(bytes.data() + 32);
  entry.last_sector = load_le64(bytes.data() + 40);
  entry.attributes = load_le64(bytes.data() + 48);
  return entry;
}

bool is_protective(const PartitionEntry* entries, int count) {
  for (int i = 0; i < count; ++i)
    if (entries[i].type == kProtectiveType) return true;
  return false;
}

bool read_gpt(const DiskReader& disk, uint64_t disk_sectors, uint32_t scale, PartitionList& list) {
  GptHeader header;
  CopyEntries copy;
  bool backup = false;
  uint64_t backup_sector = 0;  // in the disk's own sectors
  if (!read_copy(disk, 1, scale, &header, &copy)) {
    // The backup: where a whole primary header says it lies, else in the
    // disk's last sector.
    GptHeader primary;
    uint8_t sector[kBootSectorBytes];
    const uint64_t own_sectors = disk_sectors / scale;
    backup_sector = own_sectors > 0 ? own_sectors - 1 : 0;
    if (disk.read(1, scale, sector) == 0 && decode_gpt_header(sector, &primary) &&
        primary.other_sector > 1)
      backup_sector = primary.other_sector;
    if (backup_sector <= 1 || !read_copy(disk, backup_sector, scale, &header, &copy)) return false;
    backup = true;
  }
  list = PartitionList{};
  list.gpt = true;
  list.gpt_backup = backup;
  list.gpt_backup_sector = backup_sector * scale;
  for (int i = 0; i < copy.count; ++i) {
    const GptEntry& gpt = copy.entries[i];
    // The listing's and the dialogue's sector numbers are 32-bit.
    if (gpt.last_sector < gpt.first_sector || gpt.first_sector > 0xFFFFFFFFu / scale) continue;
    PartitionEntry entry;
    entry.status = (gpt.attributes & kLegacyBootable) != 0 ? kBootFlagActive : uint8_t{0};
    entry.type = kProtectiveType;
    entry.start_sector = static_cast<uint32_t>(gpt.first_sector * scale);
    entry.sector_count = static_cast<uint32_t>(
        std::min<uint64_t>((gpt.last_sector - gpt.first_sector + 1) * scale, 0xFFFFFFFFu));
    const int16_t index = list.entry_count++;
    list.entries[index] = entry;
    list.kinds[index] = static_cast<uint8_t>(kind_of(disk, gpt, scale));
    list.rows[index] = index;
  }
  list.level_count = list.entry_count;
  return true;
}

}  // namespace sarvelt
