// SPDX-License-Identifier: GPL-3.0-or-later
// What the program tells about itself instead of running: the usage
// (--help, -h) and the version (--version, -V). Only a single argument that
// is exactly one of these four asks for them; every other command line is a
// run's, the drive argument's rules unchanged.
#pragma once

#include <cstdio>

namespace sarvelt {

// What the program does, the drive argument, the files it writes, the
// answers a script pipes in, the exit statuses and where the manual is.
extern const char kUsageText[];
// The program's name and version (the build's), then its licence.
extern const char kVersionText[];

// kUsageText or kVersionText when the command line asks for it, otherwise
// nullptr: the command line is for a run.
const char* information_for(int argument_count, const char* const* arguments);

// Writes `text` to `out` and returns the exit status: 0, or 1 when it could
// not be written whole (a full disk, a closed output).
int write_information(std::FILE* out, const char* text);

}  // namespace sarvelt
