// SPDX-License-Identifier: GPL-3.0-or-later
// What reaches the files when the surroundings are hostile: a disk that fills
// up while an image is written, a current directory where nothing can be
// created, and a log edited by hand to send the copy far past the disk's end.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "control/error_report.h"
#include "control/run_sequence.h"
#include "core/names.h"
#include "recovery/extraction.h"
#include "support/crafted_images.h"
#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::ends_program;
using testing::disk_byte;
using testing::patterned_disk;
using testing::TestProgram;

// The bytes of the disk from `start_sector` on; zeros past its end.
std::string disk_bytes(uint32_t start_sector, size_t count, uint32_t disk_sectors) {
  std::string bytes(count, '\0');
  const uint64_t first = uint64_t{start_sector} * 512;
  for (size_t i = 0; i < count; ++i)
    if (first + i < uint64_t{disk_sectors} * 512) bytes[i] = static_cast<char>(disk_byte(first + i));
  return bytes;
}

using testing::record;

// The disk the images are saved to holds `space` bytes more. Two images of
// 24 sectors and 1,000 tail bytes (13,288 bytes each) are copied.
struct FullDiskCase {
  const char* label;
  size_t space;
  const char* first_row;  // the first record's line as it stands at the end
  size_t first_bytes;     // what its file holds
  const char* second_row;
  size_t second_bytes;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.label; }

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, ASizeIsShownOnlyForAnImageWrittenWhole) {
  const FullDiskCase& c = GetParam();
  TestProgram t(patterned_disk(128));
  t.files.set_contents("SARVELT.LOG", record(0x10, 0x18, 0x3E8) + record(0x40, 0x18, 0x3E8));
  t.files.set_space(c.space);

  ASSERT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 2), 0);

  const uint16_t last = t.console.cursor_row();
  EXPECT_EQ(t.console.screen().row_text(last - 1), c.first_row);
  EXPECT_EQ(t.console.screen().row_text(last), c.second_row);
  // What a file holds is the image's beginning, without a gap.
  EXPECT_EQ(t.files.contents("JPEGFIND\\00000010.JPG"), disk_bytes(0x10, c.first_bytes, 128));
  EXPECT_EQ(t.files.contents("JPEGFIND\\00000040.JPG"), disk_bytes(0x40, c.second_bytes, 128));
  EXPECT_EQ(t.files.open_streams(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Space, FullDisk,
    ::testing::Values(
        FullDiskCase{"RoomForBoth", 2 * 13288,
                     "  NO.2 :  JPEGFIND\\00000010.JPG          10 KB", 13288,
                     "  NO.1 :  JPEGFIND\\00000040.JPG          10 KB", 13288},
        // The first image's tail does not fit by one byte; nothing is left
        // for the second.
        FullDiskCase{"FullInTheLastBlock", 13287,
                     "  NO.2 :  JPEGFIND\\00000010.JPG          0", 13287,
                     "  NO.1 :  JPEGFIND\\00000040.JPG         24", 0},
        // The first image's second block is written in part; the copy stops
        // there, with 16 sectors still to copy.
        FullDiskCase{"FullInTheSecondBlock", 5000,
                     "  NO.2 :  JPEGFIND\\00000010.JPG         16", 5000,
                     "  NO.1 :  JPEGFIND\\00000040.JPG         24", 0}),
    [](const auto& instance) { return std::string(instance.param.label); });

// After the write that fails, no further block of the disk is read for the
// image: a failed image would otherwise read its whole 10 MB for nothing.
TEST(FullDisk, TheCopyReadsNoFurtherBlockAfterAWriteFails) {
  TestProgram t(patterned_disk(0x5000 + 64));
  t.files.set_contents("JPEGERR.LOG", record(0x10, 0x5000, 0));
  t.files.set_space(3 * 4096);

  ASSERT_EQ(extract_log(t.program, "JPEGERR.LOG", "JPEGFAIL", 1), 0);

  EXPECT_EQ(t.disk.attempts().size(), 4u);
  EXPECT_EQ(t.files.contents("JPEGFAIL\\00000010.JPG").size(), 3u * 4096);
}

// Nothing can be made in the current directory: the scan cannot create its
// logs, and the run ends with the report for 0x8006 before anything is read
// or drawn.
TEST(NothingCanBeCreated, TheRunEndsWithTheReportForTheLogs) {
  TestProgram t(patterned_disk(64), "0\ny10\nyy");
  std::vector<uint8_t> table(512, 0);
  table[510] = 0x55;
  table[511] = 0xAA;
  t.disk.put(0, table);
  for (const char* name : {kFoundLogName, kFailedLogName, kFoundDirectory, kFailedDirectory})
    t.files.refuse_create(name);
  char* arguments[] = {const_cast<char*>("sarvelt")};

  EXPECT_EQ(ends_program([&] { run_program(t.program, 1, arguments); }), kExitFailure);

  const std::string report = std::string("\r\n   ERROR    : Unknow error code, please tel ") +
                             kSupportTelephone + " or QQ" + kSupportMessenger +
                             " !\r\n   Param    : 0x0\r\n   CODE     : 0x8006";
  const std::string& out = t.console.output();
  ASSERT_GE(out.size(), report.size());
  EXPECT_EQ(out.substr(out.size() - report.size()), report);
  EXPECT_TRUE(t.files.names().empty());
  EXPECT_FALSE(t.files.directory_exists(kFoundDirectory));
  EXPECT_EQ(t.disk.attempts().size(), 1u);  // the master boot record alone
}

// A log edited by hand: a sector count far beyond the disk's last sector.
// The copy still ends after count x 512 + tail bytes; what lies past the
// disk's end cannot be read and reaches the file as zeros.
TEST(LogEditedByHand, ACountFarBeyondTheDiskEndsWithZerosPastItsEnd) {
  constexpr uint32_t kDiskSectors = 64;
  TestProgram t(patterned_disk(kDiskSectors));
  t.files.set_contents("SARVELT.LOG", record(0x10, 0x800, 0x10) + record(0x20, 0x18, 0));

  ASSERT_EQ(extract_log(t.program, "SARVELT.LOG", "JPEGFIND", 2), 0);

  EXPECT_EQ(t.files.contents("JPEGFIND\\00000010.JPG"),
            disk_bytes(0x10, 0x800 * 512 + 0x10, kDiskSectors));
  EXPECT_EQ(t.files.contents("JPEGFIND\\00000020.JPG"), disk_bytes(0x20, 0x18 * 512, kDiskSectors));
  const uint16_t last = t.console.cursor_row();
  EXPECT_EQ(t.console.screen().row_text(last - 1),
            "  NO.2 :  JPEGFIND\\00000010.JPG        1022 KB");
  EXPECT_EQ(t.console.screen().row_text(last), "  NO.1 :  JPEGFIND\\00000020.JPG          10 KB");
}

}  // namespace
}  // namespace sarvelt
