// SPDX-License-Identifier: GPL-3.0-or-later
// The program's only way to the disk: a run of 512-byte sectors by sector
// number, through the firmware's extended read, five attempts.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "platform/disk/disk_service.h"

namespace sarvelt {

constexpr int kReadAttempts = 5;

// Reads `count` sectors from `sector` of `drive` into `buffer`, as part of
// `stream`: up to five attempts, each one request for the whole run. When
// all five fail and the run has more than one sector, one pass reads it
// sector by sector, so that the buffer holds the data of every sector that
// can be read and zeros in the others. Returns 0 when an attempt (or that
// pass) read every byte, 1 otherwise. Prints nothing. Every sector that
// stays unread and lies before the disk's end is noted in `unread` (when
// given).
uint16_t read_sectors(DiskService& disk, uint16_t count, uint64_t sector, uint8_t* buffer,
                      uint8_t drive, ReadStream stream, UnreadSectors* unread = nullptr);

// Adds `sector` to the runs of `unread`.
void note_unread_sector(UnreadSectors& unread, uint64_t sector);
// The sectors `unread` holds, in its runs and beside them.
uint64_t unread_sector_count(const UnreadSectors& unread);

// One drive's sectors as one stream of reads: what a stage is handed to read
// the disk with.
struct DiskReader {
  DiskService& disk;
  uint8_t drive;
  ReadStream stream;
  UnreadSectors* unread = nullptr;  // where sectors that stay unread are noted

  // read_sectors on this drive and stream: 0 when every byte was read.
  uint16_t read(uint16_t count, uint64_t sector, uint8_t* buffer) const {
    return read_sectors(disk, count, sector, buffer, drive, stream, unread);
  }
};

}  // namespace sarvelt
