// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: the options, and apart from them the arguments that the
// run's own rules take (one drive `hdN`, or one disk's path). Options may
// stand anywhere on the line and never count as arguments; "--" ends them,
// so that a disk's path may begin with "-". An option's value follows "="
// (--max-image=SIZE, --output=DIR) or, for a short option, is the next word
// (-o DIR).
#pragma once

#include <cstdint>

namespace sarvelt {

enum class Request : uint8_t {
  kRun,        // the recovery run
  kHelp,       // --help, -h
  kVersion,    // --version, -V
  kList,       // --list, -l: the disks the drives stand for
  kBadOption,  // an option the program does not know, or a value it does not take
};

// The largest image --max-image takes, and the smallest: the default search
// limit of 10 MiB.
constexpr uint64_t kMaxImageLeast = uint64_t{10} << 20;
constexpr uint64_t kMaxImageMost = uint64_t{4} << 30;

struct CommandLine {
  Request request = Request::kRun;
  bool whole_disk = false;             // --whole-disk: no tables, no range questions
  bool reassemble = false;             // --reassemble: photos in pieces put back together
  bool resume = false;                 // --resume: a stopped scan goes on (SARVELT.RES)
  // --max-image=SIZE: how far from an image's start its end is searched, in
  // bytes, a whole number of 4 KiB blocks; 0 when not given (10 MiB).
  uint64_t max_image_bytes = 0;
  // --output=DIR, -o DIR: the directory every output is made in; nullptr
  // for the current directory.
  const char* output = nullptr;
  // --sector-size=BYTES: the sector size an image file's tables count in,
  // 512 (the default) or 4096; a block device tells its own.
  uint32_t sector_size = 512;
  const char* bad_option = nullptr;    // the first bad option, for kBadOption
  const char* bad_value = nullptr;     // why its value is not taken; nullptr: an unknown option
  int argument_count = 0;              // the arguments that are no option
};

// Reads the options of argv[1 .. argc) and moves the other arguments, in
// their order, to argv[1 .. 1 + argument_count), behind the program's name.
// An unknown option wins over the others; then help, version, list.
CommandLine parse_options(int argc, char** argv);

// The bytes that SIZE stands for: digits, then K, M or G (binary) or
// nothing; false when it is no size or lies outside 10M to 4G, or is not a
// whole number of 4 KiB blocks, with `why` saying which.
bool parse_image_size(const char* text, uint64_t* bytes, const char** why);

// True for `hd0` to `hd9`, the letters in either case (HD3 is hd3, as the
// drive's image is HD3.IMG): a drive, never a path.
bool is_drive_argument(const char* argument);
// The drive an argument names: 0x80 + N for `hdN` (is_drive_argument),
// 0x80 for none (nullptr) or any other.
uint8_t drive_of_argument(const char* argument);

}  // namespace sarvelt
