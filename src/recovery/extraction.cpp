// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/extraction.h"

#include <cstdio>
#include <cstring>

#include "core/error_codes.h"
#include "core/names.h"
#include "disk/sector_reader.h"
#include "platform/program/program_end.h"
#include "platform/text/text_format.h"
#include "recovery/countdown_field.h"
#include "recovery/image_stager.h"
#include "recovery/open_stream.h"
#include "recovery/recovery_log.h"

namespace sarvelt {

namespace {

// The size of a whole copy, over its countdown. The size shown has always
// been four sectors (2 KB) short of the copy: the arithmetic subtracts four
// sectors before adding the tail. Scripts and users compare it from run to
// run, so the printed figure is kept as it is (the file holds every byte),
// down to its 32-bit arithmetic for a record of fewer than four sectors
// (one edited by hand). From four sectors on it is worked out in 64 bits:
// an image of 4 GiB (--max-image) is past 32 bits by its tail.
void show_size(Console& console, const ImageExtent& extent) {
  const uint64_t kilobytes =
      extent.sector_count >= 4
          ? ((uint64_t{extent.sector_count} - 4u) * 512u + extent.tail_bytes) >> 10
          : ((extent.sector_count - 4u) * 512u + static_cast<uint32_t>(extent.tail_bytes)) >> 10;
  console.print(" %9lu KB", static_cast<unsigned long>(kilobytes));
}

// A staged copy now in place: the lines of a whole copy, without a read.
// The countdown of every block is written as the copy writes it, a series
// of fields at a time.
void show_placed_image(Console& console, const ImageExtent& extent) {
  constexpr size_t kField = BlockCountdown::kMaxFieldBytes - 1;  // nine places and a blank
  constexpr size_t kSeries = 64;
  char fields[kSeries * kField];
  size_t n = 0;
  BlockCountdown countdown(extent.sector_count);
  for (uint32_t a = 0;; a += kBlockSectors) {
    if (countdown.length() != kField) {
      // A wider field: written by itself, after the series before it.
      console.write_in_place_series(fields, kField, n);
      n = 0;
      console.write_in_place(countdown.field(), countdown.length());
    } else {
      std::memcpy(fields + n * kField, countdown.field(), kField);
      if (++n == kSeries) {
        console.write_in_place_series(fields, kField, n);
        n = 0;
      }
    }
    if (!block_follows(a, extent.sector_count)) break;
    countdown.count_down(kBlockSectors);
  }
  console.write_in_place_series(fields, kField, n);
  show_size(console, extent);
}

// Copies `extent` from the disk into a new file at `path`, block by block
// through `block` (kBlockBytes), with its countdown and size on the console.
// Returns false when the file could not be made or written whole.
bool copy_image(const DiskReader& disk, const ImageExtent& extent, uint8_t* block,
                FileService& files, Console& console, const char* path) {
  OpenStream image(files, files.create(path));
  if (image.get() == nullptr) return false;

  // Blocks at a = 0, 8, 16, ... while a is at most the sector count; the
  // block at a equal to the sector count gives only the tail bytes. The
  // countdown shows the sectors left, redrawn in place.
  BlockCountdown countdown(extent.sector_count);
  for (uint32_t a = 0;; a += kBlockSectors) {
    // A block that cannot be read comes back from the disk service as zeros
    // in every sector that failed, so the file gets zeros there, never the
    // bytes of the block before.
    disk.read(static_cast<uint16_t>(kBlockSectors), uint64_t{extent.start_sector} + a, block);
    const size_t bytes = a == extent.sector_count ? extent.tail_bytes : kBlockBytes;
    const bool stored = bytes == 0 || image.get()->write(block, bytes) == bytes;

    console.write_in_place(countdown.field(), countdown.length());

    // A write that fails (a full disk) ends the copy, so the file holds the
    // image's first bytes without a gap; its line keeps the countdown where
    // it stopped and shows no size, as the file does not hold the image.
    if (!stored) return false;
    if (!block_follows(a, extent.sector_count)) break;
    countdown.count_down(kBlockSectors);
  }
  if (!image.close()) return false;
  show_size(console, extent);
  return true;
}

// Counts an image file written whole into `outcome`, by name when it holds
// zeros for sectors that could not be read.
void count_written(ExtractionOutcome& outcome, int log, bool with_zeros, const char* path) {
  ++outcome.written[log];
  if (!with_zeros) return;
  if (outcome.with_zeros < ExtractionOutcome::kListedImages)
    std::snprintf(outcome.listed[outcome.with_zeros], sizeof outcome.listed[0], "%s", path);
  ++outcome.with_zeros;
}

// Whether each of the `record_count` records of the log reads back whole,
// starts past the one before (as the scan wrote them, so that the files
// reached are those up to the latest), and has a staged copy of exactly its
// extent in the area's directory of `directory`. Reads the log as the
// extraction will, from the same extent on.
bool every_record_staged(FileService& files, ImageStager& stager, const char* log_name,
                         const char* directory, ImageExtent extent, uint32_t record_count) {
  OpenStream log(files, files.open_read(log_name));
  if (log.get() == nullptr) return false;
  for (uint32_t k = 0; k < record_count; ++k) {
    const uint32_t previous = extent.start_sector;
    const ExtentRecord record = read_extent_record(log.get(), extent);
    extent = record.extent;
    if (!record.whole || (k > 0 && extent.start_sector <= previous) ||
        !stager.holds(extent, directory))
      return false;
  }
  return true;
}

}  // namespace

bool block_follows(uint32_t offset, uint32_t sector_count) {
  // offset <= sector_count holds for every block that was copied. The next
  // block's offset is offset + 8; it belongs to the image while it is at most
  // the sector count. Asked as a difference, so that an offset near the top of
  // the 32-bit range never wraps back to 0 and starts the image over.
  return sector_count - offset >= kBlockSectors;
}

void image_file_name(uint32_t start_sector, char* name) {
  std::memcpy(name, "00000000.JPG", kImageFileNameBytes);
  hex_name(start_sector, name);
}

void image_file_path(const char* directory, uint32_t start_sector, char* path) {
  char name[kImageFileNameBytes];
  image_file_name(start_sector, name);
  std::snprintf(path, kImageFilePathBytes, "%s\\%s", directory, name);
}

void hex_name(uint32_t value, char* name) {
  for (int i = 0; i < 8; ++i) {
    const uint32_t digit = (value >> (4 * i)) & 0xF;
    name[7 - i] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
  }
}

uint16_t extract_log(Program& program, const char* log_name, const char* directory,
                     uint32_t record_count) {
  FileService& files = program.platform.files;
  Console& console = program.platform.console;

  // Every record staged and no output directory yet: the area's directory of
  // this log becomes it, with every file in it, in one move.
  ImageStager* stager = program.stager;
  const bool moved =
      stager != nullptr &&
      every_record_staged(files, *stager, log_name, directory, program.extent, record_count) &&
      stager->move_directory(directory, record_count);
  // An existing directory is simply used; one that cannot be made shows up
  // later as image files that cannot be created.
  if (!moved) files.make_directory(directory);
  OpenStream log(files, files.open_read(log_name));
  // "Saveing" as the screen has always shown it: scripts match the line.
  console.print("\n============ Saveing files ============\n");
  if (log.get() == nullptr) return raise_error(program.error, ErrorCode::kLogFile, 0);

  ExtractionOutcome& outcome = program.extraction;
  const int log_index = std::strcmp(directory, kFailedDirectory) == 0 ? 1 : 0;
  char path[kImageFilePathBytes];
  for (uint32_t k = 0; k < record_count; ++k) {
    // A signal ends the program at the next record, also where the records
    // only move staged copies into place and nothing waits or reads.
    end_if_signalled();
    // A field that cannot be read keeps the value of the record before.
    const ExtentRecord record = read_extent_record(log.get(), program.extent);
    program.extent = record.extent;
    image_file_path(directory, program.extent.start_sector, path);
    console.print("\n  NO.%ld :  %s  ", static_cast<long>(record_count - k), path);
    // A record that did not read back whole (its write failed during the
    // scan) names no image: its line stays as that of a file that cannot be
    // created.
    if (!record.whole) {
      ++outcome.not_written[log_index];
      continue;
    }
    if ((moved && stager->settle(program.extent, directory)) ||
        place_staged_image(stager, program.extent, directory, path)) {
      // A staged copy read every byte it holds.
      show_placed_image(console, program.extent);
      count_written(outcome, log_index, false, path);
    } else {
      const DiskReader disk{program.platform.disk, program.drive_number, ReadStream::kBlocks,
                            &program.unread};
      const uint64_t notes_before = program.unread.notes;
      if (copy_image(disk, program.extent, program.buffer_b, files, console, path))
        count_written(outcome, log_index, program.unread.notes != notes_before, path);
      else
        ++outcome.not_written[log_index];
    }
  }
  return 0;
}

}  // namespace sarvelt
