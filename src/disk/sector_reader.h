// The program's only way to the disk: a run of 512-byte sectors by sector
// number, through the firmware's extended read, five attempts.
#pragma once

#include <cstdint>

#include "platform/disk_service.h"

namespace sarvelt {

constexpr int kReadAttempts = 5;

// Fills the request block for one read: the sector's low 32 bits at offset
// 8, its high 32 bits at offset 12 (0 for every sector a 32-bit number
// names; more only for a sector an image reaches past sector FFFFFFFF).
DiskAddressPacket build_disk_address_packet(uint16_t count, uint64_t sector, uint8_t* buffer);

// Reads `count` sectors from `sector` of `drive` into `buffer`: up to five
// attempts, each one request for the whole run. When all five fail and the
// run has more than one sector, one pass reads it sector by sector, so that
// the buffer holds the data of every sector that can be read and zeros in
// the others. Returns 0 when an attempt (or that pass) read every byte, 1
// otherwise. Prints nothing.
uint16_t read_sectors(DiskService& disk, uint16_t count, uint64_t sector, uint8_t* buffer,
                      uint8_t drive, uint16_t service_word);

}  // namespace sarvelt
