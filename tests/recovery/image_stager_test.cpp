// SPDX-License-Identifier: GPL-3.0-or-later
// Images staged during the scan and placed by the extraction, on in-memory
// services. Each run is set beside a run of the same disk without staging:
// console bytes, logs and files must be the same, and the disk's attempt log
// shows which images were read again after the scan.
#include "recovery/image_stager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/names.h"
#include "testing/memory_staging.h"
#include "recovery/extraction.h"
#include "scan/scan_loop.h"
#include "support/crafted_images.h"
#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::patterned_disk;
using testing::TestProgram;

// One image: FF D8 FF DB at `start`, FF D9 at byte `end_at` from its start
// (none when 0: an image whose end is not found).
struct Image {
  uint32_t start;
  uint32_t end_at;
};

const Image kImages[] = {{0x10, 13000}, {0x78, 30000}, {0x190, 0}};
// The first image begins with an APP0 segment of 0x400 bytes, so that its
// walk reads sector 0x12 on its own.
constexpr uint32_t kWalkSector = 0x12;
constexpr uint32_t kDiskSectors = 0x190 + 0x5000 + 16;
constexpr uint32_t kRangeSectors = kDiskSectors - 8;

std::vector<uint8_t> crafted_disk() {
  MemoryDiskService builder(patterned_disk(kDiskSectors));
  for (const Image& image : kImages) {
    const uint64_t at = uint64_t{image.start} * 512;
    builder.put(at, testing::kSoiDqt);
    if (image.start == 0x10) {
      builder.put(at, {0xFF, 0xD8, 0xFF, 0xE0, 0x04, 0x00});
      builder.put(at + 2 + 0x402, {0xFF, 0xDB});
    }
    if (image.end_at != 0) builder.put(at + image.end_at, testing::kEoi);
  }
  return builder.image();
}

// What the user is left with after a run.
struct Outcome {
  std::string console;
  std::vector<std::string> names;
  std::vector<std::string> contents;
  std::set<uint32_t> reread;  // images whose sectors were read after the scan
  int moved = 0;              // output directories moved into place whole
};

using Prepare = std::function<void(TestProgram&, MemoryStagingArea&)>;
using Between = std::function<void(TestProgram&)>;

// The scan and both extractions, as the run sequence calls them.
Outcome run(bool staging, const Prepare& setup, const Between& between,
            std::vector<std::string>* left_staged = nullptr) {
  TestProgram t(crafted_disk());
  MemoryStagingArea area(t.disk, t.files);
  ImageStager stager(area);
  if (staging) t.program.stager = &stager;
  setup(t, area);
  t.program.range = {0, kRangeSectors};
  EXPECT_EQ(scan_range(t.program), 0);
  const size_t scan_attempts = t.disk.attempts().size();
  between(t);
  EXPECT_EQ(extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found),
            0);
  EXPECT_EQ(extract_log(t.program, kFailedLogName, kFailedDirectory,
                        t.program.scan.counters.failed),
            0);
  stager.end();
  if (left_staged != nullptr) *left_staged = area.staged_names();

  Outcome out;
  out.moved = area.directories_moved();
  out.console = t.console.output();
  out.names = t.files.names();
  for (const std::string& name : out.names) out.contents.push_back(t.files.contents(name));
  const auto& attempts = t.disk.attempts();
  for (size_t i = scan_attempts; i < attempts.size(); ++i)
    for (const Image& image : kImages) {
      // The image's sectors with the block of its tail.
      const uint32_t span = image.end_at == 0 ? 0x5008 : ((image.end_at + 2) >> 12) * 8 + 8;
      if (attempts[i].sector >= image.start && attempts[i].sector < image.start + span)
        out.reread.insert(image.start);
    }
  return out;
}

struct StagingCase {
  const char* label;
  Prepare setup;
  Between between;
  std::set<uint32_t> reread;  // images copied from the disk at extraction
  // Output directories whose every record was staged, moved whole.
  int moved;
};

void PrintTo(const StagingCase& c, std::ostream* out) { *out << c.label; }

class Staging : public ::testing::TestWithParam<StagingCase> {};

TEST_P(Staging, ReadsOnlyTheFallbacksAgainAndChangesNothingTheUserSees) {
  const StagingCase& c = GetParam();
  std::vector<std::string> left;
  const Outcome staged = run(true, c.setup, c.between, &left);
  const Outcome plain = run(false, c.setup, c.between);

  EXPECT_EQ(staged.console, plain.console);
  EXPECT_EQ(staged.names, plain.names);
  EXPECT_TRUE(staged.contents == plain.contents);
  EXPECT_EQ(staged.reread, c.reread);
  EXPECT_EQ(staged.moved, c.moved);
  // Without staging every image whose file can be made is read again.
  EXPECT_TRUE(std::includes(plain.reread.begin(), plain.reread.end(), staged.reread.begin(),
                            staged.reread.end()));
  EXPECT_GE(plain.reread.size(), 2u);
  EXPECT_TRUE(left.empty());
}


const Prepare kNothing = [](TestProgram&, MemoryStagingArea&) {};
const Between kUntouched = [](TestProgram&) {};

INSTANTIATE_TEST_SUITE_P(
    Runs, Staging,
    ::testing::Values(
        StagingCase{"EveryImageStaged", kNothing, kUntouched, {}, 2},
        // The search of the second image meets a sector that fails all five
        // attempts and the pass sector by sector; it reads at the extraction.
        StagingCase{"FailedReadDuringTheSearch",
                    [](TestProgram& bench, MemoryStagingArea&) {
                      bench.disk.fail_times(0x78 + 20, 6);
                    },
                    kUntouched,
                    {0x78},
                    1},
        // A sector of the first image fails the scan's block read (five
        // attempts and the pass sector by sector) and then the walk's read
        // (five more).
        StagingCase{"FailedReadDuringTheWalk",
                    [](TestProgram& bench, MemoryStagingArea&) {
                      bench.disk.fail_times(kWalkSector, 11);
                    },
                    kUntouched,
                    {0x10},
                    1},
        // The log's first record no longer says what was staged: one more
        // tail byte.
        StagingCase{"LogRecordThatDiffers", kNothing,
                    [](TestProgram& bench) {
                      std::string log = bench.files.contents(kFoundLogName);
                      log[21] = '9';  // tail 0x2ca becomes 0x2c9
                      bench.files.set_contents(kFoundLogName, log);
                    },
                    {0x10},
                    1},
        StagingCase{"StagingWriteRefused",
                    [](TestProgram&, MemoryStagingArea& area) { area.fail_copies(); },
                    kUntouched,
                    {0x10, 0x78, 0x190},
                    0},
        // Room for the first image only.
        StagingCase{"FullDisk",
                    [](TestProgram&, MemoryStagingArea& area) { area.set_space(13002); },
                    kUntouched,
                    {0x78, 0x190},
                    0},
        StagingCase{"NoStagingArea",
                    [](TestProgram&, MemoryStagingArea& area) { area.refuse_open(); },
                    kUntouched,
                    {0x10, 0x78, 0x190},
                    0},
        // The image file cannot be created: nothing is placed, nothing read.
        StagingCase{"ImageFileRefused",
                    [](TestProgram& bench, MemoryStagingArea&) {
                      bench.files.refuse_create("JPEGFIND\\00000078.JPG");
                    },
                    kUntouched,
                    {},
                    1},
        // The second found image's record and the failed image's record
        // change logs: a staged copy belongs to its own log's directory of
        // the area, so those two are copied from the disk.
        StagingCase{"RecordsThatChangeLogs", kNothing,
                    [](TestProgram& bench) {
                      const std::string found = bench.files.contents(kFoundLogName);
                      const std::string failed = bench.files.contents(kFailedLogName);
                      const size_t half = found.size() / 2;
                      bench.files.set_contents(kFoundLogName, found.substr(0, half) + failed);
                      bench.files.set_contents(kFailedLogName, found.substr(half));
                    },
                    {0x78, 0x190},
                    0},
        // The found log's two records change places: the files reached would
        // no longer be those up to the latest record, so its staged copies
        // are placed file by file.
        StagingCase{"RecordsOutOfOrder", kNothing,
                    [](TestProgram& bench) {
                      const std::string found = bench.files.contents(kFoundLogName);
                      const size_t half = found.size() / 2;
                      bench.files.set_contents(kFoundLogName,
                                               found.substr(half) + found.substr(0, half));
                    },
                    {},
                    1},
        // An output directory that is there already takes the staged copies
        // file by file.
        StagingCase{"OutputDirectoryThatExists", kNothing,
                    [](TestProgram& bench) { bench.files.make_directory(kFoundDirectory); },
                    {},
                    1}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(Staging, PlacedFilesHoldTheImagesBytesFromTheDisk) {
  const Outcome staged = run(true, kNothing, kUntouched);
  ASSERT_EQ(staged.names, (std::vector<std::string>{kFailedLogName, "JPEGFAIL\\00000190.JPG",
                                                    "JPEGFIND\\00000010.JPG",
                                                    "JPEGFIND\\00000078.JPG", kFoundLogName}));
  const std::vector<uint8_t> disk = crafted_disk();
  const auto bytes = [&](uint32_t start, size_t count) {
    return std::string(reinterpret_cast<const char*>(disk.data()) + uint64_t{start} * 512, count);
  };
  EXPECT_TRUE(staged.contents[1] == bytes(0x190, 0x5000 * 512));
  EXPECT_TRUE(staged.contents[2] == bytes(0x10, 13002));
  EXPECT_TRUE(staged.contents[3] == bytes(0x78, 30002));
  EXPECT_TRUE(staged.reread.empty());
}

// A record whose write failed (a full file system during the scan) is not
// copied at all, staged or not.
TEST(Staging, RecordsLostToAFullDiskAreNeitherPlacedNorCopied) {
  const Prepare full = [](TestProgram& t, MemoryStagingArea&) { t.files.set_space(24); };
  std::vector<std::string> left;
  const Outcome staged = run(true, full, kUntouched, &left);
  const Outcome plain = run(false, full, kUntouched);
  EXPECT_EQ(staged.console, plain.console);
  EXPECT_EQ(staged.names, plain.names);
  EXPECT_TRUE(staged.contents == plain.contents);
  EXPECT_TRUE(left.empty());
  // One record reached the found log; the second found image and the failed
  // one show their number and path only, with no file behind them.
  EXPECT_NE(staged.console.find("\r\n  NO.1 :  JPEGFIND\\00000010.JPG  \r\n"), std::string::npos)
      << staged.console;
  const std::string last = "\r\n  NO.1 :  JPEGFAIL\\00000010.JPG  ";
  EXPECT_EQ(staged.console.substr(staged.console.size() - last.size()), last);
  for (const std::string& name : staged.names) EXPECT_EQ(name.find("00000190"), std::string::npos);
}

TEST(Staging, EscDuringTheScanLeavesNoStagedCopy) {
  TestProgram t(crafted_disk(), std::string(1, '\x1b'));
  MemoryStagingArea area(t.disk, t.files);
  ImageStager stager(area);
  t.program.stager = &stager;
  // The first block starts an image: Esc comes once it has been offered.
  t.program.range = {kImages[0].start, kRangeSectors - kImages[0].start};
  EXPECT_EQ(scan_range(t.program), 0x8007);
  EXPECT_TRUE(area.is_open());
  stager.end();
  EXPECT_FALSE(area.is_open());
  EXPECT_TRUE(area.staged_names().empty());
}

// A scan that meets no image leaves no trace of an area: none is made.
TEST(Staging, AScanThatFindsNoImageMakesNoArea) {
  TestProgram t(crafted_disk());
  MemoryStagingArea area(t.disk, t.files);
  ImageStager stager(area);
  t.program.stager = &stager;
  t.program.range = {0x30, 0x40};  // between the first image's end and the second
  EXPECT_EQ(scan_range(t.program), 0);
  EXPECT_EQ(t.program.scan.counters.found + t.program.scan.counters.failed, 0u);
  EXPECT_FALSE(area.is_open());
  stager.end();
  EXPECT_FALSE(area.is_open());
}

}  // namespace
}  // namespace sarvelt
