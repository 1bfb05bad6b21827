// SPDX-License-Identifier: GPL-3.0-or-later
// The photos of both logs (SARVELT.LOG and JPEGERR.LOG), in the order of
// their start sectors: each log holds its own in that order, so the two are
// merged as they are read, one record of each at a time.
#pragma once

#include <cstdint>

#include "platform/files/files.h"
#include "recovery/open_stream.h"
#include "recovery/recovery_log.h"

namespace sarvelt {

// An image of the logs: its place on the disk, and which log holds it (0:
// the found log, 1: the failed log).
struct LoggedImage {
  ImageExtent extent;
  int log = 0;
};

class PhotoStarts {
 public:
  // The `found` records of the one log and the `failed` of the other.
  PhotoStarts(FileService& files, uint32_t found, uint32_t failed);
  // The next start, or false when there is none.
  bool peek(uint32_t* start) const;
  // The same, with its place and log.
  bool peek_image(LoggedImage* image) const;
  void pop();

 private:
  int lowest() const;
  void advance(int i);

  OpenStream logs_[2];
  uint32_t left_[2];
  ImageExtent extent_[2] = {};
  bool has_[2] = {};
};

}  // namespace sarvelt
