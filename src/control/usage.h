// SPDX-License-Identifier: GPL-3.0-or-later
// What the program tells about itself instead of running: the usage
// (--help, -h), the version (--version, -V), and the line for an option it
// does not know.
#pragma once

#include <cstdio>

namespace sarvelt {

// What the program does, the disk argument and the options, the files it
// writes, the answers a script pipes in, the exit statuses and where the
// manual is.
extern const char kUsageText[];
// The program's name and version (the build's), then its licence.
extern const char kVersionText[];

// Writes `text` to `out` and returns the exit status: 0, or 1 when it could
// not be written whole (a full disk, a closed output).
int write_information(std::FILE* out, const char* text);

// Tells `out` that `option` is none of the program's, or, when `why` is
// given, why its value is not taken; returns the exit status of a bad
// command line (2).
int tell_bad_option(std::FILE* out, const char* option, const char* why = nullptr);

}  // namespace sarvelt
