// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/run_sequence.h"

#include <errno.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "control/error_report.h"
#include "control/resume_check.h"
#include "control/resume_record.h"
#include "control/run_outputs.h"
#include "control/run_summary.h"
#include "control/usage.h"
#include "core/error_codes.h"
#include "core/names.h"
#include "disk/partition_chain.h"
#include "platform/disk/disk_facts.h"
#include "platform/disk/host_disk_service.h"
#include "platform/files/host_files.h"
#include "platform/console/host_console.h"
#include "platform/program/program_end.h"
#include "platform/staging/host_staging_area.h"
#include "platform/program/host_timer_tick.h"
#include "recovery/extraction.h"
#include "reassembly/photo_reassembly.h"
#include "recovery/image_stager.h"
#include "scan/range_dialogue.h"
#include "scan/scan_loop.h"

namespace sarvelt {

void parse_command_line(Program& program, int16_t argument_count, char** arguments) {
  if (argument_count > 2) {
    program.platform.console.print("ERROR: dos command option error !\n");
    end_program(kExitUsage);
  }
  if (argument_count == 2 && is_drive_argument(arguments[1]))
    program.drive_number = static_cast<uint8_t>(0x80 + (arguments[1][2] - '0'));
}

void run_program(Program& program, int16_t argument_count, char** arguments,
                 RunOptions options) {
  Console& console = program.platform.console;
  program.search_limit = options.search_limit;
  console.clear_screen();
  parse_command_line(program, argument_count, arguments);
  program.stage = RunStage::kTables;
  if (options.resumed) {
    // The range and where the scan stood come from the resume record.
  } else if (options.whole_disk) {
    if (take_whole_disk(program) != 0) report_error(program);
  } else {
    const TableReader tables{
        DiskReader{program.platform.disk, program.drive_number, ReadStream::kTables,
                   &program.unread},
        console, program.error};
    if (walk_partition_chain(tables, program.partitions) != 0) report_error(program);
    program.stage = RunStage::kDialogue;
    if (ask_scan_range(program) != 0) report_error(program);
  }
  console.clear_screen();
  program.stage = RunStage::kScan;
  if (scan_range(program, options.extent_watch, options.checkpoints) != 0) report_error(program);
  program.stage = RunStage::kExtraction;
  extract_log(program, kFoundLogName, kFoundDirectory, program.scan.counters.found);
  report_error(program);
  extract_log(program, kFailedLogName, kFailedDirectory, program.scan.counters.failed);
  report_error(program);
  if (options.reassemble) {
    program.stage = RunStage::kReassembly;
    reassemble_photos(program);
  }
  program.stage = RunStage::kDone;
  // Every image copied, or some that could not be written (a failure).
  const ExtractionOutcome& extraction = program.extraction;
  const JoinOutcome& joining = program.joining;
  const bool all_written = extraction.not_written[0] == 0 && extraction.not_written[1] == 0 &&
                           joining.not_written == 0 && !joining.log_failed &&
                           !joining.out_of_memory;
  end_program(all_written ? kExitSuccess : kExitFailure);
}

namespace {

// Writes `text` whole to standard error; gives up at an error (the program
// is ending, and nothing waits on a blocked standard error).
void write_to_standard_error(const char* text, size_t length) {
  if (write_fully(STDERR_FILENO, text, length) != length) return;
}

// Where the outputs went: the directory of --output (nullptr: the current
// one) and an earlier run's outputs moved aside there.
struct RunOutputs {
  const char* directory = nullptr;
  OutputsPlaced placed;
};

// What the resume record holds at the end, for the lines that say how to
// go on.
struct RunResume {
  const ResumeRecorder* recorder = nullptr;
  bool resumed = false;     // this run went on from an earlier one's stop
  uint64_t resumed_at = 0;  // from this sector
};

// The lines on standard error at the end, from the records as the run left
// them and what the host services found. `disk_path` is what the drive's
// name stood for where the program was started.
void tell_run_end(const Program& program, HostDiskService& disk, const HostFileService& files,
                  DiskNaming naming, const char* disk_path, const RunOutputs& outputs,
                  const RunResume& resume, RunOptions options, int status) {
  naming.n = program.drive_number - 0x80u;
  naming.path = disk_path;
  RunEnd end;
  end.disk = naming;
  end.output_directory = outputs.directory;
  end.placed = outputs.placed;
  end.whole_disk = options.whole_disk;
  end.reassemble = options.reassemble;
  end.search_limit = program.search_limit;
  if (options.extent_watch != nullptr) end.extents = &options.extent_watch->findings();
  end.stage = program.stage;
  end.error = program.error;
  end.status = status;
  if (status >= 128) end.signal_number = status - 128;
  end.resumed = resume.resumed;
  end.resumed_at = resume.resumed_at;
  if (resume.recorder != nullptr) {
    end.resume_kept = resume.recorder->kept();
    end.resume_error = resume.recorder->write_error();
  }
  end.resume_next = program.scan.settled.next_offset;
  end.scan_began = program.scan.settled.set;
  end.range = program.range;
  end.scan_offset = program.scan.scan_offset;
  end.counters = program.scan.counters;
  end.disk_sectors = program.stage >= RunStage::kScan ? disk.sector_total(program.drive_number) : 0;
  const PartitionList& partitions = program.partitions;
  if (partitions.gpt_backup) end.gpt_backup_sector = partitions.gpt_backup_sector;
  end.listing_empty = true;
  for (int level = 0; level < partitions.level_count; ++level)
    if (partitions.rows[level] != PartitionList::kNoRow) end.listing_empty = false;
  end.unread = &program.unread;
  end.extraction = &program.extraction;
  end.joining = &program.joining;
  end.open_failure = disk.open_failure(program.drive_number);
  end.read_failure = disk.read_failure(program.drive_number);
  end.file_failure = files.file_failure();
  end.directory_failure = files.directory_failure();
  char text[4096];
  const size_t length = format_run_end(end, text, sizeof text);
  // A signal's end is not held by a standard error that takes nothing.
  if (end.signal_number != 0)
    write_unless_held(STDERR_FILENO, text, length, 200);
  else
    write_to_standard_error(text, length);
}

// The one argument, `argument` (nullptr for none): a drive (its name into
// `drive_name`, in lower case), or a disk's path. False, with the line said,
// when it is neither: nothing is to be read.
bool take_disk_argument(const char* argument, DiskNaming& naming, char (&drive_name)[4]) {
  if (argument == nullptr) return true;
  if (is_drive_argument(argument)) {
    std::snprintf(drive_name, sizeof drive_name, "hd%c", argument[2]);
    naming.name = drive_name;
    return true;
  }
  const DiskArgument kind = classify_disk_argument(argument);
  if (kind != DiskArgument::kDisk) {
    tell_no_disk(stderr, argument, kind == DiskArgument::kNotADisk);
    return false;
  }
  naming.name = argument;
  naming.by_path = true;
  return true;
}

}  // namespace

int run(const CommandLine& line, char** argv) {
  open_closed_standard_descriptors();
  const char* argument = line.argument_count == 1 ? argv[1] : nullptr;
  DiskNaming naming;
  char drive_name[4] = "";
  if (!take_disk_argument(argument, naming, drive_name)) return kExitUsage;
  install_signal_flags();
  HostDiskService disk;
  if (naming.by_path) disk.name_disk(0x80, argument);
  disk.set_image_sector_bytes(line.sector_size);
  // The disk is opened where the program was started (HD<n>.IMG, a relative
  // path), before the outputs' directory is entered: nothing opens a name
  // of the starting directory after that. Two or more arguments end the run
  // before it reads or writes anything.
  char disk_path[sizeof DiskOpenFailure::path] = "";
  RunOutputs outputs;
  ResumeRecord record;
  DiskIdentity identity;
  bool resuming = false;
  if (line.argument_count <= 1) {
    const uint8_t drive = drive_of_argument(argument);
    disk.path_of(drive, disk_path, sizeof disk_path);
    // A disk that does not open is no run: nothing is made or moved for it.
    // A signal meanwhile ends the program as it would in the run.
    try {
      if (disk.descriptor(drive) >= 0) {
        outputs.directory = line.output;
        // The outputs there are the stopped run's own when it goes on.
        const int status = line.resume ? enter_outputs(line.output, stderr)
                                       : place_outputs(line.output, &outputs.placed, stderr);
        if (status != 0) return status;
        if (line.resume) {
          const ResumeCheck check = check_resume(disk, drive, line, &record, &identity);
          if (check.refusal != ResumeRefusal::kNone)
            return tell_resume_refused(stderr, check, record, naming.name, line.output);
          resuming = true;
        }
      }
    } catch (const ProgramEnd& end) {
      return end.status;
    }
  }
  // Staged copies left behind by a run that was killed.
  HostStagingArea::remove_leftovers();
  HostTimerTick timer;
  HostConsole console;
  HostFileService files;
  HostStagingArea staging(disk);
  ImageStager stager(staging);
  Program program(Platform{disk, timer, console, files});
  program.stager = &stager;
  const int16_t argument_count =
      static_cast<int16_t>(line.argument_count + 1 > SHRT_MAX ? SHRT_MAX : line.argument_count + 1);
  ExtentWatch watch;
  RunOptions options;
  options.whole_disk = line.whole_disk;
  options.extent_watch = &watch;
  options.reassemble = line.reassemble;
  uint64_t max_image_bytes = line.max_image_bytes;
  RunResume resume;
  if (resuming) {
    // The range and the options that change what is logged are the
    // stopped scan's.
    options.resumed = true;
    options.whole_disk = record.whole_disk;
    program.range = record.range;
    program.resumed_from = record.point;
    if (record.search_limit != kDefaultSearchLimit)
      max_image_bytes = uint64_t{record.search_limit} * kSectorBytes;
    resume.resumed = true;
    resume.resumed_at = record.range.start_sector + record.point.next_offset;
  }
  if (max_image_bytes != 0) {
    options.search_limit = static_cast<uint32_t>(max_image_bytes / kSectorBytes);
    // Every image the scan still measures, copies or passes over again lies
    // within the search limit behind the furthest read: its pages are kept.
    disk.keep_behind(max_image_bytes);
  }
  ResumeRecorder recorder(program, naming.name, options.whole_disk);
  if (resuming) recorder.use_identity(identity);
  options.checkpoints = &recorder;
  resume.recorder = &recorder;
  int status = 0;
  try {
    run_program(program, argument_count, argv, options);
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  // The end of the program: no staged copy stays, every record reaches its
  // file, the ticker stops, the terminal gets its settings back.
  stager.end();
  files.close_all();
  // Where the scan stood, for a run that goes on from it; gone once every
  // image was copied.
  try {
    recorder.end(program.stage == RunStage::kDone);
  } catch (const ProgramEnd&) {
    // A second signal meanwhile: the end goes on.
  }
  timer.stop();
  console.flush();
  console.restore();
  console.end_on_fresh_line();
  if (status == 0 && pending_signal() != 0) status = 128 + pending_signal();
  // A bad command line says nothing more, and a signal's end only how the
  // scan goes on.
  if (status < kExitUsage || (status > 128 && program.scan.settled.set))
    tell_run_end(program, disk, files, naming, disk_path, outputs, resume, options, status);
  return status;
}

}  // namespace sarvelt
