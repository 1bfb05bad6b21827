// SPDX-License-Identifier: GPL-3.0-or-later
// The scan: both logs, the progress screen, the timer hook, then the range
// block by block: tested where the disk service holds it, else read into
// buffer B.
#include "scan/scan_loop.h"

#include <algorithm>

#include "core/error_codes.h"
#include "core/names.h"
#include "disk/sector_reader.h"
#include "recovery/image_stager.h"
#include "recovery/recovery_log.h"
#include "scan/extent_finder.h"
#include "scan/progress_screen.h"

namespace sarvelt {

namespace {

constexpr uint32_t kLastSector = 0xFFFFFFFF;
constexpr uint32_t kTicksPerSecond = 18;

// Keeps the timer hook in the vector while the scan runs. The handler that
// was there before goes back when the scan puts it back itself, and also when
// the program ends (ProgramEnd) from inside the scan.
class TimerHookGuard {
 public:
  explicit TimerHookGuard(Program& program) : program_(program) {
    TimerTick& timer = program.platform.timer;
    program.scan.saved_tick_handler = timer.current();
    timer.install(TickHandler{timer_tick_hook, &program.scan});
  }
  ~TimerHookGuard() { put_back(); }
  TimerHookGuard(const TimerHookGuard&) = delete;
  TimerHookGuard& operator=(const TimerHookGuard&) = delete;

  void put_back() {
    if (!installed_) return;
    program_.platform.timer.install(program_.scan.saved_tick_handler);
    installed_ = false;
  }

 private:
  Program& program_;
  bool installed_ = true;
};

// The first of `sectors` sectors at `bytes` that begins with FF D8;
// `sectors` when none does.
uint32_t first_start_sector(const uint8_t* bytes, uint32_t sectors) {
  for (uint32_t s = 0; s < sectors; ++s) {
    const uint8_t* sector = bytes + static_cast<size_t>(s) * kSectorBytes;
    if (sector[0] == 0xFF && sector[1] == 0xD8) return s;
  }
  return sectors;
}

// A second has passed since the screen was last redrawn.
bool redraw_due(const Program& program) {
  return program.scan.elapsed_seconds.load(std::memory_order_relaxed) !=
         program.progress.seconds_at_last_refresh;
}

// Moves the scan offset over the blocks the disk service holds in place
// from it on that start no image, up to the last block held: that one is
// left to scan_block and the checks between blocks, which then stand for
// the whole run. Stops earlier at a block that starts an image, when a
// redraw is due (so the screen shows the block it would have shown), and at
// the range's last block.
void pass_over_held_blocks(Program& program, ExtentWatch* watch) {
  ScanState& scan = program.scan;
  const uint32_t last = last_block_offset(program.range);
  const DiskService::HeldSectors held = program.platform.disk.held(
      program.drive_number, uint64_t{program.range.start_sector} + scan.scan_offset);
  uint32_t blocks = held.count / kBlockSectors;
  const uint8_t* block = held.bytes;
  while (blocks > 1 && scan.scan_offset < last && !redraw_due(program) &&
         first_start_sector(block, kBlockSectors) == kBlockSectors) {
    if (watch != nullptr)
      watch->passed(uint64_t{program.range.start_sector} + scan.scan_offset, block, kBlockSectors);
    scan.scan_offset += kBlockSectors;
    block += kBlockSectors * kSectorBytes;
    --blocks;
  }
}

// Every block before `next_offset` is done with.
void settle(ScanState& scan, uint64_t next_offset) {
  scan.settled.next_offset = next_offset;
  scan.settled.counters = scan.counters;
}

// Opens both logs: made afresh, or kept up to the records an earlier scan
// that this one goes on from had logged.
void open_logs(Program& program) {
  FileService& files = program.platform.files;
  ScanState& scan = program.scan;
  const ScanPoint& from = program.resumed_from;
  if (from.set) {
    scan.found_log = files.reopen_log(kFoundLogName, uint64_t{from.counters.found} * kRecordBytes);
    scan.failed_log =
        files.reopen_log(kFailedLogName, uint64_t{from.counters.failed} * kRecordBytes);
  } else {
    scan.found_log = files.create_log(kFoundLogName);
    scan.failed_log = files.create_log(kFailedLogName);
  }
}

// When the scan tells where it stands: an image was logged since it last
// told, or kCheckpointSeconds have passed.
class CheckpointClock {
 public:
  CheckpointClock(const ScanState& scan, ScanCheckpoints* checkpoints)
      : scan_(scan), checkpoints_(checkpoints) {}
  void tell() {
    if (checkpoints_ == nullptr) return;
    images_ = scan_.counters.found + scan_.counters.failed;
    second_ = scan_.elapsed_seconds.load(std::memory_order_relaxed);
    checkpoints_->reached(scan_.settled);
  }
  void tell_when_due() {
    if (checkpoints_ == nullptr) return;
    if (scan_.counters.found + scan_.counters.failed != images_ ||
        scan_.elapsed_seconds.load(std::memory_order_relaxed) - second_ >= kCheckpointSeconds)
      tell();
  }

 private:
  const ScanState& scan_;
  ScanCheckpoints* checkpoints_;
  uint32_t images_ = 0;
  uint32_t second_ = 0;
};

}  // namespace

uint32_t last_block_offset(const ScanRange& range) {
  const uint32_t reach = std::min(range.sector_count, kLastSector - range.start_sector);
  return reach - reach % kBlockSectors;
}

uint16_t scan_range(Program& program, ExtentWatch* watch, ScanCheckpoints* checkpoints) {
  FileService& files = program.platform.files;
  ScanState& scan = program.scan;
  open_logs(program);
  if (scan.found_log == nullptr || scan.failed_log == nullptr) {
    return raise_error(program.error, ErrorCode::kLogFile, 0);
  }
  const ScanRange& range = program.range;
  // Past the last block: the whole range is done.
  const uint64_t range_done = uint64_t{last_block_offset(range)} + kBlockSectors;
  bool done = false;
  if (program.resumed_from.set) {
    scan.counters = program.resumed_from.counters;
    done = program.resumed_from.next_offset >= range_done;
    scan.scan_offset = static_cast<uint32_t>(done ? range_done : program.resumed_from.next_offset);
  }
  scan.settled.set = true;
  settle(scan, done ? range_done : scan.scan_offset);
  CheckpointClock checkpoint(scan, checkpoints);
  checkpoint.tell();

  if (program.stager != nullptr) program.stager->begin(program.drive_number);
  ProgressDisplay display(program);
  display.draw_labels();
  TimerHookGuard hook(program);

  Console& console = program.platform.console;
  DiskService& disk = program.platform.disk;
  uint64_t disk_end = disk.sector_total(program.drive_number);
  while (!done && scan.scan_offset <= range.sector_count) {
    // A block whose first sector would lie past sector FFFFFFFF cannot be
    // addressed: the range ends there.
    if (scan.scan_offset > kLastSector - range.start_sector) break;

    pass_over_held_blocks(program, watch);
    settle(scan, scan.scan_offset);
    scan_block(program, display, watch);
    settle(scan, uint64_t{scan.scan_offset} + kBlockSectors);
    if (console.key_waiting() && console.read_key() == Console::kEsc) {
      hook.put_back();
      return raise_error(program.error, ErrorCode::kUserStopped, 0);
    }
    display.refresh();

    // A block wholly past the disk's end reads as zeros and starts no image,
    // and so does every block after it: the rest of the range is done at
    // once, the offset put where the last block would have left it. The
    // disk's size is asked again, as the read past the end takes it anew.
    const uint64_t first = uint64_t{range.start_sector} + scan.scan_offset;
    if (first >= disk_end) {
      disk_end = disk.sector_total(program.drive_number);
      if (first >= disk_end) {
        scan.scan_offset = last_block_offset(range);
        settle(scan, range_done);
      }
    }
    checkpoint.tell_when_due();

    // An offset that cannot grow by another block without passing FFFFFFFF
    // was the last one (sector counts from FFFFFFF8 on).
    if (scan.scan_offset > kLastSector - kBlockSectors) break;
    scan.scan_offset += kBlockSectors;
  }

  settle(scan, range_done);
  checkpoint.tell();
  display.refresh_now();
  files.close_all();
  scan.found_log = nullptr;
  scan.failed_log = nullptr;
  hook.put_back();
  return 0;
}

void scan_block(Program& program, SearchProgress& progress, ExtentWatch* watch) {
  const uint32_t first = program.range.start_sector + program.scan.scan_offset;
  // The block where the disk service holds it, else read into buffer B.
  const uint8_t* block = program.buffer_b;
  const DiskService::HeldSectors held = program.platform.disk.held(program.drive_number, first);
  if (held.count >= kBlockSectors) {
    block = held.bytes;
  } else {
    read_sectors(program.platform.disk, kBlockSectors, first, program.buffer_b,
                 program.drive_number, ReadStream::kBlocks, &program.unread);
  }

  // Sectors of the block past sector FFFFFFFF have no 32-bit number and
  // cannot start an image.
  uint32_t sectors = kBlockSectors;
  if (first > kLastSector - (kBlockSectors - 1)) sectors = kLastSector - first + 1;

  const uint32_t s = first_start_sector(block, sectors);
  if (watch != nullptr) watch->passed(first, block, s);
  if (s == sectors) return;

  // While the finder measures the image, it counts as the longest search
  // (what the progress screen shows in FileSector when a second passes).
  ImageExtent& extent = program.extent;
  extent = ImageExtent{first + s, program.search_limit, 0};
  const DiskReader disk{program.platform.disk, program.drive_number, ReadStream::kSearch,
                        &program.unread};
  const MeasuredImage measured =
      find_image_extent(disk, extent.start_sector, program.buffer_a, progress,
                        program.search_limit);
  extent.sector_count = measured.sector_count;
  extent.tail_bytes = measured.tail_bytes;
  if (extent.sector_count >= kMinimumImageSectors) {
    const char* directory;
    if (measured.found) {
      ++program.scan.counters.found;
      write_extent_record(program.scan.found_log, extent);
      directory = kFoundDirectory;
    } else {
      ++program.scan.counters.failed;
      write_extent_record(program.scan.failed_log, extent);
      directory = kFailedDirectory;
    }
    stage_logged_image(program.stager, extent, measured.read_failed, directory);
    if (watch != nullptr)
      watch->logged(extent.start_sector, extent.sector_count, extent.tail_bytes, measured.found,
                    program.search_limit);
    // A logged image is done with: FileSector shows 0 until the next.
    extent = ImageExtent{};
  }
}

void timer_tick_hook(void* context) {
  ScanState& scan = *static_cast<ScanState*>(context);
  if (scan.tick_counter >= static_cast<int16_t>(kTicksPerSecond)) {
    scan.elapsed_seconds.fetch_add(1);
    scan.tick_counter = 0;
  }
  ++scan.tick_counter;
  const TickHandler saved = scan.saved_tick_handler;
  if (saved.routine != nullptr) saved.routine(saved.context);
}

}  // namespace sarvelt
