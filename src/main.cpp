// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include "control/command_line.h"
#include "control/disk_inventory.h"
#include "control/run_sequence.h"
#include "control/usage.h"

// Parses the arguments once and hands the request to one handler, whose result becomes the exit
// code. Help, version, the disk list and a bad option return from inside the switch; a run request
// breaks out and reaches run().
int main(int argc, char** argv) {
  using namespace sarvelt;
  const CommandLine line = parse_options(argc, argv);
  // Everything but a run comes before anything touches the screen.
  switch (line.request) {
    case Request::kBadOption:
      return tell_bad_option(stderr, line.bad_option, line.bad_value);
    case Request::kHelp:
      return write_information(stdout, usage_text());
    case Request::kVersion:
      return write_information(stdout, kVersionText);
    case Request::kList:
      return list_disks(stdout, line.argument_count, argv);
    case Request::kRun:
      break;
  }
  return run(line, argv);
}
