// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the disk's sectors: what the stages ask of the disk service. The
// host's service is HostDiskService (host_disk_service.h); tests use
// testing/memory_disk.h.
//
// BIOS drive 0x80 + n (n = 0..9) is host disk n: the file HD<n>.IMG in the
// current directory when it exists (a raw image or a symbolic link to a block
// device), otherwise the n-th whole disk of the host (in /sys/block name
// order; \\.\PhysicalDrive<n> on Windows), otherwise no disk at all.
// HD<n>.IMG present as a name, even a link to nothing, is the disk; only its absence falls through to the host's disks.
// A disk is a regular file or a block device; anything else (a FIFO, a
// socket, a character device, a directory) is no disk and every read of it
// fails. A disk is opened read-only on its first read, never waited on, and
// stays open; nothing here can write to a disk. What its open found is
// recorded for the end of the run (DiskOpenFailure).
//
// One call is one attempt, one request to the disk; the retries belong to
// the caller. After a failed attempt the sectors before the one where the
// disk's read stopped hold their data and every sector from there on holds
// zeros, so no stale bytes of an earlier read are ever left in the buffer.
// The disk's size is known from the open: a request wholly past the end
// fails at once without a system call; one partly past it reads the part
// that exists. The service prints nothing.
#pragma once

#include <cstdint>

namespace sarvelt {

constexpr uint32_t kSectorBytes = 512;

// The runs of requests the program makes, each in order on its own: the
// partition tables, the blocks of the scan and of the extraction, and the
// end-marker search. The read-ahead keeps a window per stream.
enum class ReadStream : uint8_t { kTables, kBlocks, kSearch };

class DiskService {
 public:
  virtual ~DiskService() = default;
  // One attempt: `count` sectors from `sector` of `drive` into `out`
  // (count x 512 bytes), one request to the disk, part of `stream`. Returns
  // true only when every byte of the request was read; otherwise `out`
  // holds the sectors read before the failure and zeros from there on.
  virtual bool read(uint8_t drive, uint64_t sector, uint16_t count, uint8_t* out,
                    ReadStream stream) = 0;
  // The disk's size in sectors, as the firmware's drive parameters tell it:
  // every sector below it exists; 0 when there is no disk to read (none, or
  // one that cannot be opened); kNoEnd when the disk tells no end.
  static constexpr uint64_t kNoEnd = ~uint64_t{0};
  virtual uint64_t sector_total(uint8_t drive) {
    (void)drive;
    return kNoEnd;
  }

  // The size of the sectors the disk's own tables count in (its logical
  // sectors: 512 on most disks, 4096 on some USB disks). The program's
  // sectors are 512 bytes whatever this is; a table's numbers are turned
  // into them.
  virtual uint32_t table_sector_bytes(uint8_t drive) {
    (void)drive;
    return 512;
  }

  // Sectors the service holds in memory already, from `sector` of `drive`
  // on: exactly the bytes a read of them would give, with no request to the
  // disk. Valid until the next call to the service. A service holds nothing
  // it would have to ask the disk for: a sector not yet read, past the end,
  // or on a disk that has shown a read error (those go through read()).
  struct HeldSectors {
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;  // whole sectors at `bytes`
  };
  virtual HeldSectors held(uint8_t drive, uint64_t sector) {
    (void)drive;
    (void)sector;
    return {};
  }
  // The reads of `drive` that come next go on in order up to `sector` at
  // most, then elsewhere (the program has the sectors between from
  // elsewhere): a service that reads ahead of its requests reads no
  // further than `sector` for the requests below it. Until the next call.
  virtual void reads_end_at(uint8_t drive, uint64_t sector) {
    (void)drive;
    (void)sector;
  }
};

}  // namespace sarvelt
