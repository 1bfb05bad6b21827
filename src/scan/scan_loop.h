// SPDX-License-Identifier: GPL-3.0-or-later
// The scan: both logs created, the progress screen drawn, the timer hook
// installed, then the range read block by block with Esc tested between
// blocks; every image of at least 20 sectors counted and logged.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "scan/extent_finder.h"
#include "scan/extent_watch.h"

namespace sarvelt {

constexpr uint32_t kMinimumImageSectors = 20;
// How often, in seconds of the scan, it tells where it stands when no image
// was logged meanwhile.
constexpr uint32_t kCheckpointSeconds = 4;

// Told where the scan stands (ScanState::settled), so that a scan that
// stops, or is killed, can go on from there: once both logs are made,
// after every block that logged an image, every kCheckpointSeconds between
// blocks, and when the whole range is done.
class ScanCheckpoints {
 public:
  virtual ~ScanCheckpoints() = default;
  virtual void reached(const ScanPoint& point) = 0;
};

// 0 when the whole range was scanned; kLogFile (0x8006) when a log cannot
// be created; kUserStopped (0x8007) on Esc. The ErrorState is set for both failures.
// `watch`, when given, is shown every block scanned and every image logged;
// `checkpoints`, when given, where the scan stands. A scan that goes on from
// an earlier one's stop (Program::resumed_from) keeps that many records of
// each log, cut after them, and begins at its block.
uint16_t scan_range(Program& program, ExtentWatch* watch = nullptr,
                    ScanCheckpoints* checkpoints = nullptr);
// The offset of the last block the scan of `range` examines: the largest
// multiple of 8 that is at most the sector count and leaves the block's
// first sector at or below FFFFFFFF.
uint32_t last_block_offset(const ScanRange& range);
// Examines the block at the current scan offset; an image found in it is
// measured with `progress` told where the search is.
void scan_block(Program& program, SearchProgress& progress, ExtentWatch* watch = nullptr);
// The timer-tick handler; its context is the scan's records (ScanState):
// the tick counter, the elapsed seconds and the handler it passes ticks on to.
void timer_tick_hook(void* context);

}  // namespace sarvelt
