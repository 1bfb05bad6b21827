// SPDX-License-Identifier: GPL-3.0-or-later
// An in-memory disk for tests and fuzzers: a byte image behind one drive,
// sectors that fail always or a given number of times, and a record of every
// attempt. It keeps the host disk's rules: a request past the end fails, and
// a failed request keeps the sectors before its first unreadable one and
// leaves zeros from there on, as a device's read ends at its first error.
// A disk larger than memory (past sector 2^32) holds the sectors beyond its
// image sparsely: zeros unless written with put().
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/disk/disk_service.h"

namespace sarvelt {

class MemoryDiskService : public DiskService {
 public:
  struct Attempt {
    uint8_t drive;
    uint64_t sector;
    uint16_t count;
    ReadStream stream;
  };

  explicit MemoryDiskService(std::vector<uint8_t> image = {}, uint8_t drive = 0x80);

  bool read(uint8_t drive, uint64_t sector, uint16_t count, uint8_t* out,
            ReadStream stream) override;
  // The image's whole sectors, or the sparse disk's size; 0 for a drive
  // that is not this disk's.
  uint64_t sector_total(uint8_t drive) override;
  uint32_t table_sector_bytes(uint8_t) override { return table_sector_bytes_; }
  // The sector size the disk's own tables count in (512 unless set).
  void set_table_sector_bytes(uint32_t bytes) { table_sector_bytes_ = bytes; }

  // The image; tests may edit it between reads. Its size is rounded down to
  // whole sectors when read.
  std::vector<uint8_t>& image() { return image_; }
  // Writes `bytes` at byte offset `at`, growing the image when needed (or
  // into the sparse sectors, once the disk was made sparse).
  void put(uint64_t at, const std::vector<uint8_t>& bytes);
  // Makes the disk `sectors` long: the image, then sparse sectors.
  void make_sparse(uint64_t sectors);

  // `sector` fails on every attempt.
  void fail_always(uint64_t sector);
  // `sector` fails on its next `times` attempts, then reads. Every attempt
  // whose request holds the sector counts.
  void fail_times(uint64_t sector, int times);

  const std::vector<Attempt>& attempts() const { return attempts_; }

  // Holds windows of `sectors` sectors, as the host's read-ahead does: after
  // a request that read whole, the aligned window of the image around its
  // first sector is held (up to a failing sector after the request, as a
  // fill ends before one), and held() serves it in place until the next
  // request. Nothing is held once any attempt has failed. 0 (the default):
  // nothing is ever held.
  void hold_windows(uint32_t sectors) { window_sectors_ = sectors; }
  HeldSectors held(uint8_t drive, uint64_t sector) override;

 private:
  uint32_t table_sector_bytes_ = 512;
  std::vector<uint8_t> image_;
  uint8_t drive_;
  using Sector = std::array<uint8_t, kSectorBytes>;
  // Invariant: 0, or at least the image's whole sectors; every key of
  // sparse_ lies between the image's end and it.
  uint64_t sparse_sectors_ = 0;
  std::map<uint64_t, Sector> sparse_;
  std::map<uint64_t, int> failing_;  // sector -> attempts left to fail (-1: always)
  std::vector<Attempt> attempts_;
  uint32_t window_sectors_ = 0;
  // The window the last request left held: [window_first_, window_end_).
  uint64_t window_first_ = 0;
  uint64_t window_end_ = 0;
  bool failed_once_ = false;
};

}  // namespace sarvelt
