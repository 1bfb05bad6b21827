// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/sector_reader.h"

#include <cstddef>

#include "disk/firmware_read.h"

namespace sarvelt {

uint16_t read_sectors(DiskService& disk, uint16_t count, uint64_t sector, uint8_t* buffer,
                      uint8_t drive, ReadStream stream) {
  const DiskAddressPacket packet = build_disk_address_packet(count, sector, buffer);
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (extended_read(disk, kExtendedReadService, drive, packet, stream)) return 0;
  }
  // A single sector has had its five attempts; a longer run is read once
  // more sector by sector, to keep every sector the damage spared.
  if (count == 1) return 1;
  bool all_read = true;
  for (uint16_t s = 0; s < count; ++s) {
    const DiskAddressPacket one =
        build_disk_address_packet(1, sector + s, buffer + static_cast<size_t>(s) * kSectorBytes);
    all_read = extended_read(disk, kExtendedReadService, drive, one, stream) && all_read;
  }
  return all_read ? 0 : 1;
}

}  // namespace sarvelt
