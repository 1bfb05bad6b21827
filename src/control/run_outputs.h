// SPDX-License-Identifier: GPL-3.0-or-later
// Where a run's outputs go, before anything is written: the directory named
// with --output entered (made when missing), and an earlier run's outputs
// found there (or in the current directory) moved together into SARVELT.<n>,
// so that no run writes over another's or mixes its files with them.
#pragma once

#include <cstdio>

namespace sarvelt {

// Every name a run makes in its directory, in the order they are told.
inline constexpr int kRunOutputCount = 7;
extern const char* const kRunOutputNames[kRunOutputCount];
// The directory an earlier run's outputs are moved into: SARVELT.<n>.
extern const char kSetAsideStem[];

// What became of an earlier run's outputs.
struct OutputsPlaced {
  unsigned set_aside_number = 0;  // SARVELT.<n> they went into; 0 when none was there
  unsigned set_aside_names = 0;   // bit i: kRunOutputNames[i] was moved
};

// Enters `directory` (--output; nullptr: the current directory stays) and
// moves an earlier run's outputs aside, into `placed`. Where the current
// directory lies on the disk being read, nothing is moved (nothing is made
// there either: the logs' creation then ends the run). Returns 0, or the exit
// status after telling `errors` in one line why the run cannot start: the
// directory cannot be made or entered, or lies on the disk being read; a
// name cannot be moved (every name then stays where it was).
int place_outputs(const char* directory, OutputsPlaced* placed, std::FILE* errors);
// Enters `directory` alone (nullptr: the current directory stays), moving
// nothing: the outputs there are the run's own (--resume). Returns 0, or
// the exit status after telling `errors` why it cannot be used.
int enter_outputs(const char* directory, std::FILE* errors);

}  // namespace sarvelt
