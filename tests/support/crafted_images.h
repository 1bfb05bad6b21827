// SPDX-License-Identifier: GPL-3.0-or-later
// Crafted image bytes shared by the tests: JPEG markers, bytes placed at an
// offset, one log record as the scan writes it, and the extent finder run
// on a test program's disk with a progress sink that remembers what it was
// told.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scan/extent_finder.h"
#include "support/test_program.h"

namespace sarvelt::testing {

// Start of image, then a quantisation table's marker: the walk ends at once.
inline const std::vector<uint8_t> kSoiDqt = {0xFF, 0xD8, 0xFF, 0xDB};
// End of image.
inline const std::vector<uint8_t> kEoi = {0xFF, 0xD9};

// Bytes placed at a byte offset: of the disk, or of an image's first byte
// where a test measures one image (it says which).
struct Patch {
  uint64_t at;
  std::vector<uint8_t> bytes;
};

// A disk of `sectors` zeroed sectors with the patches put in at their disk
// offsets.
inline std::vector<uint8_t> disk_with(uint32_t sectors, const std::vector<Patch>& patches) {
  MemoryDiskService builder(blank_disk(sectors));
  for (const Patch& p : patches) builder.put(p.at, p.bytes);
  return builder.image();
}

// One log record as the scan writes it, formatted here on its own so that a
// fault in the program's format shows.
inline std::string record(uint32_t start, uint32_t count, uint16_t tail) {
  char text[32];
  std::snprintf(text, sizeof text, "%8x,%8x,%4x\r\n", start, count, static_cast<unsigned>(tail));
  return text;
}

// A progress sink that keeps every search position it is told.
struct RecordedSearch : SearchProgress {
  void search_position(uint32_t relative_sector) override { positions.push_back(relative_sector); }
  std::vector<uint32_t> positions;
};

// The finder's reader on a test program's disk and drive.
inline DiskReader search_reader(TestProgram& t) {
  return DiskReader{t.disk, t.program.drive_number, ReadStream::kSearch};
}

// The image at `start_sector` measured through buffer A.
inline MeasuredImage measure_image(TestProgram& t, uint32_t start_sector,
                                   SearchProgress* progress = nullptr) {
  RecordedSearch ignored;
  return find_image_extent(search_reader(t), start_sector, t.program.buffer_a,
                           progress != nullptr ? *progress : ignored);
}

}  // namespace sarvelt::testing
