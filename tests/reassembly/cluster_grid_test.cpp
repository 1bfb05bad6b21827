// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/cluster_grid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text/byte_order.h"
#include "picture/photo_tools.h"

namespace sarvelt {
namespace {

// A FAT boot sector with the fields the grid is told by.
std::vector<uint8_t> fat_boot(uint8_t sectors_per_cluster, uint16_t reserved, uint8_t fats,
                              uint16_t root_entries, uint16_t fat16_sectors,
                              uint32_t fat32_sectors) {
  // Starts from zeros, so a field that is not set below reads as 0. The defaults are a sector that
  // the grid accepts as long as the arguments are sound; callers break single bytes afterwards.
  std::vector<uint8_t> b(512, 0);
  b[0] = 0xEB;
  store_le16(&b[11], 512);
  b[13] = sectors_per_cluster;
  store_le16(&b[14], reserved);
  b[16] = fats;
  store_le16(&b[17], root_entries);
  // Both FAT sizes are always written. A nonzero 16-bit size at 22 wins over the 32-bit one at 36,
  // so a FAT32 case has to pass 0 here.
  store_le16(&b[22], fat16_sectors);
  store_le32(&b[36], fat32_sectors);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

TEST(ClusterGrid, IsToldByAFatOrExfatBootSector) {
  struct Case {
    const char* label;
    std::vector<uint8_t> sector;
    bool grid;
    uint64_t first_sector;  // at boot sector 0x800
    uint32_t sectors_per_cluster;
  };
  // The exFAT fields are the cluster heap's offset in sectors at 88 and two powers of two: 9 at
  // 108 for sectors of 512 bytes, 6 at 109 for clusters of 64 sectors.
  std::vector<uint8_t> exfat(512, 0);
  std::memcpy(&exfat[3], "EXFAT   ", 8);
  store_le32(&exfat[88], 0x1000);
  exfat[108] = 9;
  exfat[109] = 6;
  exfat[510] = 0x55;
  exfat[511] = 0xAA;
  // Each variant from here on changes one thing in a sector that is otherwise accepted, so a
  // refusal can only come from that change.
  std::vector<uint8_t> no_signature = fat_boot(64, 1, 2, 512, 250, 0);
  no_signature[511] = 0;
  std::vector<uint8_t> odd_cluster = fat_boot(3, 1, 2, 512, 250, 0);
  std::vector<uint8_t> no_jump = fat_boot(64, 1, 2, 512, 250, 0);
  no_jump[0] = 0;
  std::vector<uint8_t> near_jump = fat_boot(64, 1, 2, 512, 250, 0);
  near_jump[0] = 0xE9;
  std::vector<uint8_t> large_sectors = fat_boot(8, 1, 2, 512, 250, 0);
  store_le16(&large_sectors[11], 4096);
  // One byte short: the second signature byte is gone, so the length has to be checked before
  // offset 511 is read.
  std::vector<uint8_t> truncated = fat_boot(64, 1, 2, 512, 250, 0);
  truncated.resize(511);
  std::vector<uint8_t> exfat_large_sectors = exfat;
  exfat_large_sectors[108] = 12;
  std::vector<uint8_t> exfat_huge_cluster = exfat;
  // A shift of 9 would make clusters of 512 sectors, which are refused; the shift of 8 below gives
  // 256, the largest accepted.
  exfat_huge_cluster[109] = 9;
  std::vector<uint8_t> exfat_largest_cluster = exfat;
  exfat_largest_cluster[109] = 8;
  std::vector<uint8_t> exfat_no_heap = exfat;
  store_le32(&exfat_no_heap[88], 0);
  // The expected first sector is the boot sector plus the reserved sectors, all FATs and the root
  // directory. For Fat16 the root's 512 entries of 32 bytes fill 32 sectors, so the sum is 2048 +
  // 1 + 500 + 32 = 2581.
  const Case cases[] = {
      // FAT16: 1 reserved, two FATs of 250, a root of 512 entries (32 sectors).
      {"Fat16", fat_boot(64, 1, 2, 512, 250, 0), true, 0x800 + 1 + 500 + 32, 64},
      // FAT32: the FAT's size at 36, no root area.
      {"Fat32", fat_boot(8, 32, 2, 0, 0, 0x3F1), true, 0x800 + 32 + 2 * 0x3F1, 8},
      // A FAT32 boot sector's 32-bit size is not read when the 16-bit one is set.
      {"Fat16SizeFirst", fat_boot(16, 4, 2, 512, 200, 0x12345), true, 0x800 + 4 + 400 + 32, 16},
      {"NearJump", near_jump, true, 0x800 + 1 + 500 + 32, 64},
      {"Exfat", exfat, true, 0x800 + 0x1000, 64},
      {"ExfatLargestCluster", exfat_largest_cluster, true, 0x800 + 0x1000, 256},
      {"NoSignature", no_signature, false, 0, 0},
      {"Truncated", truncated, false, 0, 0},
      {"ClusterNotAPowerOfTwo", odd_cluster, false, 0, 0},
      {"NoSectorsPerCluster", fat_boot(0, 1, 2, 512, 250, 0), false, 0, 0},
      {"NoReservedSectors", fat_boot(64, 0, 2, 512, 250, 0), false, 0, 0},
      {"NoFat", fat_boot(64, 1, 0, 512, 250, 0), false, 0, 0},
      {"FiveFats", fat_boot(64, 1, 5, 512, 250, 0), false, 0, 0},
      {"NoFatSize", fat_boot(64, 1, 2, 512, 0, 0), false, 0, 0},
      {"SectorsOf4096Bytes", large_sectors, false, 0, 0},
      {"NoJump", no_jump, false, 0, 0},
      {"ExfatSectorsOf4096Bytes", exfat_large_sectors, false, 0, 0},
      {"ExfatClusterOver256Sectors", exfat_huge_cluster, false, 0, 0},
      {"ExfatNoClusterHeap", exfat_no_heap, false, 0, 0},
      {"Zeros", std::vector<uint8_t>(512, 0), false, 0, 0},
  };
  for (const Case& c : cases) {
    ClusterGrid grid;
    EXPECT_EQ(grid_from_boot_sector(c.sector, 0x800, &grid), c.grid) << c.label;
    // After a refusal the grid's contents are left unchecked; the zeros in those cases are only
    // fillers.
    if (!c.grid) continue;
    EXPECT_EQ(grid.first_sector, c.first_sector) << c.label;
    EXPECT_EQ(grid.sectors_per_cluster, c.sectors_per_cluster) << c.label;
  }
}

TEST(ClusterGrid, AgreesWithMkfsFat) {
  // mkfs.fat lays the data area out (FAT16: the root directory before it);
  // mtools' first file lands on cluster 2, the data area's first.
  picture::testing::Scratch dir;
  const std::string image = dir.file("stick.img");
  const std::string text = dir.file("a.txt");
  if (picture::testing::run_shell("truncate -s 40M '" + image + "' && mkfs.fat -F 16 -s 8 '" +
                                  image + "' >/dev/null 2>&1 && printf 'FIRSTFILE' > '" + text +
                                  "' && mcopy -i '" + image + "' '" + text + "' ::A.TXT") != 0)
    GTEST_SKIP() << "mkfs.fat or mtools cannot be run here";
  const std::vector<uint8_t> bytes = picture::testing::read_bytes(image);
  ASSERT_GE(bytes.size(), 512u);
  ClusterGrid grid;
  // The image is a bare volume without a partition table, so its boot sector is sector 0 and
  // first_sector counts from the start of the image.
  ASSERT_TRUE(grid_from_boot_sector({bytes.data(), 512}, 0, &grid));
  EXPECT_EQ(grid.sectors_per_cluster, 8u);
  const size_t file_at = static_cast<size_t>(grid.first_sector) * 512;
  // Stops the test before the iterators below could run past the end of the image if the grid were
  // wrong.
  ASSERT_LT(file_at + 9, bytes.size());
  EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(file_at),
                        bytes.begin() + static_cast<long>(file_at) + 9),
            "FIRSTFILE");
}

TEST(ClusterGrid, IsWorkedOutFromThePhotosStarts) {
  // Here first_sector is the remainder modulo the cluster size, not an absolute sector, because
  // starts alone fix a grid only up to whole clusters.
  struct Case {
    const char* label;
    std::vector<uint32_t> starts;
    uint64_t first_sector;
    uint32_t sectors_per_cluster;
  };
  // In the first case every start leaves 0x22 modulo 64, though the gaps between them differ. The
  // two starts of TooFewToTell lie 64 apart, yet the fallback of 8 is expected, with 0x823 % 8 = 3
  // as the remainder.
  const Case cases[] = {
      {"Clusters of 64 from 0x822", {0x822, 0x862, 0x8E2, 0x1022, 0x40E2}, 0x22, 64},
      // One start in ten off the grid does not move it.
      {"OneStrayStart",
       {0x800, 0x840, 0x880, 0x8C0, 0x900, 0x940, 0x980, 0x9C0, 0xA00, 0xA13},
       0, 64},
      {"Unaligned", {0x801, 0x803, 0x807, 0x80C, 0x811}, 0, 1},
      {"TooFewToTell", {0x823, 0x863}, 0x823 % 8, 8},
      {"None", {}, 0, 8},
  };
  for (const Case& c : cases) {
    const ClusterGrid grid = grid_from_starts(c.starts);
    EXPECT_EQ(grid.sectors_per_cluster, c.sectors_per_cluster) << c.label;
    EXPECT_EQ(grid.first_sector % grid.sectors_per_cluster, c.first_sector) << c.label;
  }
}

TEST(ClusterGrid, BoundariesLieEveryClusterFromTheFirstEitherWay) {
  // boundary_from rounds up to the next boundary and returns a boundary unchanged. The first
  // sector is no lower limit: 0x7E2 is one cluster before 0x822, and 0x822 is 32 clusters past
  // 0x22, so the search from 0 ends at 0x22.
  const ClusterGrid grid{0x822, 64};
  EXPECT_EQ(grid.boundary_from(0x822), 0x822u);
  EXPECT_EQ(grid.boundary_from(0x823), 0x862u);
  EXPECT_EQ(grid.boundary_from(0x7E2), 0x7E2u);
  EXPECT_EQ(grid.boundary_from(0x7E3), 0x822u);
  EXPECT_EQ(grid.boundary_from(0), 0x22u);
  EXPECT_TRUE(grid.is_boundary(0x862));
  EXPECT_TRUE(grid.is_boundary(0x22));
  EXPECT_FALSE(grid.is_boundary(0x861));
}

}  // namespace
}  // namespace sarvelt
