// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/boot_sector.h"

#include <cstring>

#include "platform/text/byte_order.h"

namespace sarvelt {
namespace {

// Turns sector bytes already in memory into plain structs and answers questions about them,
// reading no disk and keeping no state between calls. The decoders check for 512 bytes before they
// touch a fixed offset, so the loads that follow stay inside the span. Decoding and judging are
// separate steps: volume_format decodes bytes of any kind as FAT, then tests the resulting fields.
// The FatBootSector methods compute from the stored fields alone, so they mean something only
// after a decode.
constexpr size_t kSignatureOffset = 510;
constexpr uint16_t kBootSignature = 0xAA55;  // 55 AA as stored
constexpr size_t kFirstEntryOffset = 446;
constexpr size_t kEntryBytes = 16;
constexpr size_t kNameOffset = 3;
constexpr size_t kNameBytes = 8;
constexpr uint32_t kDirectoryEntryBytes = 32;

// One 16-byte entry, field by field.
PartitionEntry decode_entry(const uint8_t* bytes) {
  PartitionEntry entry;
  entry.status = bytes[0];
  std::memcpy(entry.first_chs, bytes + 1, sizeof entry.first_chs);
  entry.type = bytes[4];
  std::memcpy(entry.last_chs, bytes + 5, sizeof entry.last_chs);
  entry.start_sector = load_le32(bytes + 8);
  entry.sector_count = load_le32(bytes + 12);
  return entry;
}

}  // namespace

bool has_boot_signature(std::span<const uint8_t> bytes) {
  return bytes.size() >= kBootSectorBytes &&
         load_le16(bytes.data() + kSignatureOffset) == kBootSignature;
}

bool decode_partition_table(std::span<const uint8_t> bytes, PartitionTable* table) {
  if (bytes.size() < kBootSectorBytes) return false;
  for (int slot = 0; slot < kPartitionSlots; ++slot) {
    // Slot 3 starts at 446 + 16 * 3 = 494 and ends at byte 509, just before the signature.
    table->entries[slot] =
        decode_entry(bytes.data() + kFirstEntryOffset + kEntryBytes * static_cast<size_t>(slot));
  }
  table->signature = has_boot_signature(bytes);
  return true;
}

uint32_t FatBootSector::fat_sectors() const {
  return fat_sectors16 != 0 ? fat_sectors16 : fat_sectors32;
}

uint32_t FatBootSector::total_sectors() const {
  return total_sectors16 != 0 ? total_sectors16 : total_sectors32;
}

uint32_t FatBootSector::root_directory_sectors() const {
  if (bytes_per_sector == 0) return 0;
  const uint32_t bytes = uint32_t{root_entries} * kDirectoryEntryBytes;
  // Adding one sector less a byte rounds up: 100 entries take 3200 bytes, and (3200 + 511) / 512
  // gives 7.
  return (bytes + bytes_per_sector - 1) / bytes_per_sector;
}

uint64_t FatBootSector::data_area_offset() const {
  // Widened to 64 bits before multiplying, since up to 255 FATs of a 32-bit size can pass 32 bits.
  // With 1 reserved sector, 2 FATs of 250 and 32 root sectors the result is 533.
  return uint64_t{reserved_sectors} + uint64_t{fat_count} * fat_sectors() +
         root_directory_sectors();
}

bool FatBootSector::cluster_is_power_of_two() const {
  // Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, but 6 & 5 is 4. Zero
  // would pass that mask, so it is ruled out first.
  return sectors_per_cluster != 0 && (sectors_per_cluster & (sectors_per_cluster - 1)) == 0;
}

bool decode_fat_boot_sector(std::span<const uint8_t> bytes, FatBootSector* boot) {
  if (bytes.size() < kBootSectorBytes) return false;
  const uint8_t* b = bytes.data();
  FatBootSector fat;
  std::memcpy(fat.jump, b, sizeof fat.jump);
  std::memcpy(fat.oem_name, b + kNameOffset, sizeof fat.oem_name);
  fat.bytes_per_sector = load_le16(b + 11);
  fat.sectors_per_cluster = b[13];
  fat.reserved_sectors = load_le16(b + 14);
  fat.fat_count = b[16];
  fat.root_entries = load_le16(b + 17);
  fat.total_sectors16 = load_le16(b + 19);
  fat.fat_sectors16 = load_le16(b + 22);
  fat.total_sectors32 = load_le32(b + 32);
  fat.fat_sectors32 = load_le32(b + 36);
  fat.root_cluster = load_le32(b + 44);
  fat.info_sector = load_le16(b + 48);
  fat.backup_boot_sector = load_le16(b + 50);
  std::memcpy(fat.fat16_type_text, b + 54, sizeof fat.fat16_type_text);
  std::memcpy(fat.fat32_type_text, b + 82, sizeof fat.fat32_type_text);
  *boot = fat;
  return true;
}

bool boot_sector_names(std::span<const uint8_t> bytes, const char* name) {
  // The length test comes before memcmp so that a short name is not read past its end.
  return bytes.size() >= kBootSectorBytes && std::strlen(name) == kNameBytes &&
         std::memcmp(bytes.data() + kNameOffset, name, kNameBytes) == 0;
}

bool decode_exfat_boot_sector(std::span<const uint8_t> bytes, ExfatBootSector* boot) {
  // This also rejects short input, which the loads below rely on.
  if (!boot_sector_names(bytes, "EXFAT   ")) return false;
  const uint8_t* b = bytes.data();
  ExfatBootSector exfat;
  exfat.volume_length = load_le64(b + 72);
  exfat.fat_offset = load_le32(b + 80);
  exfat.fat_length = load_le32(b + 84);
  exfat.cluster_heap_offset = load_le32(b + 88);
  exfat.cluster_count = load_le32(b + 92);
  exfat.bytes_per_sector_shift = b[108];
  exfat.sectors_per_cluster_shift = b[109];
  *boot = exfat;
  return true;
}

const char* volume_format(std::span<const uint8_t> bytes) {
  if (bytes.size() < kBootSectorBytes) return nullptr;
  // These names go first because an NTFS boot sector also has a jump and plausible sizes, and
  // would otherwise pass the FAT tests below.
  if (boot_sector_names(bytes, "NTFS    ")) return "NTFS";
  if (boot_sector_names(bytes, "EXFAT   ")) return "exFAT";
  FatBootSector fat;
  decode_fat_boot_sector(bytes, &fat);
  const bool jump = (fat.jump[0] == 0xEB && fat.jump[2] == 0x90) || fat.jump[0] == 0xE9;
  const uint16_t sector_bytes = fat.bytes_per_sector;
  const bool sized = sector_bytes == 512 || sector_bytes == 1024 || sector_bytes == 2048 ||
                     sector_bytes == 4096;
  if (!jump || !sized || fat.sectors_per_cluster == 0) return nullptr;
  const auto names = [](const char* field, const char* text) {
    // Compares only the text's own length, as the fields are blank-padded and have no terminator.
    return std::memcmp(field, text, std::strlen(text)) == 0;
  };
  if (names(fat.fat32_type_text, "FAT32")) return "FAT32";
  if (names(fat.fat16_type_text, "FAT16")) return "FAT16";
  if (names(fat.fat16_type_text, "FAT12")) return "FAT12";
  return "";
}

}  // namespace sarvelt
