// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/command_line.h"

#include <cstring>

namespace sarvelt {

namespace {

bool is(const char* argument, const char* long_name, const char* short_name) {
  return std::strcmp(argument, long_name) == 0 ||
         (short_name != nullptr && std::strcmp(argument, short_name) == 0);
}

}  // namespace

CommandLine parse_options(int argc, char** argv) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool list = false;
  bool options_end = false;
  int kept = 1;  // argv[1 .. kept) holds the arguments met so far
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    const bool option = !options_end && argument[0] == '-' && argument[1] != '\0';
    if (!option) {
      argv[kept++] = argument;
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      options_end = true;
    } else if (is(argument, "--help", "-h")) {
      help = true;
    } else if (is(argument, "--version", "-V")) {
      version = true;
    } else if (is(argument, "--list", "-l")) {
      list = true;
    } else if (is(argument, "--whole-disk", nullptr)) {
      line.whole_disk = true;
    } else if (line.bad_option == nullptr) {
      line.bad_option = argument;
    }
  }
  // The options' own places are past the arguments now.
  for (int i = kept; i < argc; ++i) argv[i] = nullptr;
  line.argument_count = kept - 1;
  if (line.bad_option != nullptr)
    line.request = Request::kBadOption;
  else if (help)
    line.request = Request::kHelp;
  else if (version)
    line.request = Request::kVersion;
  else if (list)
    line.request = Request::kList;
  return line;
}

bool is_drive_argument(const char* argument) {
  return argument[0] == 'h' && argument[1] == 'd' && argument[2] >= '0' && argument[2] <= '9' &&
         argument[3] == '\0';
}

}  // namespace sarvelt
