// SPDX-License-Identifier: GPL-3.0-or-later
// The program's fixed names: the banner and the names of its logs and
// output folders. Read by every stage that prints or opens them.
#pragma once

namespace sarvelt {

// Two lines: name and version, then three blanks, the maker's notice and a
// line feed. Printed as it stands (through "%s") at the top of the partition
// listing and of the progress screen.
extern const char kBanner[];

extern const char kFoundLogName[];    // "SARVELT.LOG"
extern const char kFailedLogName[];   // "JPEGERR.LOG"
extern const char kFoundDirectory[];  // "JPEGFIND"
extern const char kFailedDirectory[]; // "JPEGFAIL"
extern const char kJoinLogName[];     // "JPEGJOIN.LOG": photos put back together
extern const char kJoinDirectory[];   // "JPEGJOIN"
// "SARVELT.RES": where a stopped scan stood, to go on from (--resume), and
// the name it is written under before it takes that one.
extern const char kResumeRecordName[];
extern const char kResumeRecordTemporary[];  // "SARVELT.RE~"

}  // namespace sarvelt
