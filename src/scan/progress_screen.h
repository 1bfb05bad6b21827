// The progress screen: the banner and seven labels drawn once, and the
// values redrawn in place at the positions the console reported after each
// label, at most once per new elapsed second.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace sarvelt {

void draw_progress_labels(Program& program);
void refresh_progress(Program& program);
// Writes the end-marker search position into FileSector, then refreshes.
void show_search_position(Program& program, uint32_t relative_sector);
// Fill program.progress.percentage_text (after the time text) and time_text.
void build_percentage_text(Program& program);
void build_time_text(Program& program);

}  // namespace sarvelt
