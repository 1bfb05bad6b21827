// SPDX-License-Identifier: GPL-3.0-or-later
// The resume record, SARVELT.RES beside the logs: what a scan that was
// stopped (Esc, a signal, a lost terminal) or killed needs to go on where it
// stood. The disk it read (its size, and a digest of nine of its sectors
// spread over it: sector 0, each eighth of the disk, the last sector), the
// range, the search limit, whether it was --whole-disk, and how far the scan
// was done with (the next block, the records each log then held).
//
// Its form is text, one field a line, every number hexadecimal:
//
//   sarvelt resume 1
//   disk card.img                 (as the user named it; told, not checked)
//   sectors 1d800
//   sample 0 6c62272e07bb0142     (sector, FNV-1a 64 of its 512 bytes, or
//   ...                            "-" when it could not be read; 9 lines)
//   range 800 1d000               (start sector, sector count)
//   whole-disk 0
//   search-limit 5000             (sectors)
//   next 1a08                     (the next block, from the range's start)
//   found 2
//   failed 1
//   end
//
// It is written whole at once (a temporary name, then renamed over it): when
// the scan begins, as it goes (ScanCheckpoints) and when the run stops; a
// run that copied its images removes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"
#include "platform/disk/disk_service.h"
#include "scan/scan_loop.h"

namespace sarvelt {

// What tells one disk from another without reading much of it.
struct DiskIdentity {
  static constexpr int kSamples = 9;
  struct Sample {
    uint64_t sector = 0;
    bool readable = false;
    uint64_t digest = 0;
  };
  uint64_t sectors = 0;  // DiskService::sector_total
  Sample samples[kSamples];
};

// The sectors sampled on a disk of `sectors` sectors: 0, k/8 of it for k =
// 1 to 7, and the last (all 0 for a disk that tells no end).
void sample_sectors(uint64_t sectors, uint64_t (&out)[DiskIdentity::kSamples]);
// The identity of `drive`: its size and its samples, each read (read-only)
// as the stages read a sector, five attempts; one that cannot be read is
// marked so.
DiskIdentity identify_disk(DiskService& disk, uint8_t drive);

// Where two identities differ: the size, or the first sample both could
// read whose bytes differ (a sample either could not read is passed over).
struct DiskDifference {
  enum Kind : uint8_t { kNone, kSize, kBytes } kind = kNone;
  uint64_t sector = 0;  // for kBytes
};
DiskDifference compare_disks(const DiskIdentity& recorded, const DiskIdentity& found);

struct ResumeRecord {
  char disk_name[256] = "";
  DiskIdentity disk;
  ScanRange range;
  bool whole_disk = false;
  uint32_t search_limit = kDefaultSearchLimit;
  ScanPoint point;
};

// The record's text into `out`; returns its length (0 when it does not fit).
size_t format_resume_record(const ResumeRecord& record, char* out, size_t out_size);
// Reads the text back. False when it is not a whole record of this form,
// with `why` naming what is wrong (static text).
bool parse_resume_record(const char* text, size_t length, ResumeRecord* record, const char** why);

// Keeps SARVELT.RES as the scan goes: told by the scan where it stands,
// and at the end of the run what it left. The disk's identity is taken when
// the scan first tells (or given: the one --resume checked).
class ResumeRecorder final : public ScanCheckpoints {
 public:
  // `disk_name` as the user named the disk (it lives as long as the run).
  ResumeRecorder(Program& program, const char* disk_name, bool whole_disk);
  void use_identity(const DiskIdentity& identity);

  void reached(const ScanPoint& point) override;
  // The run ends: a scan that began and was not followed by every copy
  // leaves the record of where it stood; a run that copied everything
  // removes it. Signals, Esc and reports alike.
  void end(bool completed);

  // The record holds the scan's point as it stopped.
  bool kept() const { return kept_; }
  // errno of the write that failed last; 0 when none did.
  int write_error() const { return write_error_; }

 private:
  bool write(const ScanPoint& point);

  Program& program_;
  ResumeRecord record_;
  bool identified_ = false;
  bool kept_ = false;
  int write_error_ = 0;
};

}  // namespace sarvelt
