// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/firmware_read.h"

#include <cstddef>
#include <cstring>

#include "platform/text/byte_order.h"

namespace sarvelt {

namespace {

// Packs a disk read into the firmware's block, then unpacks and checks it before making one call
// to the disk service. The buffer pointer travels beside the block, and decoding takes it from
// there, not from the offset and segment fields.
constexpr uint8_t kPacketSize = 0x10;
constexpr uint8_t kExtendedReadFunction = 0x42;  // AH of the service word

}  // namespace

DiskAddressPacket build_disk_address_packet(uint16_t count, uint64_t sector, uint8_t* buffer) {
  DiskAddressPacket packet;
  std::memset(packet.bytes, 0, sizeof packet.bytes);
  const auto address = reinterpret_cast<uintptr_t>(buffer);
  packet.bytes[0] = kPacketSize;
  packet.bytes[1] = 0;
  store_le16(packet.bytes + 2, count);
  // Address 0x12345678 is stored as offset 0x5678 and segment 0x1234.
  store_le16(packet.bytes + 4, static_cast<uint16_t>(address));
  store_le16(packet.bytes + 6, static_cast<uint16_t>(address >> 16));
  store_le32(packet.bytes + 8, static_cast<uint32_t>(sector));
  store_le32(packet.bytes + 12, static_cast<uint32_t>(sector >> 32));
  packet.transfer_buffer = buffer;
  return packet;
}

DiskRequest decode_disk_address_packet(const DiskAddressPacket& packet) {
  DiskRequest request;
  request.count = load_le16(packet.bytes + 2);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // Low 2 and high 1 give sector 0x100000002.
  request.sector =
      load_le32(packet.bytes + 8) | (static_cast<uint64_t>(load_le32(packet.bytes + 12)) << 32);
  request.buffer = packet.transfer_buffer;
  request.valid = packet.bytes[0] == kPacketSize;
  return request;
}

bool extended_read(DiskService& disk, uint16_t service_word, uint8_t drive,
                   const DiskAddressPacket& packet, ReadStream stream) {
  const DiskRequest request = decode_disk_address_packet(packet);
  // Only the high byte is compared, so any AL value is accepted.
  if ((service_word >> 8) != kExtendedReadFunction || !request.valid) {
    std::memset(request.buffer, 0, static_cast<size_t>(request.count) * kSectorBytes);
    return false;
  }
  return disk.read(drive, request.sector, request.count, request.buffer, stream);
}

}  // namespace sarvelt
