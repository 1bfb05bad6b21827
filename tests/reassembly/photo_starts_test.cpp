// SPDX-License-Identifier: GPL-3.0-or-later
// The photos of both logs, merged in the order of the disk as the logs are
// read.
#include "reassembly/photo_starts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/names.h"
#include "recovery/recovery_log.h"
#include "testing/memory_files.h"

namespace sarvelt {
namespace {

std::string log_of(const std::vector<uint32_t>& starts) {
  std::string log;
  for (uint32_t start : starts) {
    char record[kRecordBytes + 1];
    format_extent_record(ImageExtent{start, 0x28, 0x10}, record);
    log += record;
  }
  return log;
}

// Every start as "start/log", in the order given.
std::string merged(MemoryFileService& files, uint32_t found, uint32_t failed) {
  PhotoStarts starts(files, found, failed);
  std::string all;
  uint32_t start;
  LoggedImage image;
  while (starts.peek(&start)) {
    EXPECT_TRUE(starts.peek_image(&image));
    EXPECT_EQ(image.extent.start_sector, start);
    EXPECT_EQ(image.extent.sector_count, 0x28u);
    char text[24];
    std::snprintf(text, sizeof text, "%x/%d ", start, image.log);
    all += text;
    starts.pop();
  }
  EXPECT_FALSE(starts.peek_image(&image));
  return all;
}

TEST(PhotoStarts, MergesBothLogsInTheOrderOfTheDisk) {
  struct Case {
    const char* label;
    std::string found_log;  // "-": no file
    std::string failed_log;
    uint32_t found;
    uint32_t failed;
    std::string starts;
  };
  const Case cases[] = {
      {"Interleaved", log_of({0x100, 0x300, 0x500}), log_of({0x200, 0x280, 0x600}), 3, 3,
       "100/0 200/1 280/1 300/0 500/0 600/1 "},
      // A photo of both logs at one sector: the found log's first.
      {"ATie", log_of({0x100, 0x200}), log_of({0x200}), 2, 1, "100/0 200/0 200/1 "},
      {"NoFailedImages", log_of({0x100, 0x200}), log_of({}), 2, 0, "100/0 200/0 "},
      {"NoFoundImages", log_of({}), log_of({0x40}), 0, 1, "40/1 "},
      {"BothEmpty", "", "", 0, 0, ""},
      {"NoLogFiles", "-", "-", 2, 2, ""},
      // Only the records the scan counted are read; a record cut short (a
      // write that failed) is passed over.
      {"MoreRecordsThanCounted", log_of({0x100, 0x200, 0x300}), log_of({0x180}), 2, 1,
       "100/0 180/1 200/0 "},
      {"ARecordCutShort", log_of({0x100}) + "     200,", log_of({0x180}), 2, 1,
       "100/0 180/1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFileService files;
    if (c.found_log != "-") files.set_contents(kFoundLogName, c.found_log);
    if (c.failed_log != "-") files.set_contents(kFailedLogName, c.failed_log);
    EXPECT_EQ(merged(files, c.found, c.failed), c.starts);
    EXPECT_EQ(files.open_streams(), 0);
  }
}

}  // namespace
}  // namespace sarvelt
