// SPDX-License-Identifier: GPL-3.0-or-later
// The progress screen: the banner and seven labels drawn once, and the
// values redrawn in place at the positions the console reported after each
// label, at most once per new elapsed second. It is the extent finder's
// progress sink: the search tells it where it is, and it shows that.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "scan/extent_finder.h"

namespace sarvelt {

class ProgressDisplay final : public SearchProgress {
 public:
  // Shows the program's records; writes only program.progress.
  explicit ProgressDisplay(Program& program) : program_(program) {}

  // The banner and the labels; remembers where each value goes.
  void draw_labels();
  // Every value, when the elapsed seconds changed since the last redraw.
  void refresh();
  // Every value now, whether or not a second has passed (the scan's last).
  void refresh_now();
  // The end-marker search position into FileSector, then refresh().
  void search_position(uint32_t relative_sector) override;

 private:
  Program& program_;
};

// The percentage done, in hundredths, into the places of "  0.00%" that
// change (the point and the percent sign stay).
void build_percentage_text(uint32_t scan_offset, uint32_t sector_count, char (&text)[8]);
// "HH:MM:SS" of `elapsed_seconds` into the digit places of `text`.
void build_time_text(uint32_t elapsed_seconds, char (&text)[9]);

}  // namespace sarvelt
