// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the master boot record and the chain of extended boot records behind
// it into the PartitionList: every non-empty entry, its start rewritten to a
// whole-disk sector number, and per table the last ordinary entry as the
// level's row. A record with the protective entry of a GPT gives the GPT's
// partitions instead, each a row (gpt_table.h).
#pragma once

#include <cstdint>

#include "core/records.h"
#include "disk/sector_reader.h"

namespace sarvelt {

// What the walk reads the tables with and tells its failures to: the
// drive's tables as one stream of reads, the console for the signature's
// line, the error state.
struct TableReader {
  DiskReader disk;
  Console& console;
  ErrorState& error;
};

// Reads one table sector into `table` (512 bytes) and checks its signature.
// Returns 0; kReadDiskFailure (0x8001) when it cannot be read;
// kBootSectorFlag (0x8003, after printing "FLAG...ERROR !\n") when it does
// not end with 0xAA55. The ErrorState is set for both failures.
uint16_t read_table_sector(const TableReader& tables, uint32_t sector, uint8_t* table);

// Fills `list` from the tables of the reader's drive. Returns 0, or the
// first failing table's code.
uint16_t walk_partition_chain(const TableReader& tables, PartitionList& list);

}  // namespace sarvelt
