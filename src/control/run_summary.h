// SPDX-License-Identifier: GPL-3.0-or-later
// The lines on standard error at the end of a run, once the terminal is
// restored: what the run read and recovered, what it could not read, and,
// when it ended early, why and what to try next. The screen above them stays
// as it always was; these lines are what a script or a person reads after.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control/run_outputs.h"
#include "core/records.h"
#include "scan/extent_watch.h"
#include "platform/disk/disk_failure_lines.h"
#include "platform/files/host_files.h"

namespace sarvelt {

// How the user named the disk, and what the host found behind the name.
struct DiskNaming {
  const char* name = "hd0";  // "hd1" (HD1 as hd1), or the path as given
  bool by_path = false;      // the disk was named by its path
  unsigned n = 0;            // the drive: 0x80 + n
  const char* path = "";     // what it stands for ("HD1.IMG", "/dev/sdb"); "" for none
};

// Everything the lines are made from: the program's records as the run left
// them and what the host services found.
struct RunEnd {
  DiskNaming disk;
  const char* output_directory = nullptr;  // --output; nullptr: the current directory
  OutputsPlaced placed;                    // an earlier run's outputs moved aside
  bool whole_disk = false;                 // --whole-disk
  bool reassemble = false;                 // --reassemble
  uint32_t search_limit = kDefaultSearchLimit;  // in sectors (--max-image)
  // What the scan saw past the images it logged; nullptr: not watched.
  const ExtentFindings* extents = nullptr;
  RunStage stage = RunStage::kCommandLine;
  ErrorState error;
  int status = 0;  // the exit status
  int signal_number = 0;  // the signal that ended the run; 0 for none
  // The scan began (its logs were made): how far it was done with, as
  // sectors from the range's start, and whether the resume record holds
  // that (resume_error: errno of the write that failed).
  bool scan_began = false;
  uint64_t resume_next = 0;
  bool resume_kept = false;
  int resume_error = 0;
  // This run went on from an earlier one's stop, at this sector (--resume).
  bool resumed = false;
  uint64_t resumed_at = 0;
  ScanRange range;
  uint32_t scan_offset = 0;     // where the scan stopped
  ScanCounters counters;
  uint64_t disk_sectors = 0;    // the disk's size; DiskService::kNoEnd when untold
  bool listing_empty = false;   // the partition tables list no partition
  // The GPT's primary copy was damaged and its backup, in this sector, was
  // listed (0: not so).
  uint64_t gpt_backup_sector = 0;
  const UnreadSectors* unread = nullptr;
  const ExtractionOutcome* extraction = nullptr;
  const JoinOutcome* joining = nullptr;  // --reassemble; nullptr or not ran: none
  DiskOpenFailure open_failure;
  DiskReadFailure read_failure;
  FileFailure file_failure;       // the first file not created or opened
  FileFailure directory_failure;  // the first directory not made
};

// The lines, each "sarvelt: ..." and a line feed, into `out` (cut short at
// out_size - 1 bytes, always terminated). Returns the length written.
size_t format_run_end(const RunEnd& end, char* out, size_t out_size);

}  // namespace sarvelt
