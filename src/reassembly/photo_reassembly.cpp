// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/photo_reassembly.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>

#include "core/names.h"
#include "disk/boot_sector.h"
#include "disk/sector_reader.h"
#include "platform/program/program_end.h"
#include "platform/program/usable_cpus.h"
#include "reassembly/cluster_grid.h"
#include "reassembly/disk_chunks.h"
#include "reassembly/followed_photos.h"
#include "reassembly/join_line.h"
#include "reassembly/join_output.h"
#include "reassembly/photo_runs.h"
#include "reassembly/photo_starts.h"
#include "recovery/open_stream.h"

namespace sarvelt {

namespace {

constexpr uint32_t kChunkSectors = DiskChunks::kChunkSectors;
// Threads decoding the photos' runs, at most.
constexpr int kMostWorkers = 8;
// How often the line is redrawn and Esc looked for: every 32 chunks (4 MiB).
constexpr uint32_t kChunksPerRedraw = 32;
// The photos' starts the cluster grid is worked out from, when no boot
// sector tells it.
constexpr int kSampledStarts = 256;

// The grid of the range's clusters: told by a boot sector at the range's
// start, or at the start of a partition the sector there lists (a disk
// read whole), when a photo's start falls on it; else where the photos'
// starts fall (a boot sector no start agrees with is another volume's, or
// the card was formatted again since). `sector` holds a sector's bytes.
ClusterGrid find_grid(const ReassemblyInputs& in, uint8_t* sector) {
  PhotoStarts sample(in.files, in.counters.found, in.counters.failed);
  uint32_t starts[kSampledStarts];
  size_t count = 0;
  uint32_t start;
  while (count < kSampledStarts && sample.peek(&start)) {
    starts[count++] = start;
    sample.pop();
  }
  const std::span<const uint32_t> sampled(starts, count);
  const auto agrees = [sampled](const ClusterGrid& grid) {
    return sampled.empty() || std::any_of(sampled.begin(), sampled.end(), [&grid](uint32_t s) {
             return grid.is_boundary(s);
           });
  };
  const DiskReader disk{in.disk, in.drive, ReadStream::kBlocks, nullptr};
  const uint32_t first = in.range.start_sector;
  ClusterGrid grid;
  if (disk.read(1, first, sector) == 0) {
    if (grid_from_boot_sector({sector, kSectorBytes}, first, &grid) && agrees(grid)) return grid;
    PartitionTable table;
    if (decode_partition_table({sector, kSectorBytes}, &table) && table.signature) {
      for (const PartitionEntry& entry : table.entries) {
        const uint32_t at = entry.start_sector;
        if (at == 0 || disk.read(1, uint64_t{first} + at, sector) != 0) continue;
        if (grid_from_boot_sector({sector, kSectorBytes}, uint64_t{first} + at, &grid) &&
            agrees(grid))
          return grid;
      }
    }
  }
  return grid_from_starts(sampled);
}

// The pass over the clusters from the first photo's on, in the disk's
// order: the chunks read ahead, the photos' claims settled cluster by
// cluster, the line redrawn and Esc looked for every few chunks.
void pass_over_clusters(const ReassemblyInputs& in, int workers, PhotoStarts& starts,
                        uint64_t first, uint64_t end, const ClusterGrid& grid, Stream* log,
                        std::span<uint8_t> buffer, JoinLine& line) {
  DiskChunks chunks(in.disk, in.drive, in.files, in.counters, in.extraction, in.unread, first,
                    end, grid.sectors_per_cluster);
  const ChunkRing& ring = chunks.ring();
  // The runs decode from the ring, which outlives them.
  PhotoRuns runs(ring, chunks, workers);
  JoinOutput output(in.files, log, chunks.image_copies(), chunks, buffer, in.outcome);
  FollowedPhotos photos(runs, chunks, starts, output, buffer, in.outcome);
  uint32_t chunks_done = 0;
  for (uint64_t sector = first; sector < end;) {
    if (chunks.fill(sector)) runs.bytes_added();
    photos.start_ahead(sector);
    const uint32_t sectors = ring.cluster_length(sector);
    photos.go_through(sector, sectors);
    sector += sectors;
    if ((sector - ring.first_sector()) % kChunkSectors != 0 && sector < end) continue;
    // A chunk gone through.
    if (photos.none_left()) break;
    if (++chunks_done % kChunksPerRedraw == 0) {
      end_if_signalled();
      line.redraw(in.outcome);
      if (in.console.key_waiting() && in.console.read_key() == Console::kEsc) {
        in.outcome.stopped = true;
        break;
      }
    }
  }
  photos.end_all();
}

}  // namespace

void reassemble_photos(const ReassemblyInputs& in, int workers) {
  JoinOutcome& outcome = in.outcome;
  outcome.ran = true;
  OpenStream log(in.files, in.files.create_log(kJoinLogName));
  if (log.get() == nullptr) {
    outcome.log_failed = true;
    return;
  }
  JoinLine line(in.console);
  line.redraw(outcome);
  try {
    // The headers read, a sector read for the grid, the pieces written out.
    const auto buffer =
        std::make_unique<uint8_t[]>(size_t{DiskChunks::kHeaderSectors} * kSectorBytes);
    const ClusterGrid grid = find_grid(in, buffer.get());
    PhotoStarts starts(in.files, in.counters.found, in.counters.failed);
    // The range's last block included, on the disk.
    const uint64_t end = std::min<uint64_t>(
        {uint64_t{in.range.start_sector} + in.range.sector_count + kBlockSectors, kSectorNumbers,
         in.disk.sector_total(in.drive)});
    uint32_t first;
    if (starts.peek(&first)) {
      uint64_t sector = grid.boundary_from(first);
      if (sector > first) sector -= grid.sectors_per_cluster;
      pass_over_clusters(in, workers, starts, sector, end, grid, log.get(),
                         {buffer.get(), size_t{DiskChunks::kHeaderSectors} * kSectorBytes},
                         line);
    }
  } catch (const std::bad_alloc&) {
    // Memory ran out, on this thread or on a worker's (rethrown here): the
    // pass has unwound, its threads joined, its files closed and the photo
    // being written removed. The photos already written stay.
    outcome.out_of_memory = true;
  }
  line.redraw(outcome);
  line.end();
  log.close();
}

void reassemble_photos(Program& program, int workers) {
  const ReassemblyInputs inputs{program.platform.disk,    program.drive_number,
                                program.platform.files,   program.platform.console,
                                program.range,            program.scan.counters,
                                program.extraction,       program.unread,
                                program.joining};
  reassemble_photos(inputs, workers);
}

void reassemble_photos(Program& program) {
  // A worker on every processor the process may use: the pass's own thread
  // mostly waits on them. On one, the pass decodes every run itself.
  const int cpus = static_cast<int>(usable_cpus());
  reassemble_photos(program, cpus <= 1 ? 0 : std::min(cpus, kMostWorkers));
}

}  // namespace sarvelt
