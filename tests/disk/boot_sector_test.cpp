// SPDX-License-Identifier: GPL-3.0-or-later
// The boot sectors decoded field by field from crafted sectors: partition
// tables, FAT16, FAT32 and exFAT boot sectors, and spans too short to hold
// one. Every field is given a value whose bytes all differ, so a field read
// from the wrong offset, at the wrong width or in the wrong byte order shows.
#include "disk/boot_sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text/byte_order.h"

namespace sarvelt {
namespace {

using Bytes = std::vector<uint8_t>;

// An empty sector that ends in the signature 55 AA. The builders below start from it and write
// over the zeros, so a field they leave alone reads as 0.
Bytes signed_sector() {
  Bytes s(512, 0);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// Copies the characters without their terminator, so the byte after the text keeps its value. The
// caller sees to it that the text fits in the sector.
void put_text(Bytes& s, size_t at, const char* text) {
  std::memcpy(s.data() + at, text, std::strlen(text));
}

// Writes one 16-byte entry of the table at 446. Slot 3 begins at 446 + 48 = 494 and ends at 509,
// just before the signature, so slots 0 to 3 leave the signature whole.
void put_entry(Bytes& s, int slot, uint8_t status, uint8_t type, uint32_t start, uint32_t count) {
  uint8_t* e = s.data() + 446 + 16 * slot;
  e[0] = status;
  // These bytes differ from one another and from the last CHS, so that an entry read one byte off
  // is noticed.
  e[1] = 0x11, e[2] = 0x22, e[3] = 0x33;  // first CHS
  e[4] = type;
  e[5] = 0x44, e[6] = 0x55, e[7] = 0x66;  // last CHS
  store_le32(e + 8, start);
  store_le32(e + 12, count);
}

// ---- Partition tables ----

struct EntryWant {
  // Leaves out the CHS bytes, which are the same for each entry written and have a test of their
  // own.
  uint8_t status;
  uint8_t type;
  uint32_t start;
  uint32_t count;
};

struct TableCase {
  const char* name;
  Bytes bytes;
  // Depends on the length of the bytes alone: a sector without a signature still decodes.
  bool decoded;
  bool signature;
  // Slots that a case does not list are zero, which is also what an empty entry decodes to.
  EntryWant entries[kPartitionSlots];
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

class PartitionTableDecoding : public ::testing::TestWithParam<TableCase> {};

TEST_P(PartitionTableDecoding, ReadsTheFourEntriesAndTheSignature) {
  const TableCase& c = GetParam();
  PartitionTable table;
  // A value that no case expects in this slot, so a decoder that wrote to the table before it
  // refused the bytes would be found out.
  table.entries[0].type = 0xEE;  // left as it was when nothing decodes
  ASSERT_EQ(decode_partition_table(c.bytes, &table), c.decoded);
  // Asked before the early return, so that it is also tried on spans too short to hold the bytes
  // 510 and 511.
  EXPECT_EQ(has_boot_signature(c.bytes), c.signature);
  if (!c.decoded) {
    EXPECT_EQ(table.entries[0].type, 0xEE);
    return;
  }
  // The table's own flag has to agree with the separate function on the same bytes.
  EXPECT_EQ(table.signature, c.signature);
  for (int slot = 0; slot < kPartitionSlots; ++slot) {
    const PartitionEntry& got = table.entries[slot];
    const EntryWant& want = c.entries[slot];
    EXPECT_EQ(got.status, want.status) << "slot " << slot;
    EXPECT_EQ(got.type, want.type) << "slot " << slot;
    EXPECT_EQ(got.start_sector, want.start) << "slot " << slot;
    EXPECT_EQ(got.sector_count, want.count) << "slot " << slot;
  }
}

// Slot 2 is used, so that the CHS offsets are checked away from the first entry. The first and
// last byte of both triples show that they are neither shifted nor swapped.
TEST(PartitionTable, KeepsTheChsBytesAsStored) {
  Bytes s = signed_sector();
  put_entry(s, 2, 0, 0x0C, 1, 1);
  PartitionTable table;
  ASSERT_TRUE(decode_partition_table(s, &table));
  const PartitionEntry& e = table.entries[2];
  EXPECT_EQ(e.first_chs[0], 0x11);
  EXPECT_EQ(e.first_chs[2], 0x33);
  EXPECT_EQ(e.last_chs[0], 0x44);
  EXPECT_EQ(e.last_chs[2], 0x66);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PartitionTableDecoding,
    ::testing::Values(
        TableCase{"FourEntries",
                  [] {
                    // The bytes are built by a function called on the spot, since put_entry works
                    // on a sector that already exists.
                    Bytes s = signed_sector();
                    put_entry(s, 0, 0x80, 0x0C, 0x00000800, 0x0001D000);
                    // Eight different bytes across the two numbers: a wrong byte order or a shift
                    // by one changes the result.
                    put_entry(s, 1, 0x00, 0x83, 0x12345678, 0x9ABCDEF0);
                    put_entry(s, 2, 0x00, 0x0F, 0xFEDCBA98, 0x00000001);
                    // The largest start and a count with its top bit set, which must come out as
                    // unsigned 32-bit values.
                    put_entry(s, 3, 0x81, 0x07, 0xFFFFFFFF, 0x80000000);
                    return s;
                  }(),
                  true,
                  true,
                  {{0x80, 0x0C, 0x800, 0x1D000},
                   {0x00, 0x83, 0x12345678, 0x9ABCDEF0},
                   {0x00, 0x0F, 0xFEDCBA98, 1},
                   {0x81, 0x07, 0xFFFFFFFF, 0x80000000}}},
        // Entries are read whatever bytes 510 and 511 hold; the signature
        // is told apart.
        TableCase{"NoSignature",
                  [] {
                    Bytes s(512, 0);
                    put_entry(s, 1, 0x80, 0x06, 0x3F, 0x1000);
                    return s;
                  }(),
                  true,
                  false,
                  {{}, {0x80, 0x06, 0x3F, 0x1000}, {}, {}}},
        TableCase{"SignatureReversed",
                  [] {
                    Bytes s(512, 0);
                    // The signature is two bytes in a fixed order; both being present the other
                    // way round does not count.
                    s[510] = 0xAA, s[511] = 0x55;
                    return s;
                  }(),
                  true,
                  false,
                  {}},
        // Boot code in the first 446 bytes is not part of any entry.
        TableCase{"CodeBeforeTheEntries",
                  [] {
                    Bytes s = signed_sector();
                    // Fills the code area with changing bytes, none of which may show up in the
                    // empty slots 0 to 2. The cast drops the high bits once the index passes 255.
                    for (size_t i = 0; i < 446; ++i) s[i] = static_cast<uint8_t>(0xA5 ^ i);
                    put_entry(s, 3, 0x00, 0x0B, 0x40, 0x800);
                    return s;
                  }(),
                  true,
                  true,
                  {{}, {}, {}, {0x00, 0x0B, 0x40, 0x800}}},
        TableCase{"Truncated",
                  [] {
                    Bytes s = signed_sector();
                    // One byte short: the 55 is still there and the AA is gone. Neither the table
                    // nor the signature is taken.
                    s.resize(511);
                    return s;
                  }(),
                  false,
                  false,
                  {}},
        TableCase{"Empty", Bytes{}, false, false, {}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// ---- FAT boot sectors ----

struct FatFields {
  // Cases fill this in by position, so the order of the members matters. A 16-bit count of 0
  // leaves the value to its 32-bit partner.
  uint8_t sectors_per_cluster;
  uint16_t reserved;
  uint8_t fats;
  uint16_t root_entries;
  uint16_t total16;
  uint16_t fat16_sectors;
  uint32_t total32;
  uint32_t fat32_sectors;
};

// A FAT boot sector as a format writes it, the type's name where that FAT
// keeps it (54 for FAT12/16, 82 for FAT32).
Bytes fat_boot(const FatFields& f, size_t name_at, const char* name) {
  // The signature and the bytes not set below come from the plain sector; numbers are stored with
  // the low byte first.
  Bytes b = signed_sector();
  b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
  put_text(b, 3, "mkfs.fat");
  store_le16(&b[11], 512);
  b[13] = f.sectors_per_cluster;
  store_le16(&b[14], f.reserved);
  b[16] = f.fats;
  store_le16(&b[17], f.root_entries);
  store_le16(&b[19], f.total16);
  b[21] = 0xF8;  // media
  store_le16(&b[22], f.fat16_sectors);
  store_le32(&b[32], f.total32);
  store_le32(&b[36], f.fat32_sectors);
  // Written last, at the offset given, which lies beyond the numeric fields set above.
  put_text(b, name_at, name);
  return b;
}

constexpr FatFields kFat16{64, 4, 2, 512, 0xF000, 0x00F3, 0, 0};
// The root entries and both 16-bit counts are 0, so the sizes can come from the 32-bit fields
// alone.
constexpr FatFields kFat32{8, 32, 2, 0, 0, 0, 0x0076C000, 0x00001DB0};

// Adds the fields that FAT32 keeps from byte 44 on, which fat_boot leaves at zero.
Bytes fat32_boot() {
  Bytes b = fat_boot(kFat32, 82, "FAT32   ");
  store_le32(&b[44], 0x00000102);  // root cluster
  store_le16(&b[48], 0x0001);      // info sector
  store_le16(&b[50], 0x0006);      // backup boot sector
  return b;
}

// The first five members are stored values. From total_sectors to power_of_two they are what the
// decoded sector works out from them.
struct FatWant {
  uint16_t bytes_per_sector;
  uint8_t sectors_per_cluster;
  uint16_t reserved;
  uint8_t fats;
  uint16_t root_entries;
  uint32_t total_sectors;
  uint32_t fat_sectors;
  uint32_t root_sectors;
  // In sectors: the reserved ones, plus the FATs, plus the root directory. It is 64 bits wide
  // because two of the largest FATs exceed 32 bits.
  uint64_t data_offset;
  bool power_of_two;
  std::string fat16_type;  // the 8 bytes at 54
  std::string fat32_type;  // the 8 bytes at 82
};

// Eight zero bytes and not an empty string: the tests compare strings of a fixed length of 8,
// zeros included.
const std::string kNoText(8, '\0');

struct FatCase {
  const char* name;
  Bytes bytes;
  bool decoded;
  FatWant want;
};

void PrintTo(const FatCase& c, std::ostream* out) { *out << c.name; }

class FatBootSectorDecoding : public ::testing::TestWithParam<FatCase> {};

TEST_P(FatBootSectorDecoding, ReadsTheParameterBlock) {
  const FatCase& c = GetParam();
  FatBootSector fat;
  // Not a value that any of the cases stores, so it shows whether a refused sector was partly
  // decoded.
  fat.sectors_per_cluster = 0xEE;  // left as it was when nothing decodes
  ASSERT_EQ(decode_fat_boot_sector(c.bytes, &fat), c.decoded);
  if (!c.decoded) {
    EXPECT_EQ(fat.sectors_per_cluster, 0xEE);
    return;
  }
  const FatWant& w = c.want;
  EXPECT_EQ(fat.bytes_per_sector, w.bytes_per_sector);
  EXPECT_EQ(fat.sectors_per_cluster, w.sectors_per_cluster);
  EXPECT_EQ(fat.reserved_sectors, w.reserved);
  EXPECT_EQ(fat.fat_count, w.fats);
  EXPECT_EQ(fat.root_entries, w.root_entries);
  EXPECT_EQ(fat.total_sectors(), w.total_sectors);
  EXPECT_EQ(fat.fat_sectors(), w.fat_sectors);
  EXPECT_EQ(fat.root_directory_sectors(), w.root_sectors);
  EXPECT_EQ(fat.data_area_offset(), w.data_offset);
  EXPECT_EQ(fat.cluster_is_power_of_two(), w.power_of_two);
  // The length is given because the field holds 8 bytes with no terminator after them.
  EXPECT_EQ(std::string(fat.fat16_type_text, 8), w.fat16_type);
  EXPECT_EQ(std::string(fat.fat32_type_text, 8), w.fat32_type);
  // The jump and the name at byte 3 are compared with the sector's own bytes, so a case need not
  // state them.
  EXPECT_EQ(fat.jump[0], c.bytes[0]);
  EXPECT_EQ(fat.jump[2], c.bytes[2]);
  EXPECT_EQ(std::string(fat.oem_name, 8), std::string(c.bytes.begin() + 3, c.bytes.begin() + 11));
}

// Looks at the stored 16-bit and 32-bit fields one by one, where the cases see just the one that
// was chosen between them.
TEST(FatBootSector, ReadsFat32sOwnFields) {
  FatBootSector fat;
  ASSERT_TRUE(decode_fat_boot_sector(fat32_boot(), &fat));
  EXPECT_EQ(fat.fat_sectors16, 0);
  EXPECT_EQ(fat.fat_sectors32, 0x1DB0u);
  EXPECT_EQ(fat.total_sectors16, 0);
  EXPECT_EQ(fat.total_sectors32, 0x0076C000u);
  EXPECT_EQ(fat.root_cluster, 0x102u);
  EXPECT_EQ(fat.info_sector, 1);
  EXPECT_EQ(fat.backup_boot_sector, 6);
}

// A root entry takes 32 bytes. For Fat16 that is 512 * 32 / 512 = 32 sectors, and the data begins
// at 4 + 2 * 243 + 32 = 522. For RootRoundedUp 17 * 32 = 544 bytes take 2 sectors, so the data
// begins at 1 + 3 + 2 = 6.
INSTANTIATE_TEST_SUITE_P(
    BootSectors, FatBootSectorDecoding,
    ::testing::Values(
        // 4 reserved, two FATs of 0xF3, a root of 512 entries: 32 sectors.
        FatCase{"Fat16",
                fat_boot(kFat16, 54, "FAT16   "),
                true,
                {512, 64, 4, 2, 512, 0xF000, 0xF3, 32, 4 + 2 * 0xF3 + 32, true, "FAT16   ",
                 kNoText}},
        // The FAT's size and the sector count only in their 32-bit fields;
        // no root directory area.
        FatCase{"Fat32",
                fat32_boot(),
                true,
                {512, 8, 32, 2, 0, 0x0076C000, 0x1DB0, 0, 32 + 2 * 0x1DB0, true,
                 kNoText, "FAT32   "}},
        // A 16-bit count wins over a 32-bit one beside it.
        FatCase{"SixteenBitCountsFirst",
                fat_boot({4, 1, 2, 224, 2880, 9, 0x00ABCDEF, 0x00123456}, 54, "FAT12   "),
                true,
                {512, 4, 1, 2, 224, 2880, 9, 14, 1 + 18 + 14, true, "FAT12   ",
                 kNoText}},
        // A root directory that ends part way into a sector takes it whole.
        FatCase{"RootRoundedUp",
                fat_boot({1, 1, 1, 17, 1000, 3, 0, 0}, 54, "FAT12   "),
                true,
                {512, 1, 1, 1, 17, 1000, 3, 2, 1 + 3 + 2, true, "FAT12   ",
                 kNoText}},
        // Two FATs of 2^32 - 1 sectors do not wrap the data area's offset.
        FatCase{"LargestFats",
                fat_boot({128, 0xFFFF, 2, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 82, "FAT32   "),
                true,
                {512, 128, 0xFFFF, 2, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0,
                 0xFFFFull + 2 * 0xFFFFFFFFull, true, kNoText, "FAT32   "}},
        FatCase{"ZeroSectorsPerCluster",
                fat_boot({0, 4, 2, 512, 0xF000, 0xF3, 0, 0}, 54, "FAT16   "),
                true,
                {512, 0, 4, 2, 512, 0xF000, 0xF3, 32, 4 + 2 * 0xF3 + 32, false, "FAT16   ",
                 kNoText}},
        FatCase{"ClusterNotAPowerOfTwo",
                fat_boot({12, 4, 2, 512, 0xF000, 0xF3, 0, 0}, 54, "FAT16   "),
                true,
                {512, 12, 4, 2, 512, 0xF000, 0xF3, 32, 4 + 2 * 0xF3 + 32, false, "FAT16   ",
                 kNoText}},
        FatCase{"Truncated",
                [] {
                  Bytes b = fat_boot(kFat16, 54, "FAT16   ");
                  // The fields compared end at byte 89 and would still be there, yet a span
                  // shorter than a sector is refused.
                  b.resize(100);
                  return b;
                }(),
                false,
                {}}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(FatBootSector, ASectorSizeOfZeroHasNoRootDirectory) {
  Bytes b = fat_boot(kFat16, 54, "FAT16   ");
  // The root directory's size is divided by this value, so zero has to be handled apart. The
  // sector still decodes, and the directory counts as 0 sectors.
  store_le16(&b[11], 0);
  FatBootSector fat;
  ASSERT_TRUE(decode_fat_boot_sector(b, &fat));
  EXPECT_EQ(fat.root_directory_sectors(), 0u);
}

// ---- exFAT boot sectors and names at byte 3 ----

Bytes exfat_boot() {
  Bytes b = signed_sector();
  b[0] = 0xEB, b[1] = 0x76, b[2] = 0x90;
  put_text(b, 3, "EXFAT   ");
  // One 64-bit number stored low half first; 0x12 above 0x89ABCDEF makes 0x1289ABCDEF.
  store_le32(&b[72], 0x89ABCDEF);  // volume length, low half
  store_le32(&b[76], 0x00000012);  // and high
  store_le32(&b[80], 0x00000800);
  store_le32(&b[84], 0x00003C0F);
  store_le32(&b[88], 0x00004000);
  store_le32(&b[92], 0x0001DF01);
  // Powers of two, not sizes: 2^9 = 512 bytes to a sector and 2^6 = 64 sectors to a cluster.
  b[108] = 9;
  b[109] = 6;
  return b;
}

TEST(ExfatBootSectorDecoding, ReadsTheVolumesLayout) {
  ExfatBootSector exfat;
  ASSERT_TRUE(decode_exfat_boot_sector(exfat_boot(), &exfat));
  // More than 32 bits hold, so a decoder that dropped the high half would fail here.
  EXPECT_EQ(exfat.volume_length, 0x1289ABCDEFull);
  EXPECT_EQ(exfat.fat_offset, 0x800u);
  EXPECT_EQ(exfat.fat_length, 0x3C0Fu);
  EXPECT_EQ(exfat.cluster_heap_offset, 0x4000u);
  EXPECT_EQ(exfat.cluster_count, 0x1DF01u);
  EXPECT_EQ(exfat.bytes_per_sector_shift, 9);
  EXPECT_EQ(exfat.sectors_per_cluster_shift, 6);
}

// Both answers are about the name at byte 3, and both are false for a FAT sector or one cut short.
struct NameCase {
  const char* name;
  Bytes bytes;
  bool exfat;  // decode_exfat_boot_sector takes it
  bool ntfs;   // boot_sector_names(.., "NTFS    ")
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class BootSectorNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(BootSectorNames, AreTheEightBytesAtThree) {
  const NameCase& c = GetParam();
  ExfatBootSector exfat;
  // Stands for a field that must stay untouched when the name or the length is wrong.
  exfat.cluster_heap_offset = 0xEE;  // left as it was when nothing decodes
  EXPECT_EQ(decode_exfat_boot_sector(c.bytes, &exfat), c.exfat);
  if (!c.exfat) {
    EXPECT_EQ(exfat.cluster_heap_offset, 0xEEu);
  }
  EXPECT_EQ(boot_sector_names(c.bytes, "NTFS    "), c.ntfs);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BootSectorNames,
    ::testing::Values(NameCase{"Exfat", exfat_boot(), true, false},
                      NameCase{"ExfatInLowerCase",
                               [] {
                                 Bytes b = exfat_boot();
                                 // The layout behind the name is still valid; the case of the
                                 // letters alone makes the decoder refuse it.
                                 put_text(b, 3, "exfat   ");
                                 return b;
                               }(),
                               false, false},
                      // "EXFAT" with no blanks after it is another name.
                      NameCase{"ExfatUnpadded",
                               [] {
                                 Bytes b = exfat_boot();
                                 put_text(b, 3, "EXFATXYZ");
                                 return b;
                               }(),
                               false, false},
                      NameCase{"Ntfs",
                               [] {
                                 Bytes b = signed_sector();
                                 put_text(b, 3, "NTFS    ");
                                 return b;
                               }(),
                               false, true},
                      NameCase{"Fat", fat_boot(kFat16, 54, "FAT16   "), false, false},
                      NameCase{"Truncated",
                               [] {
                                 Bytes b = exfat_boot();
                                 // The name is still in place at byte 3, but a span of 511 bytes
                                 // is not a whole sector.
                                 b.resize(511);
                                 return b;
                               }(),
                               false, false}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(BootSectorName, IsOnlyEverEightCharacters) {
  Bytes b = signed_sector();
  put_text(b, 3, "NTFS    ");
  // The sector does begin its name with these four letters. The name asked for must have its
  // blanks too, or a prefix would match other names.
  EXPECT_FALSE(boot_sector_names(b, "NTFS"));
}

}  // namespace
}  // namespace sarvelt
