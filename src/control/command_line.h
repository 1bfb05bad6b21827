// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: the options, and apart from them the arguments that the
// run's own rules take (one drive `hdN`, or one disk's path). Options may
// stand anywhere on the line and never count as arguments; "--" ends them,
// so that a disk's path may begin with "-".
#pragma once

#include <cstdint>

namespace sarvelt {

enum class Request : uint8_t {
  kRun,        // the recovery run
  kHelp,       // --help, -h
  kVersion,    // --version, -V
  kList,       // --list, -l: the disks the drives stand for
  kBadOption,  // an option the program does not know
};

struct CommandLine {
  Request request = Request::kRun;
  bool whole_disk = false;             // --whole-disk: no tables, no range questions
  const char* bad_option = nullptr;    // the first unknown option, for kBadOption
  int argument_count = 0;              // the arguments that are no option
};

// Reads the options of argv[1 .. argc) and moves the other arguments, in
// their order, to argv[1 .. 1 + argument_count), behind the program's name.
// An unknown option wins over the others; then help, version, list.
CommandLine parse_options(int argc, char** argv);

// True for `hd0` to `hd9` exactly: a drive, never a path.
bool is_drive_argument(const char* argument);

}  // namespace sarvelt
