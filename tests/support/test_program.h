// A Program on in-memory services: a disk image, a manual timer tick, a
// scripted console and files in memory. Each test gets a fresh one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/records.h"
#include "platform/memory_console.h"
#include "platform/memory_disk.h"
#include "platform/memory_files.h"
#include "platform/program_end.h"
#include "platform/timer_tick.h"

namespace sarvelt::testing {

struct TestProgram {
  explicit TestProgram(std::vector<uint8_t> image = {}, std::string input = "")
      : disk(std::move(image)), console(std::move(input)),
        program(Platform{disk, timer, console, files}) {}

  MemoryDiskService disk;
  ManualTimerTick timer;
  MemoryConsole console;
  MemoryFileService files;
  Program program;
};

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

}  // namespace sarvelt::testing
