// The program's entry: the drive from the command line, the stages of one
// recovery run in their fixed order, the banner, the fixed names, and the
// one way the program ends.
#pragma once

#include <cstdint>

#include "control/records.h"

namespace sarvelt {

// Two lines: name and version, then three blanks, the maker's notice and a
// line feed. Holds no percent sign: it is printed as a format.
extern const char kBanner[];

extern const char kFoundLogName[];   // "SARVELT.LOG"
extern const char kFailedLogName[];  // "JPEGERR.LOG"
extern const char kFoundDirectory[]; // "JPEGFIND"
extern const char kFailedDirectory[];// "JPEGFAIL"

// The process entry: builds the host services, runs, and ends the process
// the one way it ends. Returns the exit status for main.
int run(int argc, char** argv);

// The run sequence on the given services. Ends by throwing ProgramEnd (every
// way, a normal end included); the caller does the end-of-program work.
[[noreturn]] void run_program(Program& program, int16_t argument_count, char** arguments);

// Sets the drive number from a single `hdN` argument; ends the program with
// the command-line error for two or more arguments.
void parse_command_line(Program& program, int16_t argument_count, char** arguments);

// The one way the program ends, with status 0.
[[noreturn]] void end_program();

}  // namespace sarvelt
