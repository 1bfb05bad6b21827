// SPDX-License-Identifier: GPL-3.0-or-later
// The scan range dialogue: the partition listing, the start sector and the
// sector count typed in hexadecimal, and three Y/N confirmations.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace sarvelt {

extern const char kConfirmQuestion[];  // "Are you sure ? (Y/N) "

// Sets program.range. Returns 0 after three yeses, kUserStopped (0x8007,
// ErrorState set) after a no. Ends the program at once for FFFFFFFF.
uint16_t ask_scan_range(Program& program);

// The range of a run that asks nothing (--whole-disk): sector 0 to the
// disk's last sector, FFFFFFFF at most. Returns 0, or kReadDiskFailure
// (0x8001, sector 0, ErrorState set) when the disk has no sector to read:
// there is none, it cannot be opened, or it is empty.
uint16_t take_whole_disk(Program& program);

// Prints the prompt and waits for y/Y (true) or n/N (false); other keys are
// shown in place and ignored. End of input is a no.
bool confirm(Console& console, const char* prompt);

}  // namespace sarvelt
