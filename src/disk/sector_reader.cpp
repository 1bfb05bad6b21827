#include "disk/sector_reader.h"

#include <cstring>

#include "platform/byte_order.h"

namespace sarvelt {

DiskAddressPacket build_disk_address_packet(uint16_t count, uint64_t sector, uint8_t* buffer) {
  DiskAddressPacket packet;
  std::memset(packet.bytes, 0, sizeof packet.bytes);
  const auto address = reinterpret_cast<uintptr_t>(buffer);
  packet.bytes[0] = 0x10;
  packet.bytes[1] = 0;
  store_le16(packet.bytes + 2, count);
  store_le16(packet.bytes + 4, static_cast<uint16_t>(address));
  store_le16(packet.bytes + 6, static_cast<uint16_t>(address >> 16));
  store_le32(packet.bytes + 8, static_cast<uint32_t>(sector));
  store_le32(packet.bytes + 12, static_cast<uint32_t>(sector >> 32));
  packet.transfer_buffer = buffer;
  return packet;
}

uint16_t read_sectors(DiskService& disk, uint16_t count, uint64_t sector, uint8_t* buffer,
                      uint8_t drive, uint16_t service_word) {
  const DiskAddressPacket packet = build_disk_address_packet(count, sector, buffer);
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (disk.extended_read(service_word, drive, packet)) return 0;
  }
  // A single sector has had its five attempts; a longer run is read once
  // more sector by sector, to keep every sector the damage spared.
  if (count == 1) return 1;
  bool all_read = true;
  for (uint16_t s = 0; s < count; ++s) {
    const DiskAddressPacket one =
        build_disk_address_packet(1, sector + s, buffer + static_cast<size_t>(s) * kSectorBytes);
    all_read = disk.extended_read(service_word, drive, one) && all_read;
  }
  return all_read ? 0 : 1;
}

}  // namespace sarvelt
