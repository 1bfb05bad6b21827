// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/photo_starts.h"

#include "core/names.h"

namespace sarvelt {

// Merges the records of two logs into one sequence by start sector, holding one record of each log
// at a time. The constructor loads the first whole record of each; peeking picks the lower start
// without consuming it, and pop() replaces just that one from its own log.
PhotoStarts::PhotoStarts(FileService& files, uint32_t found, uint32_t failed)
    : logs_{{files, files.open_read(kFoundLogName)}, {files, files.open_read(kFailedLogName)}},
      left_{found, failed} {
  for (int i = 0; i < 2; ++i) advance(i);
}

bool PhotoStarts::peek(uint32_t* start) const {
  const int i = lowest();
  if (i < 0) return false;
  *start = extent_[i].start_sector;
  return true;
}

bool PhotoStarts::peek_image(LoggedImage* image) const {
  const int i = lowest();
  if (i < 0) return false;
  *image = LoggedImage{extent_[i], i};
  return true;
}

void PhotoStarts::pop() {
  const int i = lowest();
  if (i >= 0) advance(i);
}

int PhotoStarts::lowest() const {
  if (!has_[0]) return has_[1] ? 1 : -1;
  if (!has_[1]) return 0;
  // On equal starts log 0 goes first; the other record stays for the next peek.
  return extent_[1].start_sector < extent_[0].start_sector ? 1 : 0;
}

void PhotoStarts::advance(int i) {
  has_[i] = false;
  while (left_[i] > 0 && logs_[i].get() != nullptr) {
    --left_[i];
    const ExtentRecord record = read_extent_record(logs_[i].get(), extent_[i]);
    extent_[i] = record.extent;
    if (!record.whole) continue;
    has_[i] = true;
    return;
  }
}

}  // namespace sarvelt
