// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/photo_reassembly.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>

#include "core/names.h"
#include "disk/sector_reader.h"
#include "platform/program/program_end.h"
#include "platform/text/byte_order.h"
#include "reassembly/cluster_grid.h"
#include "reassembly/join_log.h"
#include "reassembly/photo_joiner.h"
#include "recovery/extraction.h"
#include "recovery/open_stream.h"
#include "recovery/recovery_log.h"

namespace sarvelt {

namespace {

// The pass reads 128 KiB at a time: a whole number of clusters of any size.
constexpr uint32_t kChunkSectors = 256;
// A photo's header (its EXIF thumbnail included) lies in its first 128 KiB.
constexpr uint32_t kHeaderSectors = 256;
// Photos followed at once; memory is a few hundred KiB each.
constexpr int kMaxJoiners = 64;
// How often the line is redrawn and Esc looked for: every 32 chunks (4 MiB).
constexpr uint32_t kChunksPerRedraw = 32;
// The photos' starts the cluster grid is worked out from, when no boot
// sector tells it.
constexpr int kSampledStarts = 256;

// The photos of both logs, in the order of their start sectors: each log
// holds its own in that order, so the two are merged as they are read.
class PhotoStarts {
 public:
  PhotoStarts(FileService& files, uint32_t found, uint32_t failed)
      : logs_{{files, files.open_read(kFoundLogName)}, {files, files.open_read(kFailedLogName)}},
        left_{found, failed} {
    for (int i = 0; i < 2; ++i) advance(i);
  }
  // The next start, or false when there is none.
  bool peek(uint32_t* start) const {
    const int i = lowest();
    if (i < 0) return false;
    *start = next_[i];
    return true;
  }
  void pop() {
    const int i = lowest();
    if (i >= 0) advance(i);
  }

 private:
  int lowest() const {
    if (!has_[0]) return has_[1] ? 1 : -1;
    if (!has_[1]) return 0;
    return next_[1] < next_[0] ? 1 : 0;
  }
  void advance(int i) {
    has_[i] = false;
    while (left_[i] > 0 && logs_[i].get() != nullptr) {
      --left_[i];
      const ExtentRecord record = read_extent_record(logs_[i].get(), extent_[i]);
      extent_[i] = record.extent;
      if (!record.whole) continue;
      next_[i] = record.extent.start_sector;
      has_[i] = true;
      return;
    }
  }
  OpenStream logs_[2];
  uint32_t left_[2];
  ImageExtent extent_[2] = {};
  uint32_t next_[2] = {};
  bool has_[2] = {};
};

class Reassembly : public SectorSource {
 public:
  explicit Reassembly(Program& program)
      : program_(program),
        disk_{program.platform.disk, program.drive_number, ReadStream::kBlocks, nullptr},
        copies_{program.platform.disk, program.drive_number, ReadStream::kSearch, nullptr},
        chunk_(std::make_unique<uint8_t[]>(size_t{kChunkSectors} * kSectorBytes)),
        header_(std::make_unique<uint8_t[]>(size_t{kHeaderSectors} * kSectorBytes)) {}

  void run();
  bool read(uint64_t sector, uint32_t count, uint8_t* out) override {
    return copies_.read(static_cast<uint16_t>(count), sector, out) == 0;
  }

 private:
  ClusterGrid find_grid();
  void handle_cluster(uint64_t sector, std::span<const uint8_t> bytes);
  void start_photo(uint32_t start, uint64_t cluster, std::span<const uint8_t> bytes);
  void settle_finished();
  bool write_joined(const PhotoJoiner& joiner);
  void redraw();
  int active() const;

  Program& program_;
  DiskReader disk_;
  DiskReader copies_;
  std::unique_ptr<uint8_t[]> chunk_;
  std::unique_ptr<uint8_t[]> header_;
  std::unique_ptr<PhotoJoiner> joiners_[kMaxJoiners];
  std::unique_ptr<PhotoStarts> starts_;
  ClusterGrid grid_;
  Stream* log_ = nullptr;
  bool directory_made_ = false;
  CursorPosition line_{};
};

int Reassembly::active() const {
  int count = 0;
  for (const auto& j : joiners_) count += j != nullptr;
  return count;
}

ClusterGrid Reassembly::find_grid() {
  // A boot sector at the range's start, or at the start of a partition the
  // sector there lists (a disk read whole).
  const uint32_t first = program_.range.start_sector;
  uint8_t* sector = header_.get();
  ClusterGrid grid;
  if (disk_.read(1, first, sector) == 0) {
    if (grid_from_boot_sector({sector, kSectorBytes}, first, &grid)) return grid;
    if (sector[510] == 0x55 && sector[511] == 0xAA) {
      uint32_t starts[4];
      for (int i = 0; i < 4; ++i) starts[i] = load_le32(sector + 446 + i * 16 + 8);
      for (uint32_t start : starts) {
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

void Reassembly::start_photo(uint32_t start, uint64_t cluster, std::span<const uint8_t> bytes) {
  JoinOutcome& outcome = program_.joining;
  int free_slot = -1;
  for (int i = 0; i < kMaxJoiners && free_slot < 0; ++i)
    if (joiners_[i] == nullptr) free_slot = i;
  if (free_slot < 0) {
    ++outcome.not_tried;
    return;
  }
  // The header from the photo's start on; past the disk's end it reads as
  // zeros, which no header holds.
  disk_.disk.read(program_.drive_number, start, static_cast<uint16_t>(kHeaderSectors),
                  header_.get(), ReadStream::kSearch);
  auto joiner = std::make_unique<PhotoJoiner>(
      start, std::span<const uint8_t>(header_.get(), size_t{kHeaderSectors} * kSectorBytes), *this);
  if (joiner->phase() == PhotoJoiner::Phase::kLost) {
    ++outcome.unsupported;
    return;
  }
  const size_t skip = static_cast<size_t>(start - cluster) * kSectorBytes;
  joiner->take_next(start, bytes.subspan(skip));
  joiners_[free_slot] = std::move(joiner);
}

void Reassembly::handle_cluster(uint64_t sector, std::span<const uint8_t> bytes) {
  const uint64_t end = sector + bytes.size() / kSectorBytes;
  bool claimed = false;
  // A photo that starts here takes the cluster (a photo whose data ran up
  // to it then ends its piece there, below).
  uint32_t start;
  while (starts_->peek(&start) && start < end) {
    starts_->pop();
    if (start < sector) continue;
    start_photo(start, sector, bytes);
    claimed = true;
  }
  // The photo whose data go on here, when no photo starts here. One whose
  // data stop decoding right at the cluster's start did not hold it: it is
  // free for the others.
  const PhotoJoiner* broke_here = nullptr;
  for (auto& j : joiners_) {
    if (!j || j->phase() != PhotoJoiner::Phase::kDecoding || j->next_sector() != sector) continue;
    if (claimed) {
      j->next_is_taken();
      continue;
    }
    j->take_next(sector, bytes);
    claimed = true;
    if (j->phase() == PhotoJoiner::Phase::kSearching && j->break_sector() == sector) {
      claimed = false;
      broke_here = j.get();
    }
  }
  // A cluster no photo holds: the photos looking for their next piece try
  // it, the one that broke first first.
  if (!claimed) {
    for (auto& j : joiners_) {
      if (!j || j->phase() != PhotoJoiner::Phase::kSearching || j.get() == broke_here) continue;
      const uint64_t before = j->trials();
      const bool taken = j->try_cluster(sector, bytes);
      program_.joining.clusters_tried += j->trials() - before;
      if (taken) break;
    }
  }
  settle_finished();
}

void Reassembly::settle_finished() {
  JoinOutcome& outcome = program_.joining;
  for (auto& j : joiners_) {
    if (!j) continue;
    switch (j->phase()) {
      case PhotoJoiner::Phase::kWhole:
        j.reset();
        break;
      case PhotoJoiner::Phase::kJoined:
        if (write_joined(*j))
          ++outcome.joined;
        else
          ++outcome.not_written;
        j.reset();
        break;
      case PhotoJoiner::Phase::kLost:
        // A photo cut short by the range's end, that never broke, is no
        // photo in pieces.
        if (j->broke()) ++outcome.lost;
        j.reset();
        break;
      default:
        break;
    }
  }
}

bool Reassembly::write_joined(const PhotoJoiner& joiner) {
  FileService& files = program_.platform.files;
  if (!directory_made_) directory_made_ = files.make_directory(kJoinDirectory);
  char name[kImageFileNameBytes];
  image_file_name(joiner.start_sector(), name);
  char path[32];
  std::snprintf(path, sizeof path, "%s\\%s", kJoinDirectory, name);
  OpenStream file(files, files.create(path));
  if (file.get() == nullptr) return false;
  // The pieces from the disk again, in the copy's own buffer (the pass's
  // chunk is still being gone through).
  uint8_t* buffer = program_.buffer_b;
  bool whole = true;
  for (const PhotoPiece& piece : joiner.pieces()) {
    uint64_t done = 0;
    while (done < piece.bytes && whole) {
      const uint64_t bytes = std::min<uint64_t>(piece.bytes - done, kSectorBufferBytes);
      const uint64_t sector = piece.first_sector + done / kSectorBytes;
      const auto sectors = static_cast<uint16_t>((bytes + kSectorBytes - 1) / kSectorBytes);
      whole = copies_.read(sectors, sector, buffer) == 0 &&
              file.get()->write(buffer, static_cast<size_t>(bytes)) == bytes;
      done += bytes;
    }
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
  starts_ = std::make_unique<PhotoStarts>(files, program_.scan.counters.found,
                                          program_.scan.counters.failed);
  const ScanRange& range = program_.range;
  // The range's last block included, on the disk.
  const uint64_t end = std::min<uint64_t>(
      {uint64_t{range.start_sector} + range.sector_count + kBlockSectors, kSectorNumbers,
       program_.platform.disk.sector_total(program_.drive_number)});
  uint32_t first;
  if (starts_->peek(&first)) {
    uint64_t sector = grid_.boundary_from(first);
    if (sector > first) sector -= grid_.sectors_per_cluster;
    uint32_t chunks = 0;
    while (sector < end) {
      const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kChunkSectors, end - sector));
      disk_.read(static_cast<uint16_t>(count), sector, chunk_.get());
      for (uint32_t at = 0; at < count; at += grid_.sectors_per_cluster) {
        const uint32_t sectors = std::min(grid_.sectors_per_cluster, count - at);
        handle_cluster(sector + at, {chunk_.get() + size_t{at} * kSectorBytes,
                                     size_t{sectors} * kSectorBytes});
      }
      sector += count;
      uint32_t next;
      if (active() == 0 && !starts_->peek(&next)) break;
      if (++chunks % kChunksPerRedraw == 0) {
        end_if_signalled();
        redraw();
        if (console.key_waiting() && console.read_key() == Console::kEsc) {
          outcome.stopped = true;
          break;
        }
      }
    }
  }
  for (auto& j : joiners_) {
    if (j) j->end_of_disk();
  }
  settle_finished();
  redraw();
  console.print("\n");
  files.close(log_);
  log_ = nullptr;
}

}  // namespace

void reassemble_photos(Program& program) {
  Reassembly reassembly(program);
  reassembly.run();
}

}  // namespace sarvelt
