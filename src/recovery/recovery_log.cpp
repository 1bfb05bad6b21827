// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery logs' records: written with one format, read back field by
// field with the same format as the pattern.
#include "recovery/recovery_log.h"

#include <cstdio>

#include "platform/text/char_class.h"

namespace sarvelt {

namespace {

// Gives back a byte the pattern did not take, so it stays next in the log.
void give_back(Stream* log, int c) {
  if (c >= 0) log->unget(c);
}

void skip_white_space(Stream* log) {
  int c = log->get();
  while (is_scan_space(c)) c = log->get();
  give_back(log, c);
}

// White space, then up to `width` hexadecimal digits. False when no digit
// stands there; the byte that ended the number stays unread.
bool read_hex_field(Stream* log, int width, uint32_t* value) {
  skip_white_space(log);
  uint32_t result = 0;
  int digits = 0;
  while (digits < width) {
    const int c = log->get();
    const int v = hex_digit_value(c);
    if (v < 0) {
      give_back(log, c);
      break;
    }
    result = (result << 4) | static_cast<uint32_t>(v);
    ++digits;
  }
  if (digits == 0) return false;
  *value = result;
  return true;
}

bool take_comma(Stream* log) {
  const int c = log->get();
  if (c == ',') return true;
  give_back(log, c);
  return false;
}

}  // namespace

size_t format_extent_record(const ImageExtent& extent, char (&record)[kRecordBytes + 1]) {
  const int length = std::snprintf(record, sizeof record, "%8lx,%8lx,%4x\r\n",
                                   static_cast<unsigned long>(extent.start_sector),
                                   static_cast<unsigned long>(extent.sector_count),
                                   static_cast<unsigned>(extent.tail_bytes));
  return length > 0 ? static_cast<size_t>(length) : 0;
}

void write_extent_record(Stream* log, const ImageExtent& extent) {
  char record[kRecordBytes + 1];
  const size_t length = format_extent_record(extent, record);
  if (length > 0) log->write(record, length);
}

ExtentRecord read_extent_record(Stream* log, const ImageExtent& previous) {
  ExtentRecord read{previous, false};
  ImageExtent& extent = read.extent;
  uint32_t value = 0;
  if (!read_hex_field(log, 8, &value)) return read;
  extent.start_sector = value;
  if (!take_comma(log)) return read;
  if (!read_hex_field(log, 8, &value)) return read;
  extent.sector_count = value;
  if (!take_comma(log)) return read;
  if (!read_hex_field(log, 4, &value)) return read;
  extent.tail_bytes = static_cast<uint16_t>(value);
  skip_white_space(log);
  read.whole = true;
  return read;
}

}  // namespace sarvelt
