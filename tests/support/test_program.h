// SPDX-License-Identifier: GPL-3.0-or-later
// A Program on in-memory services: a disk image, a manual timer tick, a
// scripted console and files in memory. Each test gets a fresh one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records.h"
#include "disk/partition_chain.h"
#include "testing/memory_console.h"
#include "testing/memory_disk.h"
#include "testing/memory_files.h"
#include "platform/program/program_end.h"
#include "platform/program/timer_tick.h"
#include "testing/manual_timer_tick.h"

namespace sarvelt::testing {

struct TestProgram {
  explicit TestProgram(std::vector<uint8_t> image = {}, std::string input = "",
                       uint16_t columns = 80, uint16_t rows = 25)
      : disk(std::move(image)), console(std::move(input), columns, rows),
        program(Platform{disk, timer, console, files}) {}

  MemoryDiskService disk;
  ManualTimerTick timer;
  MemoryConsole console;
  MemoryFileService files;
  Program program;
};

// The table reader a run hands the walk: the drive's tables on the
// program's disk.
inline TableReader tables_of(Program& program, uint8_t drive) {
  return TableReader{DiskReader{program.platform.disk, drive, ReadStream::kTables, &program.unread},
                     program.platform.console, program.error};
}

// Runs `body`; returns the status it ended the program with, or -1 when it
// returned without ending the program.
template <typename Body>
int ends_program(Body&& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return -1;
}

// A disk image of `sectors` zeroed sectors.
inline std::vector<uint8_t> blank_disk(uint32_t sectors) {
  return std::vector<uint8_t>(static_cast<size_t>(sectors) * 512, 0);
}

// A byte that differs from sector to sector and along each sector, and is
// never 0 at a sector's start, so that a sector read as zeros shows.
inline uint8_t disk_byte(uint64_t position) {
  return static_cast<uint8_t>((position >> 9) * 37 + (position & 0x1FF) + 1);
}

// A disk image of `sectors` sectors of disk_byte.
inline std::vector<uint8_t> patterned_disk(uint32_t sectors) {
  std::vector<uint8_t> image(static_cast<size_t>(sectors) * 512);
  for (size_t p = 0; p < image.size(); ++p) image[p] = disk_byte(p);
  return image;
}

// The bytes a patterned disk holds from `start_sector` on.
inline std::string disk_bytes(uint32_t start_sector, size_t count) {
  std::string bytes(count, '\0');
  const uint64_t first = static_cast<uint64_t>(start_sector) * 512;
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(disk_byte(first + i));
  return bytes;
}

}  // namespace sarvelt::testing
