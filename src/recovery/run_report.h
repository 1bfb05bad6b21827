// SPDX-License-Identifier: GPL-3.0-or-later
// SARVELT.XML: the report of a run in DFXML, written as the run goes. Its
// head names the program and its version, the disk (path, size, sector
// size), the range and the start time; then one fileobject for every
// image written (its file name, size, byte runs on the disk, SHA-256, and
// in elements of the program's own namespace its judgement, date taken and
// camera); then the end time, once the run has come to its end.
//
// The file is well-formed after every write. Its closing tag is always
// last: each image's object is written over it, with the closing tag
// again after the object, in one write at the place where the closing tag
// began. A run stopped by Esc, a signal or a crash leaves a report of every
// image it had added, and no end time. Nothing is held but the one object
// being formatted, in a fixed buffer.
//
// Every element and the head's parts are one line each, in the order
// written here; the page (photo_page.h) reads the report back by those
// lines. Text is escaped for XML: & < > " ' as entities, and what XML text
// cannot hold (control characters, bytes of no valid UTF-8 character) as
// \xHH, the backslash of a name doubled where it is a name's own byte, as
// the screen shows names.
//
// Owns nothing but the buffer; the file is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files/placed_file.h"

namespace sarvelt {

// The run's facts, known at its start.
struct ReportedRun {
  const char* program = "sarvelt";
  const char* version = "";
  const char* disk_path = "";
  uint64_t disk_bytes = 0;
  uint32_t sector_bytes = 512;
  uint64_t first_sector = 0;  // the range scanned
  uint64_t sector_count = 0;
  const char* start_time = "";  // an XML date and time, "2024-05-01T10:00:00Z"
};

// Bytes of the disk that a file holds, in the order of the file.
struct DiskRun {
  uint64_t first_byte = 0;  // from the disk's first byte
  uint64_t bytes = 0;
};

// One image written.
struct ReportedImage {
  // As the program names it, "JPEGFIND\0001A2C0.JPG"; the report gives it
  // with "/" (relative to the output directory, where the report lies).
  const char* file_name = "";
  uint64_t file_bytes = 0;
  std::span<const DiskRun> runs;  // at most RunReport::kMaxRuns
  const char* sha256 = "";        // 64 hexadecimal digits; "" when not taken
  // The judgement: its word for machines ("ends", "joined"), its words for
  // people, why (or ""), and whether the image is a picture at all.
  const char* kind = "";
  const char* words = "";
  const char* reason = "";
  bool picture = true;
  const char* twin = "";        // the other file of a photo put back together, or ""
  const char* date_taken = "";  // an XML date and time, or ""
  const char* camera = "";      // or ""
};

class RunReport {
 public:
  static constexpr size_t kMaxRuns = 64;
  // The most bytes one object (or the head) and the closing lines take.
  static constexpr size_t kBufferBytes = 32 * 1024;
  static constexpr const char* kNamespace = "urn:sarvelt:report";

  explicit RunReport(PlacedFile& file) : file_(file) {}
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // The head and the closing tag. False when the write failed.
  bool begin(const ReportedRun& run);
  // One image's object, written over the closing tag with the closing tag
  // after it. False (and nothing written) before begin, after finish,
  // after a write that failed, and with more than kMaxRuns runs.
  bool add(const ReportedImage& image);
  // The end time (an XML date and time) and whether the run was stopped
  // before its end (Esc), and the closing tag. No image is added after it.
  bool finish(const char* end_time, bool stopped);

  uint64_t images() const { return images_; }
  // A write failed: the report ends where it stood (the disk is full).
  bool failed() const { return failed_; }
  // Bytes in the file, the closing tag included.
  uint64_t size() const { return tail_at_ + tail_bytes_; }

 private:
  bool write(size_t length, size_t tail_length);

  PlacedFile& file_;
  uint64_t tail_at_ = 0;     // where the closing lines begin
  size_t tail_bytes_ = 0;
  uint64_t images_ = 0;
  bool begun_ = false;
  bool finished_ = false;
  bool failed_ = false;
  char buffer_[kBufferBytes];
};

// `text` escaped for XML text and attributes into `out` (`room` bytes, no
// NUL written): whole characters only, none left half-escaped when the room
// runs out. `name_backslash`: a backslash is a name's own byte (doubled);
// else it is kept. Returns the bytes written; *taken the bytes of `text`
// that went in.
size_t escape_xml(std::string_view text, bool name_backslash, char* out, size_t room,
                  size_t* taken = nullptr);

}  // namespace sarvelt
