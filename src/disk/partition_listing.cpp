// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/partition_listing.h"

#include <cstdio>

#include "core/names.h"
#include "disk/boot_sector.h"
#include "disk/gpt_table.h"
#include "disk/sector_reader.h"

namespace sarvelt {
namespace {

constexpr unsigned kSectorsPerMegabyteShift = 11;  // 2048 sectors of 512 bytes

// True when the partition of `row`, of type 07, begins with an exFAT boot
// sector.
bool holds_exfat(Program& program, const PartitionEntry& row) {
  // Every other type is answered here without touching the disk, so only rows of type 07 cost a
  // read.
  if (row.type != 0x07) return false;
  uint8_t sector[kBootSectorBytes];
  // The buffer starts uninitialised; the && keeps it from being looked at unless the read returned
  // 0, and a failed read gives false.
  return read_sectors(program.platform.disk, 1, row.start_sector, sector, program.drive_number,
                      ReadStream::kTables) == 0 &&
         boot_sector_names({sector, sizeof sector}, "EXFAT   ");
}

}  // namespace

const char* system_text(uint8_t type, bool exfat) {
  // Each text must stay 9 characters wide, or the Size column shifts and the row no longer fits
  // kPartitionRowBytes.
  switch (type) {
    case 0x04:
    case 0x06:
    case 0x0E:
      return "  FAT16  ";
    case 0x07:
      return exfat ? "  exFAT  " : "  NTFS   ";
    case 0x0B:
    case 0x0C:
      return "  FAT32  ";
    default:
      return "  OTHER  ";
  }
}

void format_partition_row(char* out, size_t capacity, const PartitionEntry& row, int16_t level,
                          const char* system) {
  // The shift rounds down: 4095 sectors show as 1 MB, and fewer than 2048 as 0.
  const uint32_t megabytes = row.sector_count >> kSectorsPerMegabyteShift;
  // The pieces add up to 4 + 7 + 11 + 11 + 9 + 14 = 56 characters with the line feed, and the NUL
  // makes 57. A 32-bit number has at most 8 hex digits, so it stays within its 9 columns.
  std::snprintf(out, capacity,
                "%3d:"
                "%s"
                " %9lx "
                " %9lx "
                "%s"
                " %9ldMB \n",
                static_cast<int>(level), row.status == kBootFlagActive ? "    A  " : "    N  ",
                static_cast<unsigned long>(row.start_sector),
                static_cast<unsigned long>(row.sector_count),
                system != nullptr ? system : system_text(row.type),
                static_cast<long>(megabytes));
}

void print_partition_row(Console& console, const PartitionEntry* row, int16_t level,
                         const char* system) {
  if (row == nullptr) return;
  char text[kPartitionRowBytes];
  format_partition_row(text, sizeof text, *row, level, system);
  console.print("%s", text);
}

void print_partition_listing(Program& program) {
  Console& console = program.platform.console;
  const PartitionList& list = program.partitions;
  console.print("%s", kBanner);
  console.print(" Hard disk number : 0x%x\n", static_cast<unsigned>(program.drive_number));
  console.print(" NO. State   Start      Max       System      Size\n");
  for (int16_t level = 0; level < list.level_count && level < PartitionList::kLevels; ++level) {
    const int16_t index = list.rows[level];
    // A level whose table held no ordinary entry has no row: it prints nothing, and later rows
    // keep their own level numbers.
    const bool has_row = index != PartitionList::kNoRow && index >= 0 && index < list.entry_count;
    const PartitionEntry* row = has_row ? &list.entries[index] : nullptr;
    const char* system = nullptr;
    // kinds runs parallel to entries, so one index serves both; GPT rows need no boot sector read
    // here.
    if (row != nullptr && list.gpt)
      system = gpt_system_text(static_cast<GptKind>(list.kinds[index]));
    else if (row != nullptr && holds_exfat(program, *row))
      system = system_text(row->type, true);
    // With system still null, the row's type byte picks the text.
    print_partition_row(console, row, level, system);
  }
}

}  // namespace sarvelt
