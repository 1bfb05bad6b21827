// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/recovery_log.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::TestProgram;

// The three fields, for comparing and printing.
std::tuple<uint32_t, uint32_t, uint16_t> fields(const ImageExtent& e) {
  return {e.start_sector, e.sector_count, e.tail_bytes};
}

// What is left of a stream after a read.
std::string rest_of(Stream* log) {
  std::string rest;
  // get() gives a negative value at the end, which stops the loop. Reading starts at the current
  // position and uses up what it returns, so a second call would give an empty string.
  for (int c = log->get(); c >= 0; c = log->get()) rest += static_cast<char>(c);
  return rest;
}

TEST(WriteExtentRecord, TwentyFourBytes) {
  struct Case {
    ImageExtent extent;
    const char* record;
  };
  // Two fields of eight places, one of four, two commas and CR LF make 8 + 1 + 8 + 1 + 4 + 2 = 24
  // bytes. Digits are lower-case hex, right-aligned with blanks, and a zero still shows one digit.
  const Case cases[] = {
      {{0x1A2B0, 0x18, 0x1A2}, "   1a2b0,      18, 1a2\r\n"},
      {{0x3F, 0x5000, 0}, "      3f,    5000,   0\r\n"},
      {{0x10000000, 0x5008, 0xFFF}, "10000000,    5008, fff\r\n"},
      {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF}, "ffffffff,ffffffff,ffff\r\n"},
      {{0, 0, 0}, "       0,       0,   0\r\n"},
  };
  for (const Case& c : cases) {
    TestProgram t;
    Stream* log = t.files.create("SARVELT.LOG");
    write_extent_record(log, c.extent);
    EXPECT_EQ(t.files.contents("SARVELT.LOG"), c.record);
    // One byte more than the record, for the terminating zero EXPECT_STREQ needs; the returned
    // length leaves it out.
    char record[kRecordBytes + 1];
    EXPECT_EQ(format_extent_record(c.extent, record), size_t{kRecordBytes});
    EXPECT_STREQ(record, c.record);
  }
}

TEST(ReadExtentRecord, ReadsBackWhatWasWritten) {
  const ImageExtent extents[] = {
      {0x1A2B0, 0x18, 0x1A2}, {0x3F, 0x5000, 0}, {0xFFFFFFFF, 0x5008, 0xFFF}, {0, 0, 0}};
  TestProgram t;
  Stream* out = t.files.create("JPEGERR.LOG");
  for (const ImageExtent& e : extents) write_extent_record(out, e);
  t.files.close(out);

  Stream* in = t.files.open_read("JPEGERR.LOG");
  for (const ImageExtent& e : extents) {
    // These defaults match no field written above, so a field the reader left alone would show in
    // the comparison.
    const ExtentRecord read = read_extent_record(in, {0xAAAA, 0xBBBB, 0xCCC});
    EXPECT_TRUE(read.whole);
    EXPECT_EQ(fields(read.extent), fields(e));
  }
  // The last record's CR LF must be gone too: the reader takes the line end along with the tail.
  EXPECT_EQ(rest_of(in), "");
}

TEST(ReadExtentRecord, StopsAtTheFirstFieldThatCannotBeRead) {
  struct Case {
    const char* log;
    ImageExtent expected;  // read into {AAAA, BBBB, CCC}
    const char* rest;
  };
  // The character that stops a field stays in the stream and the fields from there on keep their
  // defaults: "3f;18,0" gives 3F and leaves ";18,0". A comma already matched and blanks already
  // skipped are used up, so "3f, ,0" leaves only ",0".
  const Case cases[] = {
      {"1A2B0,18,1A2\r\n", {0x1A2B0, 0x18, 0x1A2}, ""},  // either case, no blanks
      {" \t1,\n 2,\r\n3 \r\n\r\n  4", {1, 2, 3}, "4"},    // white space anywhere before
      {"", {0xAAAA, 0xBBBB, 0xCCC}, ""},                 // end of the log
      {"   zz,1,2\r\n", {0xAAAA, 0xBBBB, 0xCCC}, "zz,1,2\r\n"},
      {"      3f;18,0\r\n", {0x3F, 0xBBBB, 0xCCC}, ";18,0\r\n"},
      {"      3f, ,0\r\n", {0x3F, 0xBBBB, 0xCCC}, ",0\r\n"},
      {"1,2", {1, 2, 0xCCC}, ""},
      {"1,2,\r\n", {1, 2, 0xCCC}, ""},
      {"123456789,5,6\r\n", {0x12345678, 0xBBBB, 0xCCC}, "9,5,6\r\n"},  // eight digits at most
      {"1,2,12345\r\n", {1, 2, 0x1234}, "5\r\n"},                       // four for the tail
      {"1 ,2,3\r\n", {1, 0xBBBB, 0xCCC}, " ,2,3\r\n"},  // no blank before a comma
  };
  for (const Case& c : cases) {
    TestProgram t;
    t.files.set_contents("SARVELT.LOG", c.log);
    Stream* in = t.files.open_read("SARVELT.LOG");
    // The tail is read last, so a tail still at CCC means the record broke off. The check of whole
    // relies on this, so no case may use CCC as a real tail.
    const ExtentRecord read = read_extent_record(in, {0xAAAA, 0xBBBB, 0xCCC});
    SCOPED_TRACE(c.log);
    // Whole only when all three fields were read.
    EXPECT_EQ(read.whole, c.expected.tail_bytes != 0xCCC);
    EXPECT_EQ(fields(read.extent), fields(c.expected));
    EXPECT_EQ(rest_of(in), c.rest);
  }
}

}  // namespace
}  // namespace sarvelt
