// SPDX-License-Identifier: GPL-3.0-or-later
// Photos in pieces put back together, after the extraction (--reassemble).
// Every photo both logs hold is followed from its start through the range's
// clusters, in one pass over the disk in order (PhotoJoiner; the runs of
// clusters their data go on through are decoded ahead, on threads of their
// own: PhotoRuns, from the chunks in ChunkRing): a photo that
// decodes to its end marker in one piece is whole and left alone, and its
// clusters are no one else's; a photo whose data stop decoding is looked
// for in the clusters ahead. Each photo put back together is written as
// JPEGJOIN\<start sector>.JPG, with its record in JPEGJOIN.LOG; a photo
// that does not decode to its end is not written at all.
//
// A line under the extraction's shows the photos done and the clusters
// tried; Esc ends the phase, keeping the photos already written. The
// outcome goes to program.joining. JPEGFIND, JPEGFAIL and both logs are
// never touched.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace sarvelt {

// Nothing is tried when JPEGJOIN.LOG cannot be created (the outcome says so).
// The photos' data are decoded on a thread for each core but one.
void reassemble_photos(Program& program);
// The same on `workers` threads beside the pass's own (none: all on it);
// what is found and written is the same whatever their number.
void reassemble_photos(Program& program, int workers);

}  // namespace sarvelt
