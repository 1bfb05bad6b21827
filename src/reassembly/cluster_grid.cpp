// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/cluster_grid.h"

#include "disk/boot_sector.h"

namespace sarvelt {

namespace {

constexpr uint32_t kLargestCluster = 256;
constexpr size_t kMinimumStarts = 4;
constexpr uint8_t kSectorShift = 9;          // 512-byte sectors
constexpr uint8_t kLargestClusterShift = 8;  // 256 sectors

// A FAT volume: a jump, 512-byte sectors, a cluster of 2^n sectors, at
// least one FAT (four at most), reserved sectors.
bool fat_grid(std::span<const uint8_t> bytes, uint64_t sector, ClusterGrid* grid) {
  FatBootSector fat;
  if (!decode_fat_boot_sector(bytes, &fat)) return false;
  if (fat.jump[0] != 0xEB && fat.jump[0] != 0xE9) return false;
  if (fat.bytes_per_sector != 512 || !fat.cluster_is_power_of_two() ||
      fat.reserved_sectors == 0 || fat.fat_count == 0 || fat.fat_count > 4 ||
      fat.fat_sectors() == 0)
    return false;
  grid->first_sector = sector + fat.data_area_offset();
  grid->sectors_per_cluster = fat.sectors_per_cluster;
  return true;
}

// An exFAT volume: 512-byte sectors, clusters of 2^n sectors from the
// cluster heap's offset.
bool exfat_grid(std::span<const uint8_t> bytes, uint64_t sector, ClusterGrid* grid) {
  ExfatBootSector exfat;
  if (!decode_exfat_boot_sector(bytes, &exfat) || exfat.bytes_per_sector_shift != kSectorShift ||
      exfat.sectors_per_cluster_shift > kLargestClusterShift || exfat.cluster_heap_offset == 0)
    return false;
  grid->first_sector = sector + exfat.cluster_heap_offset;
  grid->sectors_per_cluster = uint32_t{1} << exfat.sectors_per_cluster_shift;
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
  if (!has_boot_signature(bytes)) return false;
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
