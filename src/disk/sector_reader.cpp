// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/sector_reader.h"

#include <cstddef>
#include <cstring>

#include "disk/firmware_read.h"

namespace sarvelt {

namespace {

// Notes `sector` unless it lies at or past the disk's end (a sector that is
// not there is no damage). The end is asked only here, on a failure.
void note_if_on_disk(DiskService& disk, uint8_t drive, uint64_t sector, UnreadSectors* unread) {
  if (unread == nullptr || sector >= disk.sector_total(drive)) return;
  note_unread_sector(*unread, sector);
}

}  // namespace

uint16_t read_sectors(DiskService& disk, uint16_t count, uint64_t sector, uint8_t* buffer,
                      uint8_t drive, ReadStream stream, UnreadSectors* unread) {
  const DiskAddressPacket packet = build_disk_address_packet(count, sector, buffer);
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (extended_read(disk, kExtendedReadService, drive, packet, stream)) return 0;
  }
  // A single sector has had its five attempts; a longer run is read once
  // more sector by sector, to keep every sector the damage spared.
  if (count == 1) {
    note_if_on_disk(disk, drive, sector, unread);
    return 1;
  }
  bool all_read = true;
  for (uint16_t s = 0; s < count; ++s) {
    const DiskAddressPacket one =
        build_disk_address_packet(1, sector + s, buffer + static_cast<size_t>(s) * kSectorBytes);
    if (!extended_read(disk, kExtendedReadService, drive, one, stream)) {
      all_read = false;
      note_if_on_disk(disk, drive, sector + s, unread);
    }
  }
  return all_read ? 0 : 1;
}

void note_unread_sector(UnreadSectors& unread, uint64_t sector) {
  ++unread.notes;
  UnreadSectors::Run* const runs = unread.runs;
  // The first run that ends at or after `sector` (its end is first + count).
  int i = 0;
  while (i < unread.run_count && runs[i].first + runs[i].count < sector) ++i;
  if (i < unread.run_count && runs[i].first <= sector) {
    if (sector < runs[i].first + runs[i].count) return;  // already held
    // Right behind run i: it grows, and meets the next run when that one
    // begins at the sector after.
    ++runs[i].count;
    if (i + 1 < unread.run_count && runs[i + 1].first == sector + 1) {
      runs[i].count += runs[i + 1].count;
      std::memmove(runs + i + 1, runs + i + 2,
                   sizeof runs[0] * static_cast<size_t>(unread.run_count - i - 2));
      --unread.run_count;
    }
    return;
  }
  if (i < unread.run_count && runs[i].first == sector + 1) {  // right before run i
    --runs[i].first;
    ++runs[i].count;
    return;
  }
  if (unread.run_count == UnreadSectors::kRuns) {
    ++unread.unplaced;
    return;
  }
  std::memmove(runs + i + 1, runs + i, sizeof runs[0] * static_cast<size_t>(unread.run_count - i));
  runs[i] = UnreadSectors::Run{sector, 1};
  ++unread.run_count;
}

uint64_t unread_sector_count(const UnreadSectors& unread) {
  uint64_t sectors = unread.unplaced;
  for (int i = 0; i < unread.run_count; ++i) sectors += unread.runs[i].count;
  return sectors;
}

}  // namespace sarvelt
