// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware's extended fixed-disk read (function 42h) over the disk
// service: the one place that builds the 16-byte request block the program
// hands the firmware, and decodes it back into a read of sectors.
//
// The stages read the disk as the firmware lets a program read it: a count
// of 512-byte sectors from a 64-bit sector number into a buffer, one request
// per attempt, with the retries their own. The block keeps the firmware's
// layout, little-endian:
//   0 size (0x10), 1 reserved (0), 2 sector count (u16), 4 buffer offset
//   (u16), 6 buffer segment (u16), 8 starting sector low (u32), 12 high (u32).
// A host address does not fit a segment:offset pair, so offset and segment
// carry the address's low 32 bits and `transfer_buffer` the address itself.
#pragma once

#include <cstdint>

#include "platform/disk/disk_service.h"

namespace sarvelt {

// The service word of the extended read: AH = 42h, AL = 0.
constexpr uint16_t kExtendedReadService = 0x4200;

struct DiskAddressPacket {
  uint8_t bytes[16];
  uint8_t* transfer_buffer;
};

// The request block for `count` sectors from `sector` into `buffer`: the
// sector's low 32 bits at offset 8, its high 32 bits at offset 12 (0 for
// every sector a 32-bit number names).
DiskAddressPacket build_disk_address_packet(uint16_t count, uint64_t sector, uint8_t* buffer);

// A request block read back: what it asks for; `valid` is false when its size
// byte is not 0x10.
struct DiskRequest {
  uint16_t count;
  uint64_t sector;
  uint8_t* buffer;
  bool valid;
};
DiskRequest decode_disk_address_packet(const DiskAddressPacket& packet);

// One attempt of the extended read of `drive` as part of `stream`. Returns
// true (carry clear) only when every byte of the request was read. A service
// word other than the extended read, or a block that is not one, fails with
// zeros in the buffer and no request to the disk.
bool extended_read(DiskService& disk, uint16_t service_word, uint8_t drive,
                   const DiskAddressPacket& packet, ReadStream stream);

}  // namespace sarvelt
