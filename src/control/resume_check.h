// SPDX-License-Identifier: GPL-3.0-or-later
// --resume: the resume record read from the output directory and checked,
// before the screen and before anything is written, against what the run
// is given: the options that change what is logged (--whole-disk,
// --max-image), the logs it counts, and the disk (its size and the sectors
// it sampled). A refusal is one line on standard error, and the exit status
// is kExitNotResumed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "control/command_line.h"
#include "control/resume_record.h"
#include "platform/disk/disk_service.h"

namespace sarvelt {

enum class ResumeRefusal : uint8_t {
  kNone,
  kNoRecord,     // no SARVELT.RES in the directory
  kDamaged,      // not a whole record of its form
  kOtherRange,   // --whole-disk given for a record of a range
  kOtherLimit,   // --max-image other than the record's
  kLogsShort,    // a log holds fewer records than the record counts
  kOtherSize,    // the disk's size is not the record's
  kOtherBytes,   // a sector sampled holds other bytes
};

struct ResumeCheck {
  ResumeRefusal refusal = ResumeRefusal::kNone;
  const char* why = nullptr;   // kDamaged: what is wrong with it
  const char* log = nullptr;   // kLogsShort: the log
  uint64_t sectors = 0;        // kOtherSize: the disk's size now
  uint64_t sector = 0;         // kOtherBytes: the sector that differs
};

// Reads SARVELT.RES of the current directory into `record` and checks it
// against `line` and the logs there, then against `drive` of `disk`
// (`identity`: what was found of it).
ResumeCheck check_resume(DiskService& disk, uint8_t drive, const CommandLine& line,
                         ResumeRecord* record, DiskIdentity* identity);

// Tells `errors` why the scan of `record` cannot go on, in one line;
// `disk_name` as the user named the disk, `directory` the -o one (nullptr:
// the current directory). Returns kExitNotResumed.
int tell_resume_refused(std::FILE* errors, const ResumeCheck& check, const ResumeRecord& record,
                        const char* disk_name, const char* directory);

}  // namespace sarvelt
