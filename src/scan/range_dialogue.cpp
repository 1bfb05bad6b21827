// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/range_dialogue.h"

#include "core/error_codes.h"
#include "disk/partition_listing.h"
#include "disk/sector_reader.h"
#include "platform/program/program_end.h"

namespace sarvelt {
namespace {

constexpr uint32_t kQuitValue = 0xFFFFFFFF;

// What a key leaves on the screen: its own character when it has a glyph,
// otherwise a blank (control characters, bytes of multi-byte characters,
// keys that send an escape sequence), so the cursor never leaves the answer's
// place.
char shown_character(int key) {
  if (key >= 0x20 && key < 0x7F) return static_cast<char>(key);
  return ' ';
}

}  // namespace

const char kConfirmQuestion[] = "Are you sure ? (Y/N) ";

bool confirm(Console& console, const char* prompt) {
  console.print("%s", prompt);
  for (;;) {
    const int key = console.read_key();
    if (key == Console::kNoKey) return false;  // nothing more will come: no

    console.write_char(shown_character(key));
    // Back onto the character just written, so the next key overwrites it.
    // At the last column the terminal holds the cursor on that character
    // (the wrap is deferred), so it already stands there.
    uint16_t column = console.cursor_column();
    if (!console.screen().wrap_pending()) --column;
    console.place_cursor(column, console.cursor_row());

    if (key == 'y' || key == 'Y') return true;
    if (key == 'n' || key == 'N') return false;
  }
}

uint16_t ask_scan_range(Program& program) {
  Console& console = program.platform.console;
  ScanRange& range = program.range;

  print_partition_listing(program);

  console.print("\n Please input start sector(HEX): ");
  console.read_hex(&range.start_sector);
  if (range.start_sector == kQuitValue) end_program();
  console.print(" Start sector is : %9lx\n ", static_cast<unsigned long>(range.start_sector));
  if (!confirm(console, kConfirmQuestion)) return raise_error(program.error, ErrorCode::kUserStopped, 0);

  console.print("\n Please input sector count(HEX): ");
  console.read_hex(&range.sector_count);
  if (range.sector_count == kQuitValue) end_program();
  console.print(" Sector count is : %9lx\n  ", static_cast<unsigned long>(range.sector_count));
  if (!confirm(console, kConfirmQuestion)) return raise_error(program.error, ErrorCode::kUserStopped, 0);

  // "scaning" as the screen has always shown it: scripts match the line.
  console.print("\n Now scaning ! ");
  if (!confirm(console, kConfirmQuestion)) return raise_error(program.error, ErrorCode::kUserStopped, 0);
  return 0;
}

uint16_t take_whole_disk(Program& program) {
  DiskService& disk = program.platform.disk;
  const uint64_t sectors = disk.sector_total(program.drive_number);
  if (sectors == 0) {
    // The read that fails tells the host's record why.
    read_sectors(disk, 1, 0, program.buffer_a, program.drive_number, ReadStream::kTables);
    return raise_error(program.error, ErrorCode::kReadDiskFailure, 0);
  }
  program.range.start_sector = 0;
  program.range.sector_count =
      static_cast<uint32_t>((sectors < kSectorNumbers ? sectors : kSectorNumbers) - 1);
  return 0;
}

}  // namespace sarvelt
