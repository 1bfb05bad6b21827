// SPDX-License-Identifier: GPL-3.0-or-later
// The image files the extraction wrote in this run, read in place of the
// disk. Each holds the disk's bytes from its image's start sector on, zeros
// where a sector could not be read, as a read of the disk gives them; so a
// card is read again only where no image was copied off it, and the pieces
// of a photo put back together come from the copy of its first bytes.
//
// The files of a log are taken only when the extraction wrote every one of
// its images whole: a file of that name is then this run's. A file that
// cannot be opened, or reads short, is let go, and the disk read instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/records.h"
#include "platform/files/files.h"
#include "reassembly/photo_starts.h"
#include "recovery/open_stream.h"

namespace sarvelt {

// One image's file, read from its first byte on.
class ImageCopy {
 public:
  ImageCopy(FileService& files, const LoggedImage& image);
  // Whether it opened and has read whole so far.
  bool readable() const { return stream_.get() != nullptr; }
  // The next `count` bytes; false (and let go) when it holds fewer.
  bool read(uint8_t* out, uint64_t count);

 private:
  OpenStream stream_;  // closed once it read short
};

// The copies of the images the pass comes to, in the order of the disk.
class ImageCopies {
 public:
  ImageCopies(FileService& files, const ExtractionOutcome& extraction,
              const ScanCounters& counters);

  // Whether the files of `log` are all of this run.
  bool taken(int log) const { return taken_[log]; }
  // The pass has come to `image`'s start sector, reading in order: its copy
  // holds the sectors from there on, when it reaches further than the copy
  // in use. Every image is told, the earliest first.
  void image_starts(const LoggedImage& image);
  // How many of the `count` sectors from `sector` on the copy in use holds
  // (0 when none holds `sector`).
  uint32_t holds(uint64_t sector, uint32_t count) const;
  // Reads them (`holds` of them) into `out`; false when the copy read
  // short: it is let go, and `out` must come from the disk.
  bool read(uint64_t sector, uint32_t count, uint8_t* out);

 private:
  FileService& files_;
  bool taken_[ExtractionOutcome::kLogs] = {};
  // The copy in use, holding the sectors from at_ up to end_ (none when
  // at_ == end_; at_ is where it has been read to).
  std::unique_ptr<ImageCopy> copy_;
  uint64_t at_ = 0;
  uint64_t end_ = 0;
};

}  // namespace sarvelt
