// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/run_sequence.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "control/error_report.h"
#include "core/error_codes.h"
#include "core/names.h"
#include "disk/partition_chain.h"
#include "platform/disk_service.h"
#include "platform/files.h"
#include "platform/host_console.h"
#include "platform/program_end.h"
#include "platform/staging_area.h"
#include "platform/timer_tick.h"
#include "recovery/extraction.h"
#include "recovery/image_stager.h"
#include "scan/range_dialogue.h"
#include "scan/scan_loop.h"

namespace sarvelt {

void parse_command_line(Program& program, int16_t argument_count, char** arguments) {
  if (argument_count > 2) {
    program.platform.console.print("ERROR: dos command option error !\n");
    end_program();
  }
  if (argument_count == 2) {
    const char* argument = arguments[1];
    if (argument[0] == 'h' && argument[1] == 'd' && argument[2] >= '0' && argument[2] <= '9' &&
        argument[3] == '\0') {
      program.drive_number = static_cast<uint8_t>(0x80 + (argument[2] - '0'));
    }
  }
}

void run_program(Program& program, int16_t argument_count, char** arguments) {
  Console& console = program.platform.console;
  console.clear_screen();
  parse_command_line(program, argument_count, arguments);
  if (walk_partition_chain(program, program.drive_number) != 0) report_error(program);
  if (ask_scan_range(program) != 0) report_error(program);
  console.clear_screen();
  if (scan_range(program) != 0) report_error(program);
  extract_log(program, kFoundLogName, kFoundDirectory, program.scan.counters.found);
  report_error(program);
  extract_log(program, kFailedLogName, kFailedDirectory, program.scan.counters.failed);
  report_error(program);
  end_program();
}

namespace {

// After the terminal is restored: one line on standard error when the disk
// could not be opened, or opened but its partition tables could not be read
// (standard output stays as it is).
void tell_disk_failure(const Program& program, const HostDiskService& disk) {
  const uint8_t drive = program.drive_number;
  char line[256];
  describe_open_failure(drive - 0x80u, disk.open_failure(drive), line, sizeof line - 1);
  if (line[0] == '\0' && program.error.code == static_cast<uint32_t>(ErrorCode::kReadDiskFailure))
    describe_read_failure(drive - 0x80u, disk.read_failure(drive), line, sizeof line - 1);
  if (line[0] == '\0') return;
  std::strcat(line, "\n");
  const auto length = static_cast<unsigned>(std::strlen(line));  // below 256
  // One attempt: the program is ending, and nothing waits on a blocked
  // standard error.
  if (::write(STDERR_FILENO, line, length) < 0) return;
}

}  // namespace

int run(int argc, char** argv) {
  open_closed_standard_descriptors();
  install_signal_flags();
  // Staged copies left behind by a run that was killed.
  HostStagingArea::remove_leftovers();
  HostDiskService disk;
  HostTimerTick timer;
  HostConsole console;
  HostFileService files;
  HostStagingArea staging(disk);
  ImageStager stager(staging);
  Program program(Platform{disk, timer, console, files});
  program.stager = &stager;
  const auto argument_count = static_cast<int16_t>(argc > SHRT_MAX ? SHRT_MAX : argc);
  int status = 0;
  try {
    run_program(program, argument_count, argv);
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  // The end of the program: no staged copy stays, every record reaches its
  // file, the ticker stops, the terminal gets its settings back.
  stager.end();
  files.close_all();
  timer.stop();
  console.flush();
  console.restore();
  console.end_on_fresh_line();
  tell_disk_failure(program, disk);
  if (status == 0 && pending_signal() != 0) status = 128 + pending_signal();
  return status;
}

}  // namespace sarvelt
