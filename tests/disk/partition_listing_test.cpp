// SPDX-License-Identifier: GPL-3.0-or-later
// The partition listing: system texts, the row layout and the whole listing
// as it reaches the console.
#include "disk/partition_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/names.h"
#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::TestProgram;

// Status and type are both uint8_t and sit side by side, so swapping them still compiles. The CHS
// bytes are not set here, and no test in this file checks them.
PartitionEntry entry(uint8_t status, uint8_t type, uint32_t start, uint32_t count) {
  PartitionEntry e;
  e.status = status;
  e.type = type;
  e.start_sector = start;
  e.sector_count = count;
  return e;
}

// The console writes every "\n" as CR LF.
std::string as_written(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct SystemCase {
  uint8_t type;
  const char* text;
};

// Every text is nine characters wide, padding included, which keeps the size column in place
// whatever the type. The extended types 05 and 0F have no name of their own. Type 07 gives NTFS
// here because only the type byte is passed in; exFAT is told apart in the full listing.
const SystemCase kSystemCases[] = {
    {0x04, "  FAT16  "}, {0x06, "  FAT16  "}, {0x0E, "  FAT16  "}, {0x07, "  NTFS   "},
    {0x0B, "  FAT32  "}, {0x0C, "  FAT32  "}, {0x01, "  OTHER  "}, {0x08, "  OTHER  "},
    {0x09, "  OTHER  "}, {0x0A, "  OTHER  "}, {0x0D, "  OTHER  "}, {0x83, "  OTHER  "},
    {0x05, "  OTHER  "}, {0x0F, "  OTHER  "}, {0xFF, "  OTHER  "},
};

TEST(SystemText, NamesByType) {
  for (const SystemCase& c : kSystemCases) {
    // The braces turn the byte into an int, since a uint8_t would be streamed as a character in
    // the failure message.
    EXPECT_STREQ(system_text(c.type), c.text) << "type 0x" << std::hex << int{c.type};
  }
}

struct RowCase {
  const char* name;
  PartitionEntry row;
  int16_t level;
  const char* text;
};

// Start and count appear in lower-case hexadecimal, the size in decimal megabytes rounded down:
// 2048 sectors of 512 bytes make 1MB, 2047 make 0MB, and FFFFFFFF make 2097151MB. Only status 80
// shows as A; its neighbours 7F and 81 both show as N.
const RowCase kRowCases[] = {
    {"ActiveNtfsOneMegabyte", entry(0x80, 0x07, 0x3F, 2048), 0,
     "  0:    A          3f        800   NTFS            1MB \n"},
    {"JustUnderOneMegabyte", entry(0x81, 0x83, 0x1000, 2047), 1,
     "  1:    N        1000        7ff   OTHER           0MB \n"},
    {"LargestValues", entry(0x00, 0x0C, 0xFFFFFFFF, 0xFFFFFFFF), 23,
     " 23:    N    ffffffff   ffffffff   FAT32     2097151MB \n"},
    {"StatusJustBelowActive", entry(0x7F, 0x0E, 0, 0x1000), 5,
     "  5:    N           0       1000   FAT16           2MB \n"},
};

TEST(PartitionRow, FormatsFixedColumns) {
  for (const RowCase& c : kRowCases) {
    SCOPED_TRACE(c.name);
    char text[kPartitionRowBytes];
    format_partition_row(text, sizeof text, c.row, c.level);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(std::string(text).size(), 56u);

    // A new program for each case, so the console holds this row's output and nothing from the
    // rows before it.
    TestProgram t;
    print_partition_row(t.program.platform.console, &c.row, c.level);
    EXPECT_EQ(t.console.output(), as_written(c.text));
  }
}

TEST(PartitionRow, NoRowPrintsNothing) {
  TestProgram t;
  print_partition_row(t.program.platform.console, nullptr, 3);
  EXPECT_EQ(t.console.output(), "");
}

TEST(PartitionListing, ShowsOneRowPerLevelWithGaps) {
  TestProgram t;
  t.program.drive_number = 0x81;
  PartitionList& list = t.program.partitions;
  // Level 0 holds only an extended entry; level 2 only a link.
  list.entries[0] = entry(0x00, 0x0F, 0x800, 0x100000);
  // 7FFC1 is 524225 sectors, 63 short of 256MB, so the size rounds down to 255MB. In the same way
  // 3F7C1 at entry 4 is 63 sectors short of 127MB and shows as 126MB.
  list.entries[1] = entry(0x80, 0x07, 0x83F, 0x7FFC1);
  list.entries[2] = entry(0x00, 0x05, 0x80800, 0x7F800);
  list.entries[3] = entry(0x00, 0x05, 0xC0000, 0x3F800);
  list.entries[4] = entry(0x81, 0x0B, 0xC003F, 0x3F7C1);
  list.entry_count = 5;
  // A row holds an index into the entries, and the printed number is the level, not that index:
  // level 3 shows entry 4 as "3:". Levels 0 and 2 are left unset and must print no line, not even
  // an empty one.
  list.rows[1] = 1;
  list.rows[3] = 4;
  list.level_count = 4;

  print_partition_listing(t.program);

  const std::string want = std::string(kBanner) +
                           " Hard disk number : 0x81\n"
                           " NO. State   Start      Max       System      Size\n"
                           "  1:    A         83f      7ffc1   NTFS          255MB \n"
                           "  3:    N       c003f      3f7c1   FAT32         126MB \n";
  EXPECT_EQ(t.console.output(), as_written(want));
}

TEST(PartitionListing, RowsBeyondTheLevelCountAreNotShown) {
  TestProgram t;
  PartitionList& list = t.program.partitions;
  list.entries[0] = entry(0x80, 0x06, 63, 4096);
  list.entries[1] = entry(0x00, 0x07, 8000, 4096);
  list.entry_count = 2;
  list.rows[0] = 0;
  // Level 1 has a valid row and a stored entry, so only the level count of 1 can keep it out of
  // the listing.
  list.rows[1] = 1;
  list.level_count = 1;

  print_partition_listing(t.program);

  const std::string want = std::string(kBanner) +
                           " Hard disk number : 0x80\n"
                           " NO. State   Start      Max       System      Size\n"
                           "  0:    A          3f       1000   FAT16           2MB \n";
  EXPECT_EQ(t.console.output(), as_written(want));
}

// Type 07 is NTFS's and exFAT's: the partition's first sector tells them
// apart, and one that cannot be read is taken for NTFS's, as before.
TEST(PartitionListing, NamesExfatByItsBootSector) {
  std::vector<uint8_t> image(64 * 512, 0);
  const auto name = [&image](uint32_t sector, const char* text) {
    // The name takes bytes 3 to 10 of the sector. Exactly eight bytes are copied, so each text
    // must be padded to eight characters.
    std::memcpy(image.data() + sector * 512 + 3, text, 8);
  };
  name(8, "EXFAT   ");
  name(16, "NTFS    ");
  name(24, "EXFAT   ");
  name(32, "EXFAT   ");  // type 0C: its type names it
  TestProgram t(image);
  // Sector 24 does carry the exFAT name, so the NTFS shown for level 2 can only come from the
  // failed read.
  t.disk.fail_always(24);
  PartitionList& list = t.program.partitions;
  list.entries[0] = entry(0x00, 0x07, 8, 8);
  list.entries[1] = entry(0x00, 0x07, 16, 8);
  list.entries[2] = entry(0x00, 0x07, 24, 8);
  list.entries[3] = entry(0x00, 0x0C, 32, 8);
  list.entry_count = 4;
  for (int16_t level = 0; level < 4; ++level) list.rows[level] = level;
  list.level_count = 4;

  print_partition_listing(t.program);

  // Starts are in hexadecimal, so sectors 16, 24 and 32 read 10, 18 and 20. Eight sectors are 4096
  // bytes, hence 0MB on each row.
  const std::string want = std::string(kBanner) +
                           " Hard disk number : 0x80\n"
                           " NO. State   Start      Max       System      Size\n"
                           "  0:    N           8          8   exFAT           0MB \n"
                           "  1:    N          10          8   NTFS            0MB \n"
                           "  2:    N          18          8   NTFS            0MB \n"
                           "  3:    N          20          8   FAT32           0MB \n";
  EXPECT_EQ(t.console.output(), as_written(want));
}

}  // namespace
}  // namespace sarvelt
