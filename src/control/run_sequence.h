// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: the drive from the command line and the stages of
// one recovery run in their fixed order, on the host's services or on the
// services it is given.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace sarvelt {

// The process entry: builds the host services, runs, and ends the process
// the one way it ends. Returns the exit status for main.
int run(int argc, char** argv);

// The run sequence on the given services. Ends by throwing ProgramEnd (every
// way, a normal end included); the caller does the end-of-program work.
[[noreturn]] void run_program(Program& program, int16_t argument_count, char** arguments);

// Sets the drive number from a single `hdN` argument; ends the program with
// the command-line error for two or more arguments.
void parse_command_line(Program& program, int16_t argument_count, char** arguments);

}  // namespace sarvelt
