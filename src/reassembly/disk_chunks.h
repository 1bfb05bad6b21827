// SPDX-License-Identifier: GPL-3.0-or-later
// The disk's bytes as the pass over the clusters reads them: once each and
// in order, a few chunks ahead of the pass, into the ring; from the image
// files the extraction wrote where they hold them, else from the disk, which
// is told where its reads in order end. And a photo's bytes read again (its
// header, the rows above a break, its pieces written out): from the ring
// while it holds them, else from the disk.
//
// Sectors the scan or the extraction already found unreadable are never
// read again: they are zeros, as those reads left them.
//
// Owns the ring, the images' copies, the photos' starts as the chunks that
// hold them are read (marked in the ring), and the disk's readers.
#pragma once

#include <cstdint>

#include "disk/sector_reader.h"
#include "reassembly/chunk_ring.h"
#include "reassembly/image_copies.h"
#include "reassembly/photo_joiner.h"
#include "reassembly/photo_starts.h"

namespace sarvelt {

class DiskChunks : public SectorSource {
 public:
  // The pass reads 128 KiB at a time: a whole number of clusters of any size.
  static constexpr uint32_t kChunkSectors = ChunkRing::kChunkSectors;
  // The ring holds 16 MiB: the photos starting in it are decoded at once.
  static constexpr uint32_t kRingChunks = 128;
  // Of them, 1 MiB behind the pass: the bytes above a break, read again.
  static constexpr uint32_t kKeptChunks = 8;
  // A photo's header (its EXIF thumbnail included) lies in its first 128 KiB.
  static constexpr uint32_t kHeaderSectors = 256;

  // The clusters of `cluster_sectors` from `first_sector` up to
  // `end_sector` on `drive` of `disk`; the images of the logs (`counters`
  // of them) read from their files where `extraction` wrote them all; the
  // sectors of `unread` taken as zeros.
  DiskChunks(DiskService& disk, uint8_t drive, FileService& files, const ScanCounters& counters,
             const ExtractionOutcome& extraction, const UnreadSectors& unread,
             uint64_t first_sector, uint64_t end_sector, uint32_t cluster_sectors);

  const ChunkRing& ring() const { return ring_; }
  const ImageCopies& image_copies() const { return image_copies_; }
  // Reads on ahead of the pass at the cluster at `cluster`, a few chunks
  // at most, keeping the chunks a little behind it; whether the ring
  // holds more bytes.
  bool fill(uint64_t cluster);
  // The kHeaderSectors of the photo that starts at `start` into `out`
  // (zeros past the disk's end, which no header holds).
  void read_header(uint64_t start, uint8_t* out);
  // The bytes of a photo read again: from the ring while it holds them.
  bool read(uint64_t sector, uint32_t count, uint8_t* out) override;

 private:
  // The `count` sectors at `sector` into `out`: from the images' copies
  // where they hold them, else from the disk; the photos' starts among
  // them marked in the ring.
  void read_chunk(uint64_t sector, uint32_t count, uint8_t* out);
  // The `count` sectors at `sector` from the disk by `reader`, those of
  // unread_ as zeros, unread; whether every one read was read whole.
  bool read_disk(const DiskReader& reader, uint64_t sector, uint32_t count, uint8_t* out) const;
  // The same by read(at, count, into) for each run of sectors not known
  // unread.
  template <typename Read>
  bool around_unread(uint64_t sector, uint32_t count, uint8_t* out, Read read) const;

  DiskService& disk_;
  uint8_t drive_;
  const UnreadSectors& unread_;
  DiskReader chunk_reader_;  // the chunks read in order
  DiskReader again_reader_;  // a photo's bytes read again
  PhotoStarts marks_;        // the photos' starts, as the chunks holding them are read
  ImageCopies image_copies_;
  ChunkRing ring_;
  uint64_t reads_end_ = 0;  // where the disk was last told its reads end
};

}  // namespace sarvelt
