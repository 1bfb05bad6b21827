// The program's only way to the disk: a run of 512-byte sectors by 32-bit
// sector number, through the firmware's extended read, five attempts.
#pragma once

#include <cstdint>

#include "platform/disk_service.h"

namespace sarvelt {

constexpr int kReadAttempts = 5;

// Fills the request block for one read (high 32 bits of the sector are 0).
DiskAddressPacket build_disk_address_packet(uint16_t count, uint32_t sector, uint8_t* buffer);

// Reads `count` sectors from `sector` of `drive` into `buffer`.
// Returns 0 when an attempt succeeded, 1 when all five failed. Prints nothing.
uint16_t read_sectors(DiskService& disk, uint16_t count, uint32_t sector, uint8_t* buffer,
                      uint8_t drive, uint16_t service_word);

}  // namespace sarvelt
