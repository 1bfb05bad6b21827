// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery log on in-memory files, two ways from one input.
//
// Written and read back: the input, ten bytes at a time, gives extents
// (start sector and sector count little-endian u32, tail bytes u16); each is
// written as one record, which must take 24 bytes and clear the extent; the
// log read back must give every extent as written, and a read past its end
// must leave the extent as it stands.
//
// Read as it comes: the input itself is a log, edited by hand or damaged,
// read record after record. Every read must end, and a field that cannot be
// read must keep its value, as must every field after it.
#include "fuzz_check.h"
#include "platform/text/byte_order.h"
#include "platform/program/program_end.h"
#include "recovery/recovery_log.h"

namespace sarvelt::fuzz {
namespace {

bool same(const ImageExtent& a, const ImageExtent& b) {
  return a.start_sector == b.start_sector && a.sector_count == b.sector_count &&
         a.tail_bytes == b.tail_bytes;
}

void check_round_trip(const uint8_t* data, size_t size) {
  Bench bench;
  std::vector<ImageExtent> written;
  Stream* log = bench.files.create("SARVELT.LOG");
  require(log != nullptr, "the log can be created");
  for (size_t at = 0; at + 10 <= size; at += 10) {
    const ImageExtent extent{load_le32(data + at), load_le32(data + at + 4),
                             load_le16(data + at + 8)};
    write_extent_record(log, extent);
    written.push_back(extent);
    require(bench.files.contents("SARVELT.LOG").size() == 24 * written.size(),
            "every record takes 24 bytes");
  }
  bench.files.close(log);

  Stream* back = bench.files.open_read("SARVELT.LOG");
  require(back != nullptr, "the log can be opened");
  for (const ImageExtent& expected : written) {
    const ExtentRecord read = read_extent_record(back, {0x5A5A5A5A, 0xA5A5A5A5, 0x5A5A});
    require(read.whole && same(read.extent, expected), "a record written reads back the same");
  }
  const ImageExtent before{0x12345678, 0x9ABCDEF0, 0x0123};
  const ExtentRecord past = read_extent_record(back, before);
  require(!past.whole && same(past.extent, before), "a read past the end leaves the extent");
}

// The log is read twice side by side, the extent filled with a different
// value each time before every read: a field that the read took holds the
// same value on both sides, a field it left holds the two fill values.
void check_hostile_log(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Bench one;
  Bench two;
  one.files.set_contents("SARVELT.LOG", bytes);
  two.files.set_contents("SARVELT.LOG", bytes);
  Stream* log_one = one.files.open_read("SARVELT.LOG");
  Stream* log_two = two.files.open_read("SARVELT.LOG");
  require(log_one != nullptr && log_two != nullptr, "the log can be opened");
  // A record takes at least three digits and two commas; a few reads more
  // meet the end of the log.
  const size_t reads = size / 5 + 4;
  for (size_t k = 0; k < reads; ++k) {
    ExtentRecord read_one{};
    ExtentRecord read_two{};
    try {
      read_one = read_extent_record(log_one, ImageExtent{0x11111111, 0x11111111, 0x1111});
      read_two = read_extent_record(log_two, ImageExtent{0x22222222, 0x22222222, 0x2222});
    } catch (const ProgramEnd&) {
      require(false, "a log read never ends the program");
    }
    const ImageExtent& a = read_one.extent;
    const ImageExtent& b = read_two.extent;
    const bool start_read = a.start_sector == b.start_sector;
    const bool count_read = a.sector_count == b.sector_count;
    const bool tail_read = a.tail_bytes == b.tail_bytes;
    require(start_read || (a.start_sector == 0x11111111 && b.start_sector == 0x22222222),
            "a start sector not read keeps its value");
    require(count_read || (a.sector_count == 0x11111111 && b.sector_count == 0x22222222),
            "a sector count not read keeps its value");
    require(tail_read || (a.tail_bytes == 0x1111 && b.tail_bytes == 0x2222),
            "tail bytes not read keep their value");
    require(start_read || !count_read, "no count is read after a start sector that was not");
    require(count_read || !tail_read, "no tail is read after a count that was not");
    require(read_one.whole == tail_read && read_two.whole == tail_read,
            "a record is whole exactly when its tail was read");
  }
}

}  // namespace
}  // namespace sarvelt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarvelt::fuzz::check_round_trip(data, size);
  sarvelt::fuzz::check_hostile_log(data, size);
  return 0;
}
