// SPDX-License-Identifier: GPL-3.0-or-later
// The extraction on in-memory services: a disk whose every byte tells where
// it lies, logs written byte for byte, and the console's transcript and screen.
#include "recovery/extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "disk/sector_reader.h"
#include "support/crafted_images.h"
#include "support/test_program.h"
#include "testing/pending_signal_reset.h"

namespace sarvelt {
namespace {

using testing::disk_byte;
using testing::disk_bytes;
using testing::patterned_disk;
using testing::TestProgram;

const char kHeader[] = "\r\n============ Saveing files ============\r\n";

using testing::record;

// The countdown values printed after a record's line, in order: each is a
// 9-character field and a blank, then the cursor is put back.
std::vector<unsigned long> countdown(const std::string& output) {
  static const std::string kBack = " \x1b[";
  std::vector<unsigned long> values;
  for (size_t at = output.find(kBack); at != std::string::npos; at = output.find(kBack, at + 1))
    if (at >= 9) values.push_back(std::stoul(output.substr(at - 9, 9)));
  return values;
}

TEST(ExtractLog, RecordCountZeroOpensAndClosesTheLogAndCopiesNothing) {
  TestProgram t(patterned_disk(64));
  t.files.set_contents("SARVELT.LOG", record(0x10, 0x18, 0x3E8));

  EXPECT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 0), 0);

  EXPECT_EQ(t.console.output(), kHeader);
  EXPECT_TRUE(t.files.directory_exists("JPEGFIND"));
  EXPECT_TRUE(t.disk.attempts().empty());
  EXPECT_EQ(t.files.open_streams(), 0);
  EXPECT_EQ(t.program.error.code, 0u);
}

TEST(ExtractLog, MissingLogPrintsTheHeaderAndRaises8006) {
  TestProgram t(patterned_disk(64));

  EXPECT_EQ(extract_log(t.program, "JPEGERR.LOG", "JPEGFAIL", 3), 0x8006);

  EXPECT_EQ(t.console.output(), kHeader);
  EXPECT_EQ(t.program.error.code, 0x8006u);
  EXPECT_EQ(t.program.error.parameter, 0u);
  EXPECT_TRUE(t.files.directory_exists("JPEGFAIL"));
  EXPECT_TRUE(t.disk.attempts().empty());
}

TEST(ExtractLog, RecordsAreNumberedDownwardsInTheOrderOfTheLog) {
  TestProgram t(patterned_disk(200));
  t.files.set_contents("SARVELT.LOG",
                       record(0x10, 0x18, 0x100) + record(0x1A, 0x18, 0) + record(0x40, 0x20, 7));

  ASSERT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 3), 0);

  const std::string& out = t.console.output();
  const size_t third = out.find("\r\n  NO.3 :  JPEGFIND\\00000010.JPG  ");
  const size_t second = out.find("\r\n  NO.2 :  JPEGFIND\\0000001A.JPG  ");
  const size_t first = out.find("\r\n  NO.1 :  JPEGFIND\\00000040.JPG  ");
  ASSERT_NE(third, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_LT(third, second);
  EXPECT_LT(second, first);
  EXPECT_EQ(out.find(kHeader), 0u);

  EXPECT_EQ(t.files.contents("JPEGFIND\\00000010.JPG"), disk_bytes(0x10, 0x18 * 512 + 0x100));
  EXPECT_EQ(t.files.contents("JPEGFIND\\0000001A.JPG"), disk_bytes(0x1A, 0x18 * 512));
  EXPECT_EQ(t.files.contents("JPEGFIND\\00000040.JPG"), disk_bytes(0x40, 0x20 * 512 + 7));
  EXPECT_EQ(t.files.open_streams(), 0);
}

TEST(ExtractLog, PathShowsTheDirectoryABackslashAndTheStartSectorInUpperCase) {
  TestProgram t(patterned_disk(0x1A2B0 + 32));
  t.files.set_contents("SARVELT.LOG", record(0x1A2B0, 0x18, 0x3E8));

  ASSERT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 1), 0);

  EXPECT_NE(t.console.output().find("\r\n  NO.1 :  JPEGFIND\\0001A2B0.JPG  "), std::string::npos);
  EXPECT_EQ(t.files.contents("JPEGFIND\\0001A2B0.JPG"), disk_bytes(0x1A2B0, 13288));
}

TEST(HexName, WritesEightUpperCaseDigitsAndLeavesTheExtension) {
  const struct {
    uint32_t value;
    const char* name;
  } cases[] = {
      {0x1A2B0, "0001A2B0.JPG"},
      {0, "00000000.JPG"},
      {0xFFFFFFFF, "FFFFFFFF.JPG"},
      {0xABCDEF09, "ABCDEF09.JPG"},
  };
  for (const auto& c : cases) {
    char name[13] = "01234567.JPG";
    hex_name(c.value, name);
    EXPECT_STREQ(name, c.name) << std::hex << c.value;
  }
}

// One record extracted: what the disk was asked, what the file holds, what
// the screen shows.
struct CopyCase {
  const char* label;
  uint32_t sector_count;
  uint16_t tail;
  size_t reads;
  size_t file_bytes;
  std::vector<unsigned long> first_countdown;  // the first values shown
  unsigned long last_countdown;
  const char* final_row;
};

void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.label; }

class CopyImage : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyImage, CopiesTheExtentBlockByBlockWithACountdownAndASize) {
  const CopyCase& c = GetParam();
  constexpr uint32_t kStart = 0x64;
  TestProgram t(patterned_disk(kStart + c.sector_count + 8));
  t.files.set_contents("SARVELT.LOG", record(kStart, c.sector_count, c.tail));

  ASSERT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 1), 0);

  // Every block read once, 8 sectors at the start sector + 0, 8, 16, ...
  ASSERT_EQ(t.disk.attempts().size(), c.reads);
  for (size_t i = 0; i < c.reads; ++i) {
    EXPECT_EQ(t.disk.attempts()[i].sector, kStart + 8 * i) << i;
    EXPECT_EQ(t.disk.attempts()[i].count, 8);
    EXPECT_EQ(t.disk.attempts()[i].drive, 0x80);
  }
  const std::string file = t.files.contents("JPEGFIND\\00000064.JPG");
  EXPECT_EQ(file.size(), c.file_bytes);
  EXPECT_TRUE(file == disk_bytes(kStart, c.file_bytes));

  const std::vector<unsigned long> shown = countdown(t.console.output());
  ASSERT_EQ(shown.size(), c.reads);
  EXPECT_TRUE(std::equal(c.first_countdown.begin(), c.first_countdown.end(), shown.begin()));
  EXPECT_EQ(shown.back(), c.last_countdown);
  EXPECT_EQ(t.console.screen().row_text(t.console.cursor_row()), c.final_row);
  EXPECT_EQ(t.files.open_streams(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Extents, CopyImage,
    ::testing::Values(
        CopyCase{"Tail1000", 0x18, 0x3E8, 4, 13288, {24, 16, 8, 0}, 0,
                 "  NO.1 :  JPEGFIND\\00000064.JPG          10 KB"},
        CopyCase{"TailZero", 0x18, 0, 4, 12288, {24, 16, 8, 0}, 0,
                 "  NO.1 :  JPEGFIND\\00000064.JPG          10 KB"},
        CopyCase{"FailedImage", 0x5000, 0, 2561, 10485760, {20480, 20472}, 0,
                 "  NO.1 :  JPEGFIND\\00000064.JPG       10238 KB"},
        // A hand-edited log: a count below 4 wraps the size, nothing else.
        CopyCase{"CountZero", 0, 0x10, 1, 0x10, {0}, 0,
                 "  NO.1 :  JPEGFIND\\00000064.JPG     4194302 KB"},
        // A count that is no multiple of 8 never meets the tail's block.
        CopyCase{"CountNotAMultipleOf8", 21, 0x10, 3, 3 * 4096, {21, 13, 5}, 5,
                 "  NO.1 :  JPEGFIND\\00000064.JPG           8 KB"}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(BlockFollows, EndsAtTheSectorCountAndNeverWrapsPastTheTop) {
  const struct {
    uint32_t offset;
    uint32_t sector_count;
    bool follows;
  } cases[] = {
      {0, 24, true},
      {16, 24, true},
      {24, 24, false},
      {0, 0, false},
      {0, 7, false},
      {0, 8, true},
      {0xFFFFFFF0, 0xFFFFFFFF, true},
      {0xFFFFFFF8, 0xFFFFFFFF, false},  // the next offset would wrap to 0
      {0xFFFFFFF8, 0xFFFFFFF8, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(block_follows(c.offset, c.sector_count), c.follows)
        << std::hex << c.offset << " of " << c.sector_count;
}

// A signal that came meanwhile ends the program at the next record: no
// further image is written or placed.
TEST(ExtractLog, APendingSignalEndsItAtTheNextRecord) {
  TestProgram t(patterned_disk(200));
  t.files.set_contents("SARVELT.LOG", record(0x10, 0x18, 0x3E8) + record(0x40, 0x18, 0x3E8));
  note_pending_signal(15);
  const int status = testing::ends_program([&] { extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 2); });
  clear_pending_signal();
  EXPECT_EQ(status, 128 + 15);
  EXPECT_FALSE(t.files.exists("JPEGFIND\\00000010.JPG"));
  EXPECT_TRUE(t.disk.attempts().empty());
}

TEST(ExtractLog, FileOfTheSameNameIsReplacedNotAppendedTo) {
  TestProgram t(patterned_disk(64));
  t.files.set_contents("SARVELT.LOG", record(0x10, 0x18, 0x3E8));
  ASSERT_TRUE(t.files.make_directory("JPEGFIND"));
  t.files.set_contents("JPEGFIND\\00000010.JPG", std::string(20000, 'x'));

  ASSERT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 1), 0);

  EXPECT_EQ(t.files.contents("JPEGFIND\\00000010.JPG"), disk_bytes(0x10, 13288));
}

TEST(ExtractLog, FileThatCannotBeCreatedKeepsItsBareLineAndTheNextRecordFollows) {
  TestProgram t(patterned_disk(200));
  t.files.set_contents("SARVELT.LOG", record(0x10, 0x18, 0x3E8) + record(0x40, 0x18, 0x3E8));
  t.files.refuse_create("JPEGFIND\\00000010.JPG");

  ASSERT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 2), 0);

  const std::string& out = t.console.output();
  EXPECT_NE(out.find("\r\n  NO.2 :  JPEGFIND\\00000010.JPG  \r\n  NO.1 :  JPEGFIND\\00000040.JPG  "),
            std::string::npos)
      << out;
  const uint16_t last = t.console.cursor_row();
  EXPECT_EQ(t.console.screen().row_text(last - 1), "  NO.2 :  JPEGFIND\\00000010.JPG");
  EXPECT_EQ(t.console.screen().row_text(last),
            "  NO.1 :  JPEGFIND\\00000040.JPG          10 KB");
  EXPECT_FALSE(t.files.exists("JPEGFIND\\00000010.JPG"));
  EXPECT_EQ(t.files.contents("JPEGFIND\\00000040.JPG"), disk_bytes(0x40, 13288));
  EXPECT_EQ(t.program.extraction.written[0], 1u);
  EXPECT_EQ(t.program.extraction.not_written[0], 1u);
  // Nothing of the skipped image was read.
  ASSERT_FALSE(t.disk.attempts().empty());
  EXPECT_EQ(t.disk.attempts().front().sector, 0x40u);
}

// Sectors that cannot be read reach the file as zeros, never as the bytes of
// the block read before them; the sectors around them keep their data.
struct UnreadableCase {
  const char* label;
  uint32_t disk_sectors;
  std::vector<uint32_t> failing;  // relative to the start sector
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.label; }

class UnreadableSectors : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableSectors, AreWrittenAsZeros) {
  const UnreadableCase& c = GetParam();
  constexpr uint32_t kStart = 0x10;
  TestProgram t(patterned_disk(c.disk_sectors));
  for (uint32_t s : c.failing) t.disk.fail_always(kStart + s);
  t.files.set_contents("SARVELT.LOG", record(kStart, 0x18, 0x3E8));

  ASSERT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 1), 0);

  std::string expected = disk_bytes(kStart, 13288);
  for (uint32_t s : c.failing) {
    const size_t from = static_cast<size_t>(s) * 512;
    if (from < expected.size())
      expected.replace(from, std::min<size_t>(512, expected.size() - from),
                       std::min<size_t>(512, expected.size() - from), '\0');
  }
  const std::string file = t.files.contents("JPEGFIND\\00000010.JPG");
  ASSERT_EQ(file.size(), expected.size());
  EXPECT_TRUE(file == expected);
  // The image is told as one that holds zeros, unless its only unread
  // sectors lie past the disk's end.
  const ExtractionOutcome& outcome = t.program.extraction;
  EXPECT_EQ(outcome.written[0], 1u);
  EXPECT_EQ(outcome.with_zeros, c.failing.empty() ? 0u : 1u);
  if (!c.failing.empty()) {
    EXPECT_STREQ(outcome.listed[0], "JPEGFIND\\00000010.JPG");
  }
  EXPECT_EQ(unread_sector_count(t.program.unread), c.failing.size());
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, UnreadableSectors,
    ::testing::Values(
        UnreadableCase{"OneSectorOfTheSecondBlock", 64, {9}},
        UnreadableCase{"WholeSecondBlock", 64, {8, 9, 10, 11, 12, 13, 14, 15}},
        UnreadableCase{"FirstSectorOfTheTail", 64, {24}},
        // The tail's block runs past the end of the disk: its read fails, the
        // two sectors of the tail that exist still arrive.
        UnreadableCase{"TailBlockPastTheEndOfTheDisk", 0x10 + 26, {}}),
    [](const auto& instance) { return std::string(instance.param.label); });

// A log whose record does not read back whole (a write of the scan that
// failed): that record names no image. Its line shows its number and the path
// the fields read so far give, and nothing more; no file is made and nothing
// is read for it. The records before it are extracted as always.
struct ShortLogCase {
  const char* label;
  std::string log;
  std::string second_path;  // the path on the NO.1 line
};

void PrintTo(const ShortLogCase& c, std::ostream* out) { *out << c.label; }

class ShortLog : public ::testing::TestWithParam<ShortLogCase> {};

TEST_P(ShortLog, RecordThatDoesNotReadBackWholeIsNotCopied) {
  TestProgram t(patterned_disk(200));
  t.files.set_contents("SARVELT.LOG", GetParam().log);

  ASSERT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 2), 0);

  const std::string& out = t.console.output();
  const std::string last_line = "\r\n  NO.1 :  " + GetParam().second_path + "  ";
  ASSERT_GE(out.size(), last_line.size());
  EXPECT_EQ(out.substr(out.size() - last_line.size()), last_line) << out;
  const uint16_t row = t.console.cursor_row();
  EXPECT_EQ(t.console.screen().row_text(row - 1), "  NO.2 :  JPEGFIND\\00000010.JPG          10 KB");
  EXPECT_EQ(t.files.names(), (std::vector<std::string>{"JPEGFIND\\00000010.JPG", "SARVELT.LOG"}));
  EXPECT_EQ(t.files.contents("JPEGFIND\\00000010.JPG"), disk_bytes(0x10, 13288));
  EXPECT_EQ(t.program.extraction.not_written[0], 1u);
  // Only the first image was read: 24 sectors and its tail block.
  EXPECT_EQ(t.disk.attempts().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ShortLog,
    ::testing::Values(
        ShortLogCase{"EndOfLog", record(0x10, 0x18, 0x3E8), "JPEGFIND\\00000010.JPG"},
        ShortLogCase{"StartSectorOnly", record(0x10, 0x18, 0x3E8) + "      40",
                     "JPEGFIND\\00000040.JPG"},
        ShortLogCase{"NoTail", record(0x10, 0x18, 0x3E8) + "      40,      18,",
                     "JPEGFIND\\00000040.JPG"},
        ShortLogCase{"NotARecord", record(0x10, 0x18, 0x3E8) + "zz\r\n",
                     "JPEGFIND\\00000010.JPG"}),
    [](const auto& instance) { return std::string(instance.param.label); });

// An image just below sector FFFFFFFF of a disk larger than 2 TiB is copied
// on past that sector, from the sectors that follow it, never from sector 0.
TEST(ExtractLog, AnImageAtTheTopOfTheSectorRangeReadsOnPastIt) {
  constexpr uint32_t kTop = 0xFFFFFFF0u;
  TestProgram t(patterned_disk(64));  // sector 0 on: the bytes a wrap would copy
  t.disk.make_sparse(uint64_t{kTop} + 64);
  std::vector<uint8_t> image(0x18 * 512 + 0x3E8);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i / 512 + 0x41);
  t.disk.put(uint64_t{kTop} * 512, image);
  t.files.set_contents("SARVELT.LOG", record(kTop, 0x18, 0x3E8));

  ASSERT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 1), 0);

  EXPECT_EQ(t.files.contents("JPEGFIND\\FFFFFFF0.JPG"), std::string(image.begin(), image.end()));
  for (const auto& attempt : t.disk.attempts()) EXPECT_GE(attempt.sector, kTop);
}

}  // namespace
}  // namespace sarvelt
