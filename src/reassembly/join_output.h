// SPDX-License-Identifier: GPL-3.0-or-later
// What the reassembly writes of the photos it settles: each photo put back
// together, or cut at the search limit and whole past it, as
// JPEGJOIN\<start sector>.JPG, its record then in JPEGJOIN.LOG (a file not
// written whole is removed, however its writing ends); and each photo
// settled counted in the outcome (joined, completed, not written, lost,
// the first lost named). The first piece comes from the image file that
// holds the photo's first bytes, while it reads whole; the pieces from the
// disk again.
//
// Owns JPEGJOIN (made with the first photo written); the log's stream is
// the pass's, open for as long as this lives.
#pragma once

#include <cstdint>
#include <span>

#include "core/records.h"
#include "platform/files/files.h"
#include "reassembly/image_copies.h"
#include "reassembly/photo_joiner.h"

namespace sarvelt {

class JoinOutput {
 public:
  // The records go to `log`; the pieces are read from `copies` (the image
  // files of this run) and `disk`, through `buffer`.
  JoinOutput(FileService& files, Stream* log, const ImageCopies& copies, SectorSource& disk,
             std::span<uint8_t> buffer, JoinOutcome& outcome);

  // A photo done (whole, joined or lost): written when it was joined, or
  // is whole and was cut at the search limit; and counted.
  void settle(const PhotoJoiner& photo);

 private:
  // Its file and its record; false when the file could not be written whole.
  bool write(const PhotoJoiner& photo);

  FileService& files_;
  Stream* log_;
  const ImageCopies& image_copies_;
  SectorSource& disk_;
  std::span<uint8_t> buffer_;
  JoinOutcome& outcome_;
  bool directory_made_ = false;
};

}  // namespace sarvelt
