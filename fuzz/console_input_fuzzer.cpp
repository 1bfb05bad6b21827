// SPDX-License-Identifier: GPL-3.0-or-later
// The typed number ("%8lx") and the Y/N question on fuzzed keyboard input,
// through the scripted console on a window of fuzzed size. The first byte
// chooses the run: the whole range dialogue, or numbers and questions in
// turn until the input runs out; the next two bytes give the window.
//
// Promises checked: every read and every question ends, and the input is
// used up after a bounded number of them; the first number reads as the C
// library's own "%8lx" reads the same bytes (stored or not, and its value);
// a question leaves the cursor on its answer, y or Y for yes and n or N for
// a no that did not come from the end of the input; the cursor never leaves
// the window; the dialogue ends with 0, or with 0x8007 in the ErrorState,
// or ends the program (status 0) only after FFFFFFFF was typed, and it
// touches neither the disk nor a file.
#include <cstdio>
#include <cstring>

#include "fuzz_check.h"
#include "platform/program/program_end.h"
#include "scan/range_dialogue.h"

namespace sarvelt::fuzz {
namespace {

void require_in_window(const Console& console) {
  require(console.cursor_column() >= 1 && console.cursor_column() <= console.screen().columns() &&
              console.cursor_row() >= 1 && console.cursor_row() <= console.screen().rows(),
          "the cursor stays in the window");
}

// What the C library's "%8lx" makes of the input: false when it stores
// nothing. It stops at a zero byte, as the console's reader does (a zero
// byte can neither be skipped nor begin a number).
bool library_reads(const std::string& input, uint32_t* value) {
  const std::string text(input.c_str());
  unsigned long read = 0;
  if (std::sscanf(text.c_str(), "%8lx", &read) != 1) return false;
  *value = static_cast<uint32_t>(read);
  return true;
}

void check_answer(Bench& bench, bool yes) {
  const Console& console = bench.console;
  require_in_window(console);
  const char shown = console.screen().cell(console.cursor_column(), console.cursor_row());
  if (yes) {
    require(shown == 'y' || shown == 'Y', "a yes stands under the cursor");
  } else if (bench.console.key_waiting()) {
    // Input is left, so the no was a key, not the end of the input.
    require(shown == 'n' || shown == 'N', "a no stands under the cursor");
  }
}

void check_turns(const std::string& input, uint16_t columns, uint16_t rows) {
  Bench bench({}, input, columns, rows);
  Program& program = bench.program;

  uint32_t expected = 0;
  const bool library_stores = library_reads(input, &expected);
  uint32_t value = 0xA5A5A5A5;
  bench.console.read_hex(&value);
  if (library_stores)
    require(value == expected, "the number reads as the C library reads it");
  else
    require(value == 0xA5A5A5A5, "no number, nothing stored");
  require_in_window(bench.console);

  // Each turn's question takes at least one byte while input is left.
  size_t turns = 0;
  for (;;) {
    check_answer(bench, confirm(program.platform.console, kConfirmQuestion));
    if (!bench.console.key_waiting()) break;
    require(++turns <= input.size(), "the input is used up");
    bench.console.read_hex(&value);
    require_in_window(bench.console);
  }
}

void check_dialogue(const std::string& input, uint16_t columns, uint16_t rows) {
  Bench bench({}, input, columns, rows);
  Program& program = bench.program;
  uint16_t status = 0;
  bool ended = false;
  try {
    status = ask_scan_range(program);
  } catch (const ProgramEnd& end) {
    ended = true;
    require(end.status == 0, "FFFFFFFF ends the program with status 0");
  }
  const ScanRange& range = program.range;
  if (ended) {
    require(range.start_sector == 0xFFFFFFFF || range.sector_count == 0xFFFFFFFF,
            "the program ends only after FFFFFFFF");
    require(program.error.code == 0, "no report when FFFFFFFF ends the program");
  } else if (status == 0) {
    require(program.error.code == 0, "three yeses leave no error");
  } else {
    require(status == 0x8007 && program.error.code == 0x8007 && program.error.parameter == 0,
            "a no gives 0x8007 with parameter 0");
  }
  require(range.start_sector != 0xFFFFFFFF || range.sector_count == 0,
          "nothing is asked after FFFFFFFF");
  require_in_window(bench.console);
  require(bench.disk.attempts().empty() && bench.files.names().empty(),
          "the dialogue reads no disk and makes no file");
}

}  // namespace
}  // namespace sarvelt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint16_t columns = static_cast<uint16_t>(1 + data[1] % 100);
  const uint16_t rows = static_cast<uint16_t>(1 + data[2] % 30);
  const std::string input(reinterpret_cast<const char*>(data + 3), size - 3);
  if (data[0] & 1)
    sarvelt::fuzz::check_dialogue(input, columns, rows);
  else
    sarvelt::fuzz::check_turns(input, columns, rows);
  return 0;
}
