// SPDX-License-Identifier: GPL-3.0-or-later
// What sector 0 holds, told from crafted sectors: tables, boot sectors of
// file systems that fill a disk without a table, and neither.
#include "disk/sector_zero.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>

namespace sarvelt {
namespace {

using Sector = std::array<uint8_t, 512>;

// Value initialization zeroes the whole array, so a byte that no helper sets reads as 0. The four
// entries are then blank, and the EmptyTable case uses this sector as it stands.
Sector signed_sector() {
  Sector s{};
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// Copies the characters without the terminating NUL, so the byte after the text keeps its value.
// Nothing checks the range: at plus the text's length must stay within 512.
void put_text(Sector& s, size_t at, const char* text) { std::memcpy(s.data() + at, text, std::strlen(text)); }

// Slots run from 0 to 3: slot 3 covers bytes 494 to 509 and ends just before the signature. Bytes
// that are not assigned here keep what the sector held.
void put_entry(Sector& s, int slot, uint8_t status, uint8_t type, uint32_t count) {
  uint8_t* e = s.data() + 446 + 16 * slot;
  e[0] = status;
  e[4] = type;
  e[8] = 0x00, e[9] = 0x08;  // start 2048
  // Little-endian, low byte first: 100000 is 0x000186A0 and is stored as A0 86 01 00.
  for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<uint8_t>(count >> (8 * i));
}

// A FAT boot sector as a format writes it: the jump, 512-byte sectors, 8
// sectors a cluster, and the type's name where that FAT keeps it.
Sector fat_boot_sector(size_t name_at, const char* name) {
  Sector s = signed_sector();
  s[0] = 0xEB, s[1] = 0x58, s[2] = 0x90;
  put_text(s, 3, "mkfs.fat");
  s[11] = 0x00, s[12] = 0x02;
  s[13] = 8;
  // The name sits at 82 for FAT32 and at 54 for FAT12 and FAT16. FatUnnamed passes eight spaces
  // and still expects a file system, with an empty name.
  put_text(s, name_at, name);
  return s;
}

// The label becomes part of the test's name, so it must be unique and hold only letters and
// digits. Cases that expect no name give "" and not null, which EXPECT_STREQ tells apart.
struct ZeroCase {
  const char* label;
  Sector sector;
  SectorZero kind;
  const char* file_system;
};

// Without this, googletest would dump the raw bytes of the struct, sector included, when a case
// fails. It is found by argument-dependent lookup, so it must stay in the namespace of ZeroCase.
void PrintTo(const ZeroCase& c, std::ostream* out) { *out << c.label; }

class ClassifySectorZero : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(ClassifySectorZero, TellsWhatTheSectorHolds) {
  const SectorZeroKind kind = classify_sector_zero(GetParam().sector);
  EXPECT_EQ(kind.kind, GetParam().kind);
  EXPECT_STREQ(kind.file_system, GetParam().file_system);
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, ClassifySectorZero,
    ::testing::Values(
        ZeroCase{"Zeros", Sector{}, SectorZero::kNoSignature, ""},
        ZeroCase{"SignatureReversed",
                 [] {
                   Sector s{};
                   s[510] = 0xAA, s[511] = 0x55;
                   return s;
                 }(),
                 SectorZero::kNoSignature, ""},
        ZeroCase{"EmptyTable", signed_sector(), SectorZero::kEmptyPartitionTable, ""},
        ZeroCase{"OnePartition",
                 [] {
                   Sector s = signed_sector();
                   put_entry(s, 0, 0x80, 0x0C, 100000);
                   return s;
                 }(),
                 SectorZero::kPartitionTable, ""},
        // A boot loader's jump before a table that holds a partition.
        ZeroCase{"LoaderBeforeATable",
                 [] {
                   Sector s = fat_boot_sector(82, "FAT32   ");
                   // Slot 0 stays blank, so an empty first entry must not end the search for a
                   // partition. The same sector without this entry is the Fat32 case.
                   put_entry(s, 1, 0x00, 0x83, 5000);
                   return s;
                 }(),
                 SectorZero::kPartitionTable, ""},
        ZeroCase{"Fat32", fat_boot_sector(82, "FAT32   "), SectorZero::kFileSystem, "FAT32"},
        ZeroCase{"Fat16", fat_boot_sector(54, "FAT16   "), SectorZero::kFileSystem, "FAT16"},
        ZeroCase{"Fat12", fat_boot_sector(54, "FAT12   "), SectorZero::kFileSystem, "FAT12"},
        ZeroCase{"FatUnnamed", fat_boot_sector(54, "        "), SectorZero::kFileSystem, ""},
        // Boot code where the entries would be: no table, the file system.
        ZeroCase{"FatWithCodeOverTheEntries",
                 [] {
                   Sector s = fat_boot_sector(82, "FAT32   ");
                   // Every byte lies between 0x31 and 0x37, so no entry's status byte is 0x00 or
                   // 0x80: slot 0 gets 0x36 and slot 1 gets 0x31. The loop stops at 510 to keep
                   // the signature.
                   for (size_t i = 446; i < 510; ++i) s[i] = static_cast<uint8_t>(0x31 + i % 7);
                   return s;
                 }(),
                 SectorZero::kFileSystem, "FAT32"},
        ZeroCase{"JumpButNoSectorSize",
                 [] {
                   Sector s = fat_boot_sector(82, "FAT32   ");
                   // The jump and the name remain, but they do not make a file system without a
                   // sector size. The blank entries then read as an empty table.
                   s[11] = 0, s[12] = 0;
                   return s;
                 }(),
                 SectorZero::kEmptyPartitionTable, ""},
        ZeroCase{"FatWithNoSectorsPerCluster",
                 [] {
                   Sector s = fat_boot_sector(54, "FAT16   ");
                   s[13] = 0;
                   return s;
                 }(),
                 SectorZero::kEmptyPartitionTable, ""},
        ZeroCase{"FatOf4096ByteSectors",
                 [] {
                   Sector s = fat_boot_sector(82, "FAT32   ");
                   // Little-endian 0x1000, which is 4096. The signature is still expected at 510,
                   // not at the end of the larger sector.
                   s[11] = 0x00, s[12] = 0x10;
                   return s;
                 }(),
                 SectorZero::kFileSystem, "FAT32"},
        ZeroCase{"FatWithANearJump",
                 [] {
                   Sector s = fat_boot_sector(54, "FAT16   ");
                   // A near jump has a two-byte displacement, so the third byte belongs to it and
                   // need not be a NOP.
                   s[0] = 0xE9, s[1] = 0x00, s[2] = 0x01;
                   return s;
                 }(),
                 SectorZero::kFileSystem, "FAT16"},
        // A short jump with no NOP after it is no boot sector a format writes.
        ZeroCase{"ShortJumpWithoutNop",
                 [] {
                   Sector s = fat_boot_sector(54, "FAT16   ");
                   s[2] = 0x00;
                   return s;
                 }(),
                 SectorZero::kEmptyPartitionTable, ""},
        ZeroCase{"Ntfs",
                 [] {
                   Sector s = signed_sector();
                   s[0] = 0xEB, s[1] = 0x52, s[2] = 0x90;
                   // Bytes 11 to 13 stay zero, which would rule out a FAT; here the jump and this
                   // name are enough.
                   put_text(s, 3, "NTFS    ");
                   return s;
                 }(),
                 SectorZero::kFileSystem, "NTFS"},
        ZeroCase{"ExFat",
                 [] {
                   Sector s = signed_sector();
                   s[0] = 0xEB, s[1] = 0x76, s[2] = 0x90;
                   // The sector holds the name in capitals and padded, while the expected result
                   // is spelled exFAT.
                   put_text(s, 3, "EXFAT   ");
                   return s;
                 }(),
                 SectorZero::kFileSystem, "exFAT"}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace sarvelt
