// What the fuzz targets share: the check that stops a run when a promise of
// the program is broken, and the in-memory services one input runs on.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "control/records.h"
#include "platform/memory_console.h"
#include "platform/memory_disk.h"
#include "platform/memory_files.h"
#include "platform/timer_tick.h"

namespace sarvelt::fuzz {

// A broken promise: says which, then stops with a crash the fuzzer keeps.
inline void require(bool kept, const char* promise) {
  if (kept) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  __builtin_trap();
}

// A Program on in-memory services, fresh for every input.
struct Bench {
  explicit Bench(std::vector<uint8_t> image = {}, std::string input = "", uint16_t columns = 80,
                 uint16_t rows = 25)
      : disk(std::move(image)), console(std::move(input), columns, rows),
        program(Platform{disk, timer, console, files}) {}

  MemoryDiskService disk;
  ManualTimerTick timer;
  MemoryConsole console;
  MemoryFileService files;
  Program program;
};

}  // namespace sarvelt::fuzz
