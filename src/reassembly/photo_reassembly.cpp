// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/photo_reassembly.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <thread>

#include "core/names.h"
#include "disk/boot_sector.h"
#include "disk/sector_reader.h"
#include "platform/program/program_end.h"
#include "reassembly/chunk_ring.h"
#include "reassembly/cluster_grid.h"
#include "reassembly/image_copies.h"
#include "reassembly/join_log.h"
#include "reassembly/photo_joiner.h"
#include "reassembly/photo_runs.h"
#include "reassembly/photo_starts.h"
#include "recovery/extraction.h"
#include "recovery/open_stream.h"

namespace sarvelt {

namespace {

// The pass reads 128 KiB at a time: a whole number of clusters of any size.
constexpr uint32_t kChunkSectors = ChunkRing::kChunkSectors;
// The ring holds 16 MiB: the photos starting in it are decoded at once.
constexpr uint32_t kRingChunks = 128;
// Of them, 1 MiB behind the pass: the bytes above a break, read again.
constexpr uint32_t kKeptChunks = 8;
// Chunks read between two clusters, at most, while the ring fills.
constexpr int kChunksReadAtOnce = 2;
// Photos are started this far ahead of the pass (their headers in the ring).
constexpr uint64_t kStartAheadSectors = uint64_t{kRingChunks - kKeptChunks - 2} * kChunkSectors;
// Photos started ahead of the pass at most, beside the ones it follows.
constexpr int kMaxAhead = 16;
// Threads decoding the photos' runs, at most.
constexpr int kMostWorkers = 8;
// A photo's header (its EXIF thumbnail included) lies in its first 128 KiB.
constexpr uint32_t kHeaderSectors = 256;
// Photos followed at once; memory is a few hundred KiB each.
constexpr int kMaxJoiners = 64;
// A run for every photo followed, started ahead or copied ahead.
static_assert(PhotoRuns::kMaxRuns >= kMaxJoiners + kMaxAhead + PhotoRuns::kMaxCopies);
// How often the line is redrawn and Esc looked for: every 32 chunks (4 MiB).
constexpr uint32_t kChunksPerRedraw = 32;
// The photos' starts the cluster grid is worked out from, when no boot
// sector tells it.
constexpr int kSampledStarts = 256;

// A photo of the logs the pass has started ahead of its cluster: its run
// decodes on while the pass catches up.
struct Ahead {
  uint32_t start = 0;
  PhotoRuns::Run* run = nullptr;  // none: a header the decoder does not take
};

class Reassembly : public SectorSource {
 public:
  Reassembly(Program& program, int workers)
      : program_(program),
        workers_(workers),
        disk_{program.platform.disk, program.drive_number, ReadStream::kBlocks, nullptr},
        copies_{program.platform.disk, program.drive_number, ReadStream::kSearch, nullptr},
        header_(std::make_unique<uint8_t[]>(size_t{kHeaderSectors} * kSectorBytes)) {}

  void run();
  // The bytes of a photo read again: from the ring while it holds them.
  bool read(uint64_t sector, uint32_t count, uint8_t* out) override {
    if (ring_ && ring_->holds(sector, count)) {
      ring_->copy(sector, count, out);
      return true;
    }
    return copies_.read(static_cast<uint16_t>(count), sector, out) == 0;
  }

 private:
  ClusterGrid find_grid();
  void fill_ring(uint64_t unit);
  // The `count` sectors at `sector` into `out`: from the images' copies
  // where they hold them, else from the disk; the photos' starts among
  // them marked in the ring.
  void read_chunk(uint64_t sector, uint32_t count, uint8_t* out);
  void start_ahead(uint64_t unit);
  Ahead make_photo(const LoggedImage& image);
  // A list of runs, as long as there can be.
  struct Runs {
    PhotoRuns::Run* runs[PhotoRuns::kMaxRuns] = {};
    int count = 0;
    void add(PhotoRuns::Run* run) {
      if (run != nullptr) runs[count++] = run;
    }
  };
  // The photo starts in the cluster from `unit` up to `end`: each one
  // followed from here into `reached`. Whether there was any.
  bool reach_starts(uint64_t unit, uint64_t end, Runs& reached);
  void reach(const Ahead& photo, Runs& reached);
  // Waits for the runs whose data go on into the cluster at `unit`:
  // `reached`, then decoding_; those that go on past it into `going_on`.
  // Whether one holds it.
  bool follow_runs(uint64_t unit, const Runs& reached, Runs& going_on);
  // The first `searching` photos looking for their next piece try the
  // cluster unless `claimed`; the one that takes it goes on into
  // `going_on`, from its copy's run when that took it too.
  void try_searchers(uint64_t unit, uint32_t sectors, int searching, bool claimed,
                     Runs& going_on);
  void handle_unit(uint64_t unit, uint32_t sectors);
  void ended(std::unique_ptr<PhotoJoiner> photo, PhotoRuns::Run* copy);
  // The photo back from `run`, ended as ended() ends it.
  void end_run(PhotoRuns::Run* run);
  void drop(PhotoRuns::Run* run);
  void settle_finished();
  void end_all();
  bool write_joined(const PhotoJoiner& joiner);
  void redraw();

  Program& program_;
  int workers_;
  DiskReader disk_;
  DiskReader copies_;
  std::unique_ptr<uint8_t[]> header_;
  std::unique_ptr<PhotoStarts> starts_;  // the photos to follow, as the pass starts them
  std::unique_ptr<PhotoStarts> marks_;   // the same, as the chunks holding them are read
  std::unique_ptr<ImageCopies> image_copies_;
  uint64_t reads_end_ = 0;  // where the disk was last told its reads end
  ClusterGrid grid_;
  // The ring outlives the runs, which decode from it.
  std::unique_ptr<ChunkRing> ring_;
  std::unique_ptr<PhotoRuns> runs_;
  // Photos started ahead of the pass, in the order of their starts.
  Ahead ahead_[kMaxAhead];
  int ahead_first_ = 0;
  int ahead_count_ = 0;
  // The runs whose next cluster is the one the pass comes to next.
  Runs decoding_;
  // The photos looking for their next piece, the one that broke first first,
  // and the run of each one's copy (or nullptr), trying ahead.
  std::unique_ptr<PhotoJoiner> searching_[kMaxJoiners];
  PhotoRuns::Run* searching_copy_[kMaxJoiners] = {};
  int searching_count_ = 0;
  // Photos done (whole, joined or lost), to be settled after the cluster.
  std::unique_ptr<PhotoJoiner> finished_[PhotoRuns::kMaxRuns + kMaxJoiners];
  int finished_count_ = 0;
  int followed_ = 0;  // photos the pass has come to and not yet settled
  Stream* log_ = nullptr;
  bool directory_made_ = false;
  CursorPosition line_{};
};

ClusterGrid Reassembly::find_grid() {
  // A boot sector at the range's start, or at the start of a partition the
  // sector there lists (a disk read whole).
  const uint32_t first = program_.range.start_sector;
  uint8_t* sector = header_.get();
  ClusterGrid grid;
  if (disk_.read(1, first, sector) == 0) {
    if (grid_from_boot_sector({sector, kSectorBytes}, first, &grid)) return grid;
    PartitionTable table;
    if (decode_partition_table({sector, kSectorBytes}, &table) && table.signature) {
      for (const PartitionEntry& entry : table.entries) {
        const uint32_t start = entry.start_sector;
        if (start == 0 || disk_.read(1, uint64_t{first} + start, sector) != 0) continue;
        if (grid_from_boot_sector({sector, kSectorBytes}, uint64_t{first} + start, &grid))
          return grid;
      }
    }
  }
  // Else where the photos' starts fall.
  PhotoStarts sample(program_.platform.files, program_.scan.counters.found,
                     program_.scan.counters.failed);
  uint32_t starts[kSampledStarts];
  size_t count = 0;
  uint32_t start;
  while (count < kSampledStarts && sample.peek(&start)) {
    starts[count++] = start;
    sample.pop();
  }
  return grid_from_starts({starts, count});
}

void Reassembly::fill_ring(uint64_t unit) {
  // A few chunks behind the pass stay: the rows above a break are worked
  // out again from them.
  const uint64_t chunk = unit - (unit - ring_->first_sector()) % kChunkSectors;
  const uint64_t keep_from =
      chunk - std::min<uint64_t>(chunk - ring_->first_sector(), uint64_t{kKeptChunks} * kChunkSectors);
  bool added = false;
  for (int i = 0; i < kChunksReadAtOnce && ring_->can_read(keep_from); ++i) {
    read_chunk(ring_->next_chunk(), ring_->next_chunk_length(), ring_->next_chunk_bytes());
    ring_->publish_next();
    added = true;
  }
  if (added) runs_->bytes_added();
}

void Reassembly::read_chunk(uint64_t sector, uint32_t count, uint8_t* out) {
  const uint64_t end = sector + count;
  uint64_t at = sector;
  while (at < end) {
    LoggedImage image;
    while (marks_->peek_image(&image) && image.extent.start_sector <= at) {
      marks_->pop();
      ring_->mark_start(image.extent.start_sector);
      image_copies_->image_starts(image);
    }
    // Up to the next image's start, whose copy may take over.
    const bool next = marks_->peek_image(&image);
    const uint64_t until = next ? std::min<uint64_t>(end, image.extent.start_sector) : end;
    const auto wanted = static_cast<uint32_t>(until - at);
    uint8_t* into = out + (at - sector) * kSectorBytes;
    const uint32_t held = image_copies_->holds(at, wanted);
    if (held > 0 && image_copies_->read(at, held, into)) {
      at += held;
      continue;
    }
    // A copy that read short leaves its sectors to the disk. The disk is
    // read in order up to the next image whose copy takes over, no further.
    const uint32_t sectors = held > 0 ? held : wanted;
    const bool copied_next = next && image_copies_->taken(image.log);
    const uint64_t reads_end = copied_next ? image.extent.start_sector : ring_->end_sector();
    if (reads_end != reads_end_) {
      reads_end_ = reads_end;
      program_.platform.disk.reads_end_at(program_.drive_number, reads_end);
    }
    disk_.read(static_cast<uint16_t>(sectors), at, into);
    at += sectors;
  }
}

Ahead Reassembly::make_photo(const LoggedImage& image) {
  const uint32_t start = image.extent.start_sector;
  // The header from the photo's start on; past the disk's end it reads as
  // zeros, which no header holds.
  if (ring_->holds(start, kHeaderSectors)) {
    ring_->copy(start, kHeaderSectors, header_.get());
  } else {
    disk_.disk.read(program_.drive_number, start, static_cast<uint16_t>(kHeaderSectors),
                    header_.get(), ReadStream::kSearch);
  }
  auto photo = std::make_unique<PhotoJoiner>(
      start, std::span<const uint8_t>(header_.get(), size_t{kHeaderSectors} * kSectorBytes),
      runs_->source());
  photo->set_log(image.log);
  Ahead made{start, nullptr};
  if (photo->phase() == PhotoJoiner::Phase::kLost) return made;
  // Of photos that start in one cluster, only the last one's data go on
  // past it.
  uint32_t next;
  const bool alone = starts_->peek(&next) && ring_->unit_of(next) == ring_->unit_of(start);
  made.run = runs_->start(std::move(photo), true, alone);
  return made;
}

void Reassembly::start_ahead(uint64_t unit) {
  LoggedImage image;
  while (ahead_count_ < kMaxAhead && starts_->peek_image(&image)) {
    const uint32_t start = image.extent.start_sector;
    const bool header_held = uint64_t{start} + kHeaderSectors <= ring_->held_end() ||
                             ring_->held_end() == ring_->end_sector();
    if (start < unit || start >= unit + kStartAheadSectors || !header_held) break;
    starts_->pop();
    ahead_[(ahead_first_ + ahead_count_) % kMaxAhead] = make_photo(image);
    ++ahead_count_;
  }
}

void Reassembly::reach(const Ahead& photo, Runs& reached) {
  JoinOutcome& outcome = program_.joining;
  if (followed_ >= kMaxJoiners) {
    ++outcome.not_tried;
    drop(photo.run);
    return;
  }
  if (photo.run == nullptr) {
    ++outcome.unsupported;
    return;
  }
  ++followed_;
  reached.add(photo.run);
}

void Reassembly::drop(PhotoRuns::Run* run) {
  if (run == nullptr) return;
  PhotoRuns::Run* copy;
  runs_->take(run, &copy);
  runs_->discard(copy);
}

void Reassembly::end_run(PhotoRuns::Run* run) {
  PhotoRuns::Run* copy;
  std::unique_ptr<PhotoJoiner> photo = runs_->take(run, &copy);
  ended(std::move(photo), copy);
}

void Reassembly::ended(std::unique_ptr<PhotoJoiner> photo, PhotoRuns::Run* copy) {
  if (photo->phase() == PhotoJoiner::Phase::kSearching && searching_count_ < kMaxJoiners) {
    searching_copy_[searching_count_] = copy;
    searching_[searching_count_++] = std::move(photo);
    return;
  }
  runs_->discard(copy);
  // A run taken back before its data stopped: it goes no further.
  photo->end_of_disk();
  finished_[finished_count_++] = std::move(photo);
}

bool Reassembly::reach_starts(uint64_t unit, uint64_t end, Runs& reached) {
  bool any = false;
  // Those started ahead come first: they are the earliest.
  while (ahead_count_ > 0 && ahead_[ahead_first_].start < end) {
    reach(ahead_[ahead_first_], reached);
    ahead_first_ = (ahead_first_ + 1) % kMaxAhead;
    --ahead_count_;
    any = true;
  }
  LoggedImage image;
  while (starts_->peek_image(&image) && image.extent.start_sector < end) {
    starts_->pop();
    if (image.extent.start_sector < unit) continue;
    reach(make_photo(image), reached);
    any = true;
  }
  return any;
}

bool Reassembly::follow_runs(uint64_t unit, const Runs& reached, Runs& going_on) {
  bool claimed = false;
  for (int k = 0; k < reached.count + decoding_.count; ++k) {
    const bool starts_here = k < reached.count;
    PhotoRuns::Run* run = starts_here ? reached.runs[k] : decoding_.runs[k - reached.count];
    const PhotoRuns::Passage passage = runs_->wait(run, unit);
    if (!passage.ended) {
      claimed = true;
      going_on.add(run);
      continue;
    }
    PhotoRuns::Run* copy;
    std::unique_ptr<PhotoJoiner> photo = runs_->take(run, &copy);
    const bool broke_at_start =
        photo->phase() == PhotoJoiner::Phase::kSearching && photo->break_sector() == unit;
    if (!passage.by_start && (starts_here || !broke_at_start)) claimed = true;
    ended(std::move(photo), copy);
  }
  return claimed;
}

void Reassembly::try_searchers(uint64_t unit, uint32_t sectors, int searching, bool claimed,
                               Runs& going_on) {
  // The copies trying ahead have tried this cluster too: one that took it
  // stands as its photo would, had the photo taken it.
  for (int i = 0; i < searching; ++i)
    if (searching_copy_[i] != nullptr) runs_->wait(searching_copy_[i], unit);
  int taker = -1;
  if (!claimed) {
    const std::span<const uint8_t> bytes = ring_->bytes(unit, sectors);
    for (int i = 0; i < searching && taker < 0; ++i) {
      PhotoJoiner& photo = *searching_[i];
      const uint64_t before = photo.trials();
      if (photo.try_cluster(unit, bytes)) taker = i;
      program_.joining.clusters_tried += photo.trials() - before;
    }
  }
  // A copy that took this cluster goes on in its photo's place when its
  // photo took it too; else it is let go, as is every other copy that took it.
  PhotoRuns::Run* taker_copy = nullptr;
  for (int i = 0; i < searching; ++i) {
    PhotoRuns::Run*& copy = searching_copy_[i];
    if (copy == nullptr || runs_->taken(copy) != unit) continue;
    if (i == taker) {
      taker_copy = copy;
    } else {
      runs_->discard(copy);
    }
    copy = nullptr;
  }
  if (taker < 0) return;
  std::unique_ptr<PhotoJoiner> found = std::move(searching_[taker]);
  runs_->discard(searching_copy_[taker]);
  std::move(searching_ + taker + 1, searching_ + searching_count_, searching_ + taker);
  std::copy(searching_copy_ + taker + 1, searching_copy_ + searching_count_,
            searching_copy_ + taker);
  --searching_count_;
  searching_copy_[searching_count_] = nullptr;
  if (taker_copy != nullptr) {
    // Done within this cluster, as its photo would be: settled with it.
    if (runs_->wait(taker_copy, unit).ended) {
      end_run(taker_copy);
    } else {
      going_on.add(taker_copy);
    }
  } else if (found->phase() == PhotoJoiner::Phase::kDecoding) {
    going_on.add(runs_->start(std::move(found), false, false));
  } else {
    finished_[finished_count_++] = std::move(found);
  }
}

void Reassembly::handle_unit(uint64_t unit, uint32_t sectors) {
  // Photos that start here take the cluster (one whose data ran up to it
  // then ends its piece there, in its run).
  Runs reached;
  bool claimed = reach_starts(unit, unit + sectors, reached);
  // The photos whose data go on here: the ones that start here, then the
  // one whose last cluster was the one before. One whose data stop
  // decoding right at the cluster's start did not hold it: it is free for
  // the others. The photos whose data stop here do not try it.
  const int searching = searching_count_;
  Runs going_on;
  claimed = follow_runs(unit, reached, going_on) || claimed;
  // A cluster no photo holds: the photos looking for their next piece try
  // it, the one that broke first first.
  try_searchers(unit, sectors, searching, claimed, going_on);
  decoding_ = going_on;
  settle_finished();
}

void Reassembly::settle_finished() {
  JoinOutcome& outcome = program_.joining;
  for (int i = 0; i < finished_count_; ++i) {
    std::unique_ptr<PhotoJoiner> photo = std::move(finished_[i]);
    --followed_;
    switch (photo->phase()) {
      case PhotoJoiner::Phase::kJoined:
        if (write_joined(*photo))
          ++outcome.joined;
        else
          ++outcome.not_written;
        break;
      case PhotoJoiner::Phase::kLost:
        // A photo cut short by the range's end, that never broke, is no
        // photo in pieces.
        if (photo->broke()) ++outcome.lost;
        break;
      default:
        break;
    }
  }
  finished_count_ = 0;
}

void Reassembly::end_all() {
  // Photos started ahead that the pass never came to were never followed.
  for (; ahead_count_ > 0; --ahead_count_, ahead_first_ = (ahead_first_ + 1) % kMaxAhead)
    drop(ahead_[ahead_first_].run);
  for (int i = 0; i < decoding_.count; ++i) end_run(decoding_.runs[i]);
  decoding_ = Runs{};
  for (int i = 0; i < searching_count_; ++i) {
    runs_->discard(searching_copy_[i]);
    searching_copy_[i] = nullptr;
    searching_[i]->end_of_disk();
    finished_[finished_count_++] = std::move(searching_[i]);
  }
  searching_count_ = 0;
  settle_finished();
}

bool Reassembly::write_joined(const PhotoJoiner& joiner) {
  FileService& files = program_.platform.files;
  if (!directory_made_) directory_made_ = files.make_directory(kJoinDirectory);
  char path[kImageFilePathBytes];
  image_file_path(kJoinDirectory, joiner.start_sector(), path);
  OpenStream file(files, files.create(path));
  if (file.get() == nullptr) return false;
  // The first piece from the image file that holds the photo's first
  // bytes (opened once the photo's own file is made, which comes first),
  // while it reads whole; the pieces from the disk again (from the ring
  // where it still holds them), 128 KiB at a time through the header's
  // buffer.
  std::unique_ptr<ImageCopy> first;
  if (joiner.log() >= 0 && image_copies_->taken(joiner.log())) {
    LoggedImage image;
    image.extent.start_sector = joiner.start_sector();
    image.log = joiner.log();
    first = std::make_unique<ImageCopy>(files, image);
  }
  uint8_t* buffer = header_.get();
  constexpr uint64_t kCopyBytes = uint64_t{kHeaderSectors} * kSectorBytes;
  bool whole = true;
  for (const PhotoPiece& piece : joiner.pieces()) {
    uint64_t done = 0;
    while (done < piece.bytes && whole) {
      const uint64_t bytes = std::min<uint64_t>(piece.bytes - done, kCopyBytes);
      const uint64_t sector = piece.first_sector + done / kSectorBytes;
      const auto sectors = static_cast<uint32_t>((bytes + kSectorBytes - 1) / kSectorBytes);
      const bool copied = first && first->read(buffer, bytes);
      whole = (copied || read(sector, sectors, buffer)) &&
              file.get()->write(buffer, static_cast<size_t>(bytes)) == bytes;
      done += bytes;
    }
    first.reset();
  }
  whole = file.close() && whole;
  if (!whole) return false;
  write_join_record(log_, joiner.start_sector(), joiner.pieces().data(), joiner.pieces().size());
  return true;
}

void Reassembly::redraw() {
  const JoinOutcome& o = program_.joining;
  char text[96];
  const int length = std::snprintf(text, sizeof text,
                                   "%lu put back together, %lu could not be, %llu clusters tried",
                                   static_cast<unsigned long>(o.joined),
                                   static_cast<unsigned long>(o.lost),
                                   static_cast<unsigned long long>(o.clusters_tried));
  program_.platform.console.write_at(line_.column, line_.row, text, static_cast<size_t>(length));
}

void Reassembly::run() {
  FileService& files = program_.platform.files;
  Console& console = program_.platform.console;
  JoinOutcome& outcome = program_.joining;
  outcome.ran = true;
  log_ = files.create_log(kJoinLogName);
  if (log_ == nullptr) {
    outcome.log_failed = true;
    return;
  }
  console.print("\n\n  Photos in pieces: ");
  line_ = CursorPosition{console.cursor_column(), console.cursor_row()};
  redraw();

  grid_ = find_grid();
  const uint32_t found = program_.scan.counters.found;
  const uint32_t failed = program_.scan.counters.failed;
  starts_ = std::make_unique<PhotoStarts>(files, found, failed);
  marks_ = std::make_unique<PhotoStarts>(files, found, failed);
  image_copies_ = std::make_unique<ImageCopies>(files, program_.extraction, program_.scan.counters);
  const ScanRange& range = program_.range;
  // The range's last block included, on the disk.
  const uint64_t end = std::min<uint64_t>(
      {uint64_t{range.start_sector} + range.sector_count + kBlockSectors, kSectorNumbers,
       program_.platform.disk.sector_total(program_.drive_number)});
  uint32_t first;
  if (starts_->peek(&first)) {
    uint64_t sector = grid_.boundary_from(first);
    if (sector > first) sector -= grid_.sectors_per_cluster;
    ring_ = std::make_unique<ChunkRing>(sector, end, grid_.sectors_per_cluster, kRingChunks);
    runs_ = std::make_unique<PhotoRuns>(*ring_, *this, workers_);
    uint32_t chunks = 0;
    while (sector < end) {
      fill_ring(sector);
      start_ahead(sector);
      const uint32_t sectors = ring_->unit_length(sector);
      handle_unit(sector, sectors);
      sector += sectors;
      if ((sector - ring_->first_sector()) % kChunkSectors != 0 && sector < end) continue;
      // A chunk gone through.
      uint32_t next;
      if (followed_ == 0 && ahead_count_ == 0 && !starts_->peek(&next)) break;
      if (++chunks % kChunksPerRedraw == 0) {
        end_if_signalled();
        redraw();
        if (console.key_waiting() && console.read_key() == Console::kEsc) {
          outcome.stopped = true;
          break;
        }
      }
    }
    end_all();
  }
  redraw();
  console.print("\n");
  files.close(log_);
  log_ = nullptr;
}

}  // namespace

void reassemble_photos(Program& program, int workers) {
  Reassembly reassembly(program, workers);
  reassembly.run();
}

void reassemble_photos(Program& program) {
  // One core is the pass's own.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  reassemble_photos(program, std::clamp(cores - 1, 0, kMostWorkers));
}

}  // namespace sarvelt
