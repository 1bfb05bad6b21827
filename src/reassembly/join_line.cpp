// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/join_line.h"

#include <cstdio>

namespace sarvelt {

JoinLine::JoinLine(Console& console) : console_(console) {
  console_.print("\n\n  Photos in pieces: ");
  // Taken only after the label is printed, so that the counts begin right behind it at each
  // redraw.
  counts_at_ = CursorPosition{console_.cursor_column(), console_.cursor_row()};
}

void JoinLine::redraw(const JoinOutcome& outcome) {
  // The fixed words take 50 characters and the ending null one, which leaves 45 for the digits of
  // the three counts.
  char text[96];
  const int length = std::snprintf(text, sizeof text,
                                   "%lu put back together, %lu could not be, %llu clusters tried",
                                   static_cast<unsigned long>(outcome.joined),
                                   static_cast<unsigned long>(outcome.lost),
                                   static_cast<unsigned long long>(outcome.clusters_tried));
  // Nothing is blanked first: the new text covers the old only while it grows no shorter.
  console_.write_at(counts_at_.column, counts_at_.row, text, static_cast<size_t>(length));
}

void JoinLine::end() { console_.print("\n"); }

}  // namespace sarvelt
