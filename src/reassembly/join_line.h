// SPDX-License-Identifier: GPL-3.0-or-later
// The reassembly's line on the screen, under the extraction's: the photos
// put back together, those that could not be, and the clusters tried, as
// the outcome counts them. Owns its place on the screen.
#pragma once

#include "core/records.h"
#include "platform/console/console.h"

namespace sarvelt {

class JoinLine {
 public:
  // Its label, where the cursor is; the counts after it.
  explicit JoinLine(Console& console);
  void redraw(const JoinOutcome& outcome);
  // The line is done: the cursor goes on to the next.
  void end();

 private:
  Console& console_;
  CursorPosition counts_at_{};
};

}  // namespace sarvelt
