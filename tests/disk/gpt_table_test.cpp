// SPDX-License-Identifier: GPL-3.0-or-later
// The GPT of a disk in memory: its header and entries checked by their
// CRC32, the backup at the disk's end taken where the primary copy is
// damaged, and each partition a row named by its type.
#include "disk/gpt_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/boot_sector.h"
#include "disk/partition_chain.h"
#include "platform/text/byte_order.h"
#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::TestProgram;

constexpr uint64_t kDiskSectors = 2048;
constexpr char kEfi[] = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr char kBasicData[] = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
constexpr char kLinux[] = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
constexpr char kSwap[] = "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F";

void store_le64(uint8_t* p, uint64_t v) {
  store_le32(p, static_cast<uint32_t>(v));
  store_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The GUID "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" as a GPT stores it.
void store_guid(uint8_t* out, const char* text) {
  uint8_t bytes[16];
  int n = 0;
  for (const char* c = text; *c != '\0' && n < 16; ++c) {
    if (*c == '-') continue;
    bytes[n++] = static_cast<uint8_t>(std::stoi(std::string(c, 2), nullptr, 16));
    ++c;
  }
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) out[i] = bytes[order[i]];
}

struct Partition {
  const char* type;
  uint64_t first;
  uint64_t last;
  uint64_t attributes = 0;
};

// A disk of kDiskSectors with a protective record, both GPT copies (128
// entries of 128 bytes: 32 sectors each) and `parts`.
class GptDisk {
 public:
  explicit GptDisk(const std::vector<Partition>& parts) : image_(kDiskSectors * 512, 0) {
    uint8_t* mbr = image_.data();
    mbr[446 + 4] = 0xEE;
    store_le32(mbr + 446 + 8, 1);
    store_le32(mbr + 446 + 12, static_cast<uint32_t>(kDiskSectors - 1));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::vector<uint8_t> entries(128 * 128, 0);
    for (size_t i = 0; i < parts.size(); ++i) {
      uint8_t* entry = entries.data() + i * 128;
      store_guid(entry, parts[i].type);
      entry[16] = static_cast<uint8_t>(i + 1);  // a partition GUID of its own
      store_le64(entry + 32, parts[i].first);
      store_le64(entry + 40, parts[i].last);
      store_le64(entry + 48, parts[i].attributes);
    }
    write_copy(1, kDiskSectors - 1, 2, entries);
    write_copy(kDiskSectors - 1, 1, kDiskSectors - 33, entries);
  }

  uint8_t* sector(uint64_t n) { return image_.data() + n * 512; }
  const std::vector<uint8_t>& image() const { return image_; }

 private:
  void write_copy(uint64_t at, uint64_t other, uint64_t entries_at,
                  const std::vector<uint8_t>& entries) {
    std::memcpy(sector(entries_at), entries.data(), entries.size());
    uint8_t* header = sector(at);
    std::memcpy(header, "EFI PART", 8);
    store_le32(header + 8, 0x00010000);
    store_le32(header + 12, 92);
    store_le64(header + 24, at);
    store_le64(header + 32, other);
    store_le64(header + 40, 34);
    store_le64(header + 48, kDiskSectors - 34);
    store_le64(header + 72, entries_at);
    store_le32(header + 80, 128);
    store_le32(header + 84, 128);
    store_le32(header + 88, gpt_crc32(entries));
    store_le32(header + 16, gpt_crc32({header, 92}));
  }

  std::vector<uint8_t> image_;
};

TEST(GptCrc32, IsTheCheckValueOfTheStandardString) {
  const char text[] = "123456789";
  EXPECT_EQ(gpt_crc32({reinterpret_cast<const uint8_t*>(text), 9}), 0xCBF43926u);
  // Going on from a part gives the whole.
  const uint32_t part = gpt_crc32({reinterpret_cast<const uint8_t*>(text), 4});
  EXPECT_EQ(gpt_crc32({reinterpret_cast<const uint8_t*>(text) + 4, 5}, part), 0xCBF43926u);
}

struct HeaderCase {
  const char* name;
  int offset;     // the byte changed (-1: none)
  uint8_t value;
  bool recheck;   // the CRC made again after the change
  bool decodes;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

const HeaderCase kHeaderCases[] = {
    {"Whole", -1, 0, false, true},
    {"AByteChanged", 40, 0x35, false, false},
    {"CrcChanged", 16, 0, false, false},
    {"NoSignature", 0, 'e', true, false},
    {"HeaderTooSmall", 12, 91, true, false},
    {"EntriesOfNoPowerOfTwo", 84, 200, true, false},
    {"EntriesTooSmall", 84, 64, true, false},
    {"EntriesOf384Bytes", 85, 1, true, false},
};

class GptHeaderDecode : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(GptHeaderDecode, TakesOnlyAWholeHeader) {
  const HeaderCase& c = GetParam();
  GptDisk disk({{kLinux, 34, 100}});
  uint8_t* header = disk.sector(1);
  if (c.offset >= 0) header[c.offset] = c.value;
  if (c.recheck) {
    std::memset(header + 16, 0, 4);
    store_le32(header + 16, gpt_crc32({header, 92}));
  }
  GptHeader decoded;
  const bool whole = decode_gpt_header({header, 512}, &decoded);
  EXPECT_EQ(whole, c.decodes);
  if (whole) {
    EXPECT_EQ(decoded.my_sector, 1u);
    EXPECT_EQ(decoded.other_sector, kDiskSectors - 1);
    EXPECT_EQ(decoded.entries_sector, 2u);
    EXPECT_EQ(decoded.entry_count, 128u);
    EXPECT_EQ(decoded.entry_bytes, 128u);
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, GptHeaderDecode, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The walk on the disk: its rows, the copy read.
struct WalkResult {
  uint16_t status;
  PartitionList list;
};

WalkResult walk(const std::vector<uint8_t>& image, uint64_t fail_sector = 0) {
  TestProgram t(image);
  if (fail_sector != 0) t.disk.fail_always(fail_sector);
  const TableReader tables{{t.program.platform.disk, 0x80, ReadStream::kTables},
                           t.program.platform.console, t.program.error};
  WalkResult result{walk_partition_chain(tables, t.program.partitions), {}};
  result.list = t.program.partitions;
  return result;
}

std::string rows_of(const PartitionList& list) {
  std::string out;
  for (int level = 0; level < list.level_count; ++level) {
    const PartitionEntry& e = list.entries[list.rows[level]];
    out += std::to_string(e.start_sector) + "+" + std::to_string(e.sector_count) + " " +
           gpt_system_text(static_cast<GptKind>(list.kinds[list.rows[level]])) +
           (e.status == kBootFlagActive ? "A" : "") + "\n";
  }
  return out;
}

struct CopyCase {
  const char* name;
  uint64_t damaged;  // a sector whose byte 20 is changed (0: none)
  uint64_t unreadable;
  bool gpt;          // the GPT is read, from the backup when `backup`
  bool backup;
};

void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }

const CopyCase kCopyCases[] = {
    {"BothWhole", 0, 0, true, false},
    {"PrimaryHeaderDamaged", 1, 0, true, true},
    {"PrimaryEntriesDamaged", 2, 0, true, true},
    {"PrimaryHeaderUnreadable", 0, 1, true, true},
    {"BackupDamagedOnly", kDiskSectors - 1, 0, true, false},
};

class GptCopies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(GptCopies, AreReadFromTheFirstWholeOne) {
  const CopyCase& c = GetParam();
  GptDisk disk({{kEfi, 34, 99}, {kLinux, 100, 1999, 4}});
  if (c.damaged != 0) disk.sector(c.damaged)[20] ^= 0x40;
  const WalkResult result = walk(disk.image(), c.unreadable);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.list.gpt, c.gpt);
  EXPECT_EQ(result.list.gpt_backup, c.backup);
  if (c.backup) {
    EXPECT_EQ(result.list.gpt_backup_sector, kDiskSectors - 1);
  }
  EXPECT_EQ(rows_of(result.list), "34+66   EFI    \n100+1900   Linux  A\n");
}

INSTANTIATE_TEST_SUITE_P(Copies, GptCopies, ::testing::ValuesIn(kCopyCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Neither copy whole: the protective record is listed as it stands.
TEST(GptCopies, NeitherWholeListsTheRecordItself) {
  GptDisk disk({{kLinux, 34, 99}});
  disk.sector(1)[20] ^= 1;
  disk.sector(kDiskSectors - 1)[20] ^= 1;
  const WalkResult result = walk(disk.image());
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.list.gpt);
  ASSERT_EQ(result.list.level_count, 1);
  EXPECT_EQ(result.list.entries[result.list.rows[0]].type, 0xEE);
  EXPECT_EQ(result.list.entries[result.list.rows[0]].sector_count, kDiskSectors - 1);
}

// The basic data type is FAT's, exFAT's and NTFS's: each partition's boot
// sector says which. Another type, or a sector that says nothing, is OTHER.
TEST(GptRows, AreNamedByTypeAndBootSector) {
  GptDisk disk({{kBasicData, 100, 199},
                {kBasicData, 200, 299},
                {kBasicData, 300, 399},
                {kBasicData, 400, 499},
                {kSwap, 500, 599},
                {kBasicData, 600, 699}});
  // A FAT boot sector: its jump, 512-byte sectors, 8 to a cluster, its type.
  const auto fat = [&disk](uint64_t sector, size_t type_at, const char* type) {
    uint8_t* boot = disk.sector(sector);
    boot[0] = 0xEB;
    boot[1] = 0x58;
    boot[2] = 0x90;
    store_le16(boot + 11, 512);
    boot[13] = 8;
    std::memcpy(boot + type_at, type, 8);
  };
  fat(100, 82, "FAT32   ");
  std::memcpy(disk.sector(200) + 3, "EXFAT   ", 8);
  std::memcpy(disk.sector(300) + 3, "NTFS    ", 8);
  fat(400, 54, "FAT16   ");
  const WalkResult result = walk(disk.image(), 600);
  EXPECT_EQ(rows_of(result.list),
            "100+100   FAT32  \n200+100   exFAT  \n300+100   NTFS   \n400+100   FAT16  \n"
            "500+100   OTHER  \n600+100   OTHER  \n");
}

// Unused entries between partitions are skipped; a partition past sector
// FFFFFFFF or ending before it begins is no row; the list shows at most its
// levels' rows.
TEST(GptRows, LeaveOutWhatTheListingCannotShow) {
  std::vector<Partition> parts{{kLinux, 34, 35},
                               {kLinux, uint64_t{1} << 32, (uint64_t{1} << 32) + 10},
                               {kLinux, 50, 40}};
  for (uint64_t i = 0; i < 40; ++i) parts.push_back({kLinux, 100 + i * 10, 109 + i * 10});
  const WalkResult result = walk(GptDisk(parts).image());
  // 43 used entries: the first 24 are kept, two of them are no row.
  EXPECT_EQ(result.list.level_count, PartitionList::kLevels - 2);
  EXPECT_EQ(result.list.entries[result.list.rows[0]].start_sector, 34u);
  EXPECT_EQ(result.list.entries[result.list.rows[1]].start_sector, 100u);
}

// A disk of 4096-byte sectors: its GPT lies in its own sectors 1 and 2 on
// (512-byte sectors 8 and 16 on) and counts in them; the rows are in the
// program's 512-byte sectors.
TEST(GptRows, OfADiskOf4096ByteSectorsAreIn512ByteSectors) {
  // The 512-byte disk's layout, each sector moved to 8 times its number.
  const GptDisk small({{kEfi, 34, 99}, {kLinux, 100, 199}});
  std::vector<uint8_t> image(kDiskSectors * 8 * 512, 0);
  for (uint64_t sector = 0; sector < kDiskSectors; ++sector)
    std::memcpy(image.data() + sector * 8 * 512, small.image().data() + sector * 512, 512);
  // The entries fill 32 of the small disk's sectors: 4 of the large disk's.
  std::memcpy(image.data() + 2 * 4096, small.image().data() + 2 * 512, 128 * 128);
  std::memcpy(image.data() + (kDiskSectors - 33) * 4096,
              small.image().data() + (kDiskSectors - 33) * 512, 128 * 128);
  TestProgram t(image);
  t.disk.set_table_sector_bytes(4096);
  const TableReader tables{{t.program.platform.disk, 0x80, ReadStream::kTables},
                           t.program.platform.console, t.program.error};
  ASSERT_EQ(walk_partition_chain(tables, t.program.partitions), 0);
  EXPECT_TRUE(t.program.partitions.gpt);
  EXPECT_FALSE(t.program.partitions.gpt_backup);
  EXPECT_EQ(rows_of(t.program.partitions), "272+528   EFI    \n800+800   Linux  \n");
}

}  // namespace
}  // namespace sarvelt
