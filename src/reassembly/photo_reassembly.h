// SPDX-License-Identifier: GPL-3.0-or-later
// Photos in pieces put back together, after the extraction (--reassemble).
// Every photo both logs hold is followed from its start through the range's
// clusters, in one pass over the disk in order: a photo that decodes to its
// end marker in one piece is whole and left alone, and its clusters are no
// one else's, nor are those of the header (an EXIF thumbnail among it) of a
// photo that is not followed; a photo whose data stop decoding is looked
// for in the clusters ahead, and no end marker that more of a header
// follows ends it. Each photo put back together is written as
// JPEGJOIN\<start sector>.JPG, with its record in JPEGJOIN.LOG, and so is
// a photo the search limit cut (JPEGFAIL holds its top) that is whole in
// one piece past it; a photo that does not decode to its end is not
// written at all, nor is any part of one whose file cannot be written whole.
//
// The pass's parts: the chunks read ahead, from the image files or the
// disk (DiskChunks, into a ChunkRing); each photo followed, which decides
// alone where its pieces end (PhotoJoiner); their runs decoded ahead on
// threads of their own (PhotoRuns); the claims on each cluster settled in
// the disk's order (FollowedPhotos); the files written (JoinOutput); the
// line on the screen (JoinLine).
//
// The line under the extraction's shows the photos done and the clusters
// tried; Esc ends the phase, keeping the photos already written, and so
// does memory that runs out (the outcome says so: a failure of the run).
// The outcome goes to the inputs' outcome (program.joining). JPEGFIND,
// JPEGFAIL and both logs are never touched.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "platform/console/console.h"
#include "platform/disk/disk_service.h"
#include "platform/files/files.h"

namespace sarvelt {

// What the reassembly uses of the run: the disk it reads and the files it
// reads and writes, the screen, the range scanned and what the scan and
// the extraction found there (the sectors already known unreadable among
// it, which are taken as zeros and never read again); and the outcome it
// writes.
struct ReassemblyInputs {
  DiskService& disk;
  uint8_t drive;
  FileService& files;
  Console& console;
  ScanRange range;
  ScanCounters counters;
  const ExtractionOutcome& extraction;
  const UnreadSectors& unread;
  JoinOutcome& outcome;
};

// Nothing is tried when JPEGJOIN.LOG cannot be created (the outcome says so).
// The photos' data are decoded on a thread for each processor the process
// may use (usable_cpus); on one, all on the pass's own.
void reassemble_photos(Program& program);
// The same on `workers` threads beside the pass's own (none: all on it);
// what is found and written is the same whatever their number.
void reassemble_photos(Program& program, int workers);
// The same, handed only what it uses of the run.
void reassemble_photos(const ReassemblyInputs& inputs, int workers);

}  // namespace sarvelt
