// SPDX-License-Identifier: GPL-3.0-or-later
// The program's records, all in one place and alive for the whole run. Each
// is written by one unit only (named beside it) and read by the others.
// Memory is fixed: nothing here grows while the program runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/files/files.h"
#include "platform/platform.h"
#include "platform/program/timer_tick.h"

namespace sarvelt {

class ImageStager;

constexpr uint32_t kBlockSectors = 8;
constexpr uint32_t kBlockBytes = 4096;
constexpr uint32_t kSectorBufferBytes = 8192;
// The sectors a 32-bit sector number names: 0 to FFFFFFFF.
constexpr uint64_t kSectorNumbers = uint64_t{1} << 32;
// How far from an image's start its end is searched, in sectors (10 MiB),
// unless --max-image says otherwise; also the sector count of an image whose
// end was not found.
constexpr uint32_t kDefaultSearchLimit = 20480;

// The one pending error. Written by the failing stage, never cleared;
// turned into the fatal report by report_error.
struct ErrorState {
  uint32_t code = 0;  // an ErrorCode (core/error_codes.h); 0: no error pending
  uint32_t parameter = 0;
};

// One 16-byte partition-table entry, decoded field by field.
struct PartitionEntry {
  uint8_t status = 0;        // 0x80 active
  uint8_t first_chs[3] = {};
  uint8_t type = 0;
  uint8_t last_chs[3] = {};
  uint32_t start_sector = 0;  // rewritten by the walk to a whole-disk number
  uint32_t sector_count = 0;
};

// Written by walk_partition_chain, read by the listing.
struct PartitionList {
  static constexpr int kEntries = 50;
  static constexpr int kLevels = 24;
  static constexpr int16_t kNoRow = -1;

  PartitionEntry entries[kEntries];
  int16_t entry_count = 0;  // invariant: 0 <= entry_count <= kEntries
  int16_t rows[kLevels] = {kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow,
                           kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow,
                           kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow, kNoRow};
  int16_t level_count = 0;  // tables read, 1..kLevels after a walk

  // A disk whose master boot record holds the protective entry (type EE)
  // and whose GPT could be read: every partition is a row of its own, its
  // system told by `kinds` (a GptKind, gpt_table.h) rather than its type.
  bool gpt = false;
  uint8_t kinds[kEntries] = {};
  // The primary GPT (its header or its entries) was damaged: the backup at
  // the disk's end was read, from `gpt_backup_sector`.
  bool gpt_backup = false;
  uint64_t gpt_backup_sector = 0;
};

// Written once by ask_scan_range; read by the scan and the progress screen.
struct ScanRange {
  uint32_t start_sector = 0;
  uint32_t sector_count = 0;
};

// Raised by scan_block; read by the progress screen and the run sequence.
struct ScanCounters {
  uint32_t found = 0;
  uint32_t failed = 0;
};

// One image's place on disk: sector_count x 512 bytes from start_sector,
// then tail_bytes more. Written by scan_block (the start, then what the
// extent finder measured; cleared once the image is logged), and by the
// extraction from each record it reads back.
struct ImageExtent {
  uint32_t start_sector = 0;
  uint32_t sector_count = 0;
  uint16_t tail_bytes = 0;  // 0..4095
};

// Sectors of the disk that no attempt could read, so that the stages went on
// with zeros in their place: runs of consecutive sectors, kept in order.
// Sectors past the disk's end are not among them. Written by read_sectors
// alone; read by the summary at the end of the run.
struct UnreadSectors {
  static constexpr int kRuns = 16;
  struct Run {
    uint64_t first = 0;
    uint64_t count = 0;
  };
  // Sorted by first; no two runs overlap or touch.
  Run runs[kRuns];
  int run_count = 0;  // invariant: 0 <= run_count <= kRuns
  // Sectors met once every run was taken that lie in none of them: they are
  // counted but not placed (a sector met twice then counts twice).
  uint64_t unplaced = 0;
  // Every sector noted, a sector met again included: a stage compares it
  // before and after its reads to tell whether they met damage.
  uint64_t notes = 0;
};

// What the extraction of the two logs wrote. Written by extract_log alone.
struct ExtractionOutcome {
  static constexpr int kLogs = 2;            // 0: the found log, 1: the failed log
  static constexpr int kListedImages = 8;  // images with zeros, told by name
  uint32_t written[kLogs] = {};             // image files written whole
  uint32_t not_written[kLogs] = {};         // records whose file could not be made or written
  // Image files that hold zeros for sectors that could not be read.
  uint32_t with_zeros = 0;
  char listed[kListedImages][32] = {};  // the first of them, as the extraction names them
};

// How far the run sequence got. Written by the run sequence alone.
enum class RunStage : uint8_t {
  kCommandLine,  // before the partition tables
  kTables,       // reading the partition tables (or the disk's size)
  kDialogue,     // the listing and the range dialogue
  kScan,
  kExtraction,
  kReassembly,  // photos in pieces put back together (--reassemble)
  kDone,        // both logs extracted (and the photos in pieces joined)
};

// What putting photos in pieces back together did (--reassemble). Written
// by the reassembly alone.
struct JoinOutcome {
  // The photos that could not be put back together named by their start
  // sectors, the first few of them.
  static constexpr int kNamedLost = 6;
  bool ran = false;
  uint32_t joined = 0;       // photos written whole into JPEGJOIN
  uint32_t lost = 0;         // photos in pieces that could not be put back together
  uint32_t lost_starts[kNamedLost] = {};  // the first min(lost, kNamedLost) of them
  // Photos the search limit cut (JPEGFAIL) found whole in one piece past
  // it and written whole into JPEGJOIN.
  uint32_t completed = 0;
  uint32_t not_written = 0;  // put back together, but the file could not be written
  uint32_t unsupported = 0;  // photos of a kind the decoder does not take
  uint32_t not_tried = 0;    // photos past the most followed at once
  uint32_t too_wide = 0;     // photos whose rows take more memory than a photo is given
  uint32_t widest = 0;       // the widest of them, in pixels
  uint64_t clusters_tried = 0;
  bool stopped = false;      // Esc ended the phase
  bool log_failed = false;   // JPEGJOIN.LOG could not be created: nothing was tried
  // Memory ran out: the phase ended there, keeping the photos already
  // written (a failure of the run).
  bool out_of_memory = false;
};

// A 1-based console position.
struct CursorPosition {
  uint16_t column = 0;
  uint16_t row = 0;
};

// The progress screen's own records, written by the progress screen alone.
constexpr uint32_t kNeverRefreshed = 0xFFFFFFFF;
struct ProgressScreen {
  CursorPosition current;
  CursorPosition completed;
  CursorPosition time_used;
  CursorPosition find_files;
  CursorPosition some_error;
  CursorPosition file_sector;
  char time_text[9] = "00:00:00";
  char percentage_text[8] = "  0.00%";
  uint32_t seconds_at_last_refresh = kNeverRefreshed;
};

// A point of the scan between blocks: every block before the one at
// `next_offset` (sectors from the range's start) is done with, its image
// logged, and the logs then hold `counters` records. Past the range's last
// block when the whole range was scanned.
struct ScanPoint {
  bool set = false;
  uint64_t next_offset = 0;
  ScanCounters counters;
};

// The scan loop's records.
struct ScanState {
  uint32_t scan_offset = 0;  // sectors from the range's start to the current block
  ScanCounters counters;
  // Advanced only by the timer hook, read whole by the main flow.
  std::atomic<uint32_t> elapsed_seconds{0};
  // Belongs to the timer hook alone; runs 1..18.
  int16_t tick_counter = 0;
  // The handler that was in place when the hook went in.
  TickHandler saved_tick_handler = default_tick_handler();
  Stream* found_log = nullptr;
  Stream* failed_log = nullptr;
  // How far the scan is done with; set once both logs are made. What a scan
  // that was stopped goes on from.
  ScanPoint settled;
};

// The program: its services and its records.
struct Program {
  explicit Program(Platform services) : platform(services) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Platform platform;
  uint8_t drive_number = 0x80;  // set at most once, by parse_command_line
  // The end-marker search's reach in sectors, a multiple of 8; set at most
  // once, by the run sequence from --max-image.
  uint32_t search_limit = kDefaultSearchLimit;
  RunStage stage = RunStage::kCommandLine;
  ErrorState error;
  PartitionList partitions;
  ScanRange range;
  ScanState scan;
  // Where the scan begins when it goes on from an earlier one's stop (set:
  // its logs hold the counters' records and are kept); written once by the
  // run sequence, from the resume record.
  ScanPoint resumed_from;
  ImageExtent extent;
  ProgressScreen progress;
  UnreadSectors unread;
  ExtractionOutcome extraction;
  JoinOutcome joining;
  // Buffer A: the extent finder's scratch space alone (scan_block hands it
  // over). Buffer B: the scan's blocks, then the extraction's.
  uint8_t buffer_a[kSectorBufferBytes] = {};
  uint8_t buffer_b[kSectorBufferBytes] = {};
  // Copies of the images made during the scan; nullptr: every image is
  // copied from the disk by the extraction. Set once, by run.
  ImageStager* stager = nullptr;
};

}  // namespace sarvelt
