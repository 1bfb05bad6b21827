// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery logs: one 24-byte text record "%8lx,%8lx,%4x\r\n" per image,
// its start sector, sector count and tail bytes.
#pragma once

#include <cstddef>

#include "core/records.h"

namespace sarvelt {

constexpr int kRecordBytes = 24;

// The record of `extent`, written into `record` with a closing NUL. Every
// field fits its width, so it is always kRecordBytes long; returns that.
size_t format_extent_record(const ImageExtent& extent, char (&record)[kRecordBytes + 1]);
// Appends the record of `extent` to the log. The write's result is not
// examined.
void write_extent_record(Stream* log, const ImageExtent& extent);

// A record read back: the extent, and whether all three fields were read.
struct ExtentRecord {
  ImageExtent extent;
  bool whole;
};
// Reads the next record field by field over `previous`: stops at the first
// field that cannot be read, which keeps the value it has in `previous`, as
// do the fields after it.
ExtentRecord read_extent_record(Stream* log, const ImageExtent& previous);

}  // namespace sarvelt
