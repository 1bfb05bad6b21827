// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/cluster_grid.h"

#include <cstring>

#include "platform/text/byte_order.h"

namespace sarvelt {

namespace {

// Finds the cluster size and one boundary sector, either from the fields of a boot sector or by a
// vote among start sectors. Both ways fill a ClusterGrid, whose methods then round sectors to
// boundaries or test them. The boundaries run on in both directions from first_sector, so sectors
// before it are on the grid too.
constexpr uint32_t kLargestCluster = 256;
constexpr size_t kMinimumStarts = 4;

bool is_power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The FAT BIOS parameter block: 512-byte sectors, a cluster of 2^n sectors,
// at least one FAT, reserved sectors.
bool fat_grid(std::span<const uint8_t> b, uint64_t sector, ClusterGrid* grid) {
  if (b[0] != 0xEB && b[0] != 0xE9) return false;
  const uint16_t bytes_per_sector = load_le16(&b[11]);
  const uint8_t sectors_per_cluster = b[13];
  const uint16_t reserved = load_le16(&b[14]);
  const uint8_t fats = b[16];
  const uint16_t root_entries = load_le16(&b[17]);
  uint32_t fat_sectors = load_le16(&b[22]);
  // A zero 16-bit count means that the size is in the 32-bit field, as on FAT32.
  if (fat_sectors == 0) fat_sectors = load_le32(&b[36]);
  if (bytes_per_sector != 512 || !is_power_of_two(sectors_per_cluster) || reserved == 0 ||
      fats == 0 || fats > 4 || fat_sectors == 0)
    return false;
  // Root entries take 32 bytes each, rounded up to whole sectors: 512 entries make 32 sectors, and
  // 0 entries make none.
  const uint64_t root_sectors = (uint64_t{root_entries} * 32 + 511) / 512;
  grid->first_sector = sector + reserved + uint64_t{fats} * fat_sectors + root_sectors;
  grid->sectors_per_cluster = sectors_per_cluster;
  return true;
}

// The exFAT boot sector: "EXFAT   ", 512-byte sectors (shift 9), clusters of
// 2^n sectors from the cluster heap's offset.
bool exfat_grid(std::span<const uint8_t> b, uint64_t sector, ClusterGrid* grid) {
  // The shift limit of 8 keeps a cluster at 256 sectors or fewer.
  if (std::memcmp(&b[3], "EXFAT   ", 8) != 0 || b[108] != 9 || b[109] > 8) return false;
  const uint32_t heap = load_le32(&b[88]);
  if (heap == 0) return false;
  grid->first_sector = sector + heap;
  grid->sectors_per_cluster = uint32_t{1} << b[109];
  return true;
}

}  // namespace

uint64_t ClusterGrid::boundary_from(uint64_t sector) const {
  if (sector <= first_sector) {
    // Rounding the distance down moves the result up to the next boundary: with first_sector 100
    // and clusters of 8, sector 90 gives 100 - 8 = 92.
    return first_sector - (first_sector - sector) / sectors_per_cluster * sectors_per_cluster;
  }
  const uint64_t past = (sector - first_sector + sectors_per_cluster - 1) / sectors_per_cluster;
  return first_sector + past * sectors_per_cluster;
}

bool ClusterGrid::is_boundary(uint64_t sector) const {
  const uint64_t distance = sector >= first_sector ? sector - first_sector : first_sector - sector;
  return distance % sectors_per_cluster == 0;
}

bool grid_from_boot_sector(std::span<const uint8_t> bytes, uint64_t sector, ClusterGrid* grid) {
  if (bytes.size() < 512 || bytes[510] != 0x55 || bytes[511] != 0xAA) return false;
  // Each parser writes *grid only after its checks pass, so a failed try leaves it unchanged.
  return exfat_grid(bytes, sector, grid) || fat_grid(bytes, sector, grid);
}

ClusterGrid grid_from_starts(std::span<const uint32_t> starts) {
  ClusterGrid grid;
  if (starts.empty()) return grid;
  grid.first_sector = starts[0] % grid.sectors_per_cluster;
  if (starts.size() < kMinimumStarts) return grid;
  // Larger sizes go first because starts that share a boundary at 16 sectors share one at 8 as
  // well. At size 1 every residue is 0, so the search succeeds there at the latest.
  for (uint32_t size = kLargestCluster; size >= 1; size /= 2) {
    // The residue most starts share: the first start's, or failing that
    // the one held by the most of the first few.
    for (size_t candidate = 0; candidate < starts.size() && candidate < 8; ++candidate) {
      const uint32_t residue = starts[candidate] % size;
      size_t on_grid = 0;
      for (uint32_t start : starts) on_grid += start % size == residue;
      // Nine in ten without fractions: of 10 starts 9 are enough, but of 4 all must agree, as 3
      // gives 30 against 36.
      if (on_grid * 10 >= starts.size() * 9) {
        grid.first_sector = residue;
        grid.sectors_per_cluster = size;
        return grid;
      }
    }
  }
  return grid;
}

}  // namespace sarvelt
