// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/names.h"

namespace sarvelt {

// Defines the fixed strings that the header declares extern, one definition each, so every stage
// that prints a banner or opens a log or folder uses the same text.
const char kBanner[] =
    " Sarvelt 0.1.60.2008\n"
    "   JPEG recovery from raw disk sectors - Sarvelt developers\n";

const char kFoundLogName[] = "SARVELT.LOG";
const char kFailedLogName[] = "JPEGERR.LOG";
const char kFoundDirectory[] = "JPEGFIND";
const char kFailedDirectory[] = "JPEGFAIL";
const char kJoinLogName[] = "JPEGJOIN.LOG";
const char kJoinDirectory[] = "JPEGJOIN";
const char kResumeRecordName[] = "SARVELT.RES";
const char kResumeRecordTemporary[] = "SARVELT.RE~";

}  // namespace sarvelt
