// SPDX-License-Identifier: GPL-3.0-or-later
// The partition chain walker on a disk of fuzzed sectors. The input's whole
// sectors are the disk; every byte after the last whole sector makes one of
// the first 64 sectors fail: 2, 4 or 5 times, or always (its top two bits).
//
// Promises checked: the walk ends, within 24 table reads of five attempts;
// its status is 0, 0x8001 or 0x8003 and matches the ErrorState; after a
// walk that succeeded 1..24 levels were read; at most 50 entries, each a
// non-empty one, nothing stored past the entry count; every row names a
// stored ordinary entry of a level that was read; and no other record of
// the program changed.
#include <cstring>

#include "disk/partition_chain.h"
#include "fuzz_check.h"
#include "platform/program/program_end.h"

namespace sarvelt::fuzz {
namespace {

bool all_zero(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

bool empty_entry(const PartitionEntry& e) {
  return e.status == 0 && e.type == 0 && e.start_sector == 0 && e.sector_count == 0 &&
         all_zero(e.first_chs, 3) && all_zero(e.last_chs, 3);
}

void check_walk(const uint8_t* data, size_t size) {
  const size_t whole = size / 512 * 512;
  Bench bench(std::vector<uint8_t>(data, data + whole));
  constexpr int kFailures[] = {2, 4, 5, -1};
  for (size_t i = whole; i < size; ++i) {
    const uint32_t sector = data[i] & 0x3F;
    const int times = kFailures[data[i] >> 6];
    if (times < 0)
      bench.disk.fail_always(sector);
    else
      bench.disk.fail_times(sector, times);
  }
  Program& program = bench.program;

  uint16_t status = 0;
  try {
    const TableReader tables{
        DiskReader{program.platform.disk, 0x80, ReadStream::kTables, &program.unread},
        program.platform.console, program.error};
    status = walk_partition_chain(tables, program.partitions);
  } catch (const ProgramEnd&) {
    require(false, "the walk never ends the program itself");
  }

  const PartitionList& list = program.partitions;
  require(status == 0 || status == 0x8001 || status == 0x8003, "status is 0, 0x8001 or 0x8003");
  require(program.error.code == status, "the ErrorState holds the status");
  require(bench.disk.attempts().size() <= 24u * 5u, "at most 24 tables of five attempts");
  for (const auto& attempt : bench.disk.attempts())
    require(attempt.count == 1 && attempt.drive == 0x80, "one sector of the given drive a read");
  if (status == 0) {
    require(list.level_count >= 1 && list.level_count <= 24, "level count 1..24");
  } else {
    require(!bench.disk.attempts().empty() &&
                bench.disk.attempts().back().sector == program.error.parameter,
            "the report names the table sector read last");
  }
  const std::string& output = bench.console.output();
  require(output == (status == 0x8003 ? "FLAG...ERROR !\r\n" : ""),
          "only a missing signature prints, and only its line");

  require(list.entry_count >= 0 && list.entry_count <= PartitionList::kEntries,
          "at most 50 entries");
  for (int i = 0; i < list.entry_count; ++i) {
    require(list.entries[i].type != 0 && list.entries[i].sector_count != 0,
            "no empty entry is stored");
  }
  for (int i = list.entry_count; i < PartitionList::kEntries; ++i)
    require(empty_entry(list.entries[i]), "nothing stored past the entry count");
  for (int level = 0; level < PartitionList::kLevels; ++level) {
    const int16_t row = list.rows[level];
    if (row == PartitionList::kNoRow) continue;
    require(row >= 0 && row < list.entry_count, "a row names a stored entry");
    require(status != 0 || level < list.level_count, "rows only for levels that were read");
    const uint8_t type = list.entries[row].type;
    require(type != 0x05 && type != 0x0F, "a row is an ordinary entry");
  }

  // The records around the list.
  require(program.drive_number == 0x80, "drive number untouched");
  require(program.range.start_sector == 0 && program.range.sector_count == 0,
          "scan range untouched");
  require(program.scan.scan_offset == 0 && program.scan.counters.found == 0 &&
              program.scan.counters.failed == 0,
          "scan records untouched");
  require(program.extent.start_sector == 0 && program.extent.sector_count == 0 &&
              program.extent.tail_bytes == 0,
          "image extent untouched");
  require(all_zero(program.buffer_a, sizeof program.buffer_a) &&
              all_zero(program.buffer_b, sizeof program.buffer_b),
          "sector buffers untouched");
}

}  // namespace
}  // namespace sarvelt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarvelt::fuzz::check_walk(data, size);
  return 0;
}
