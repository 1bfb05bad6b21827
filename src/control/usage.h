// SPDX-License-Identifier: GPL-3.0-or-later
// What the program tells about itself instead of running: the usage
// (--help, -h), the version (--version, -V), and the line for an option it
// does not know.
#pragma once

#include <cstdio>

namespace sarvelt {

// The host's words in the usage (posix/usage_words.cpp, windows/
// usage_words.cpp): a Windows user is not told of root or man pages.
struct UsageWords {
  const char* program;     // "sarvelt"
  const char* device;      // a device's path: "/dev/sdb"
  const char* image;       // an image file's path: "card.img"
  const char* image_link;  // after "a disk image": ", or a link to a device" or ""
  const char* rights;      // what reading a host disk needs
  const char* separator;   // of folders: "/"
  const char* piping;      // the lines of an example of piped answers
  const char* signals;     // how a signal or a console event ends it
  const char* more;        // where more is told
};
extern const UsageWords kUsageWords;

// What the program does, the disk argument and the options, the files it
// writes, the answers a script pipes in, the exit statuses and where more is
// told, in the host's words.
const char* usage_text();
// The program's name and version (the build's), then its licence.
extern const char kVersionText[];

// Writes `text` to `out` and returns the exit status: 0, or 1 when it could
// not be written whole (a full disk, a closed output).
int write_information(std::FILE* out, const char* text);

// Tells `out` that `option` is none of the program's, or, when `why` is
// given, why its value is not taken; returns the exit status of a bad
// command line (2).
int tell_bad_option(std::FILE* out, const char* option, const char* why = nullptr);

// Tells `out` that `argument` names no disk to read: something that is no
// disk (`names_something`), or nothing at all. Returns the exit status of a
// bad command line (2).
int tell_no_disk(std::FILE* out, const char* argument, bool names_something);

}  // namespace sarvelt
