// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/resume_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "support/test_program.h"

namespace sarvelt {
namespace {

// The record the tests write, read back and damage. The damage rows search for its values as text,
// so a value changed here has to be changed in kDamageCases and in the expected lines too.
ResumeRecord a_record() {
  MemoryDiskService disk(testing::patterned_disk(0x1000));
  ResumeRecord record;
  // The name carries a control byte so that the written record has to escape it.
  std::snprintf(record.disk_name, sizeof record.disk_name, "%s", "card\x01.img");
  record.disk = identify_disk(disk, 0x80);
  // Marked by hand, since the memory disk reads without error. On this disk of 0x1000 sectors the
  // samples lie 0x200 apart, so index 3 is sector 0x600, written as "sample 600 -".
  record.disk.samples[3].readable = false;
  record.range = ScanRange{0x800, 0x1d000};
  record.whole_disk = false;
  record.search_limit = 0xC000;
  record.point = ScanPoint{true, 0x1a08, ScanCounters{2, 1}};
  return record;
}

// The text is taken by the length the formatter returns; a length of 0 gives an empty string,
// which the round trip test refuses before it goes on.
std::string text_of(const ResumeRecord& record) {
  char text[2048];
  const size_t length = format_resume_record(record, text, sizeof text);
  return std::string(text, length);
}

TEST(ResumeRecord, ReadsBackAsWritten) {
  const ResumeRecord record = a_record();
  const std::string text = text_of(record);
  ASSERT_FALSE(text.empty());
  // The line feeds on both sides make the search match a whole line, not a part of a longer one.
  EXPECT_NE(text.find("\ndisk card\\x01.img\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nsample 600 -\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nrange 800 1d000\nwhole-disk 0\nsearch-limit c000\nnext 1a08\n"
                      "found 2\nfailed 1\nend\n"),
            std::string::npos)
      << text;
  ResumeRecord read;
  const char* why = nullptr;
  // Parsing goes by pointer and length. It has to succeed before the fields are compared, so a
  // failure stops here and shows its reason.
  ASSERT_TRUE(parse_resume_record(text.data(), text.size(), &read, &why)) << why;
  // The sample marked unreadable counts as no difference, although it carries no bytes to compare.
  EXPECT_EQ(compare_disks(record.disk, read.disk).kind, DiskDifference::kNone);
  EXPECT_EQ(read.range.start_sector, 0x800u);
  EXPECT_EQ(read.range.sector_count, 0x1d000u);
  EXPECT_EQ(read.search_limit, 0xC000u);
  EXPECT_FALSE(read.whole_disk);
  EXPECT_EQ(read.point.next_offset, 0x1a08u);
  EXPECT_EQ(read.point.counters.found, 2u);
  EXPECT_EQ(read.point.counters.failed, 1u);
  EXPECT_TRUE(read.point.set);
}

// A record changed in one place, and what the reading says of it.
struct DamageCase {
  const char* name;
  const char* from;  // text of the record replaced...
  const char* to;    // ...by this
  const char* why;   // the start of the reason
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedRecord : public ::testing::TestWithParam<DamageCase> {};

// Each row makes one change to a good record, so the reason given can only come from that change.
TEST_P(DamagedRecord, IsRefusedWithItsReason) {
  const DamageCase& c = GetParam();
  std::string text = text_of(a_record());
  const size_t at = text.find(c.from);
  // Stops a row whose text no longer occurs in the record; replace would otherwise throw on the
  // position npos.
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::strlen(c.from), c.to);
  ResumeRecord read;
  const char* why = nullptr;
  EXPECT_FALSE(parse_resume_record(text.data(), text.size(), &read, &why));
  ASSERT_NE(why, nullptr);
  // Only the start has to match, so a row may give the first words of a longer reason.
  EXPECT_EQ(std::string(why).rfind(c.why, 0), 0u) << why;
}

// Numbers are strict: lower case hexadecimal, with the search limit and the next position on block
// boundaries, so 1a08 is taken and 1a09 is not. Removing the "found" line is reported as a fault
// of the scan's position, the group of lines it belongs to.
const DamageCase kDamageCases[] = {
    {"OtherFirstLine", "sarvelt resume 1", "sarvelt resume 2", "it is not a resume record"},
    {"CutShort", "failed 1\nend\n", "failed 1\n", "it is cut short"},
    {"MoreAfterItsEnd", "end\n", "end\nend\n", "it is cut short or has more"},
    {"SizeNotANumber", "sectors 1000", "sectors 10x0", "the disk's size"},
    {"SampleMovedToAnotherSector", "sample 200 ", "sample 201 ", "a sample of the disk"},
    {"DigestCutShort", "sample 0 ", "sample 0 1", "a sample of the disk"},
    {"RangeWithoutCount", "range 800 1d000", "range 800", "the range"},
    {"SearchLimitNotABlock", "search-limit c000", "search-limit c001", "the options"},
    {"WholeDiskNeitherNorYes", "whole-disk 0", "whole-disk 2", "the options"},
    {"NextNotABlock", "next 1a08", "next 1a09", "where the scan stood"},
    {"CountMissing", "found 2\n", "", "where the scan stood"},
    {"UpperCaseDigits", "next 1a08", "next 1A08", "where the scan stood"},
};

INSTANTIATE_TEST_SUITE_P(Changes, DamagedRecord, ::testing::ValuesIn(kDamageCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The disk the record was made of, and others.
TEST(CompareDisks, TellsTheSizeThenTheFirstSampleBothReadThatDiffers) {
  MemoryDiskService disk(testing::patterned_disk(0x1000));
  const DiskIdentity was = identify_disk(disk, 0x80);
  EXPECT_EQ(compare_disks(was, identify_disk(disk, 0x80)).kind, DiskDifference::kNone);

  MemoryDiskService changed(testing::patterned_disk(0x1000));
  // 0xA00 is 2560 of 4096 sectors, one of the places sampled. Flipping a bit with XOR changes the
  // byte whatever the pattern put there.
  changed.image()[0xA00 * 512 + 9] ^= 1;  // 5/8 of the disk
  const DiskDifference bytes = compare_disks(was, identify_disk(changed, 0x80));
  EXPECT_EQ(bytes.kind, DiskDifference::kBytes);
  EXPECT_EQ(bytes.sector, 0xA00u);

  // A sample that cannot be read now is passed over.
  changed.fail_always(0xA00);
  // The image still differs in that sector, but the only sample that could show it is now
  // unreadable, so no difference is left to report.
  EXPECT_EQ(compare_disks(was, identify_disk(changed, 0x80)).kind, DiskDifference::kNone);

  // Eight sectors more are enough: the sizes are compared first, so the answer is kSize whatever
  // the samples hold.
  MemoryDiskService larger(testing::patterned_disk(0x1008));
  EXPECT_EQ(compare_disks(was, identify_disk(larger, 0x80)).kind, DiskDifference::kSize);
}

}  // namespace
}  // namespace sarvelt
