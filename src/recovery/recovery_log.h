// The recovery logs: one 24-byte text record "%8lx,%8lx,%4x\r\n" per image,
// start sector, sector count and tail bytes of the current ImageExtent.
#pragma once

#include "core/records.h"

namespace sarvelt {

constexpr int kRecordBytes = 24;

// Appends the current ImageExtent's record to the log, then clears the
// extent. The write's result is not examined.
void write_extent_record(Program& program, Stream* log);
// Reads the next record into the current ImageExtent field by field; stops at
// the first field that cannot be read, which keeps its value, as do the rest.
// Returns true when all three fields were read.
bool read_extent_record(Program& program, Stream* log);

}  // namespace sarvelt
