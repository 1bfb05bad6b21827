// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: the drive from the command line and the stages of
// one recovery run in their fixed order, on the host's services or on the
// services it is given.
#pragma once

#include <cstdint>

#include "control/command_line.h"
#include "core/records.h"
#include "scan/extent_watch.h"
#include "scan/scan_loop.h"

namespace sarvelt {

// What the options change in a run.
struct RunOptions {
  // The whole disk is the range: no partition tables, no questions.
  bool whole_disk = false;
  // How far an image's end is searched, in sectors (--max-image).
  uint32_t search_limit = kDefaultSearchLimit;
  // Photos in pieces put back together after the extraction (--reassemble).
  bool reassemble = false;
  // Shown what the scan passes over past the images it logged, for the
  // advice at the end; nullptr: nothing is watched.
  ExtentWatch* extent_watch = nullptr;
  // Told where the scan stands, for the resume record; nullptr: no one.
  ScanCheckpoints* checkpoints = nullptr;
  // The scan goes on from an earlier one's stop (--resume): the range and
  // the point from Program::range and Program::resumed_from, no tables
  // read, no questions asked.
  bool resumed = false;
};

// The process entry for a run: builds the host services, runs, and ends the
// process the one way it ends. `argv` holds the program's name and the
// `line.argument_count` arguments that are no option (parse_options).
// Returns the exit status for main.
int run(const CommandLine& line, char** argv);

// The run sequence on the given services. Ends by throwing ProgramEnd (every
// way, a normal end included); the caller does the end-of-program work.
[[noreturn]] void run_program(Program& program, int16_t argument_count, char** arguments,
                              RunOptions options = {});

// Sets the drive number from a single `hdN` argument; ends the program with
// the command-line error for two or more arguments.
void parse_command_line(Program& program, int16_t argument_count, char** arguments);

}  // namespace sarvelt
