// SPDX-License-Identifier: GPL-3.0-or-later
// The image files this run wrote, read in place of the disk: which copy is
// in use as the pass comes to each image, and a copy gone or short let go.
#include "reassembly/image_copies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recovery/extraction.h"
#include "support/test_program.h"
#include "testing/memory_files.h"

namespace sarvelt {
namespace {

struct Image {
  uint32_t start;
  uint32_t sectors;
  int log;
  size_t file_bytes;  // what its file holds of the disk's bytes; 0: no file
};

// What the pass does, in order: comes to image `image` (-1: none), or
// reads `count` sectors from `sector`, of which the copy in use holds
// `holds`, reading whole (`ok`) or not.
struct Step {
  int image;
  uint32_t sector;
  uint32_t count;
  uint32_t holds;
  bool ok;
};

constexpr int kRead = -1;

TEST(ImageCopies, ReadTheCopyOfTheImageThePassIsInAndLetGoOfOneGoneOrShort) {
  struct Case {
    const char* label;
    std::vector<Image> images;
    std::vector<Step> steps;
    bool found_written_whole = true;
  };
  const Case cases[] = {
      {"ReadInOrder",
       {{0x100, 16, 0, 16 * 512}},
       {{0, 0, 0, 0, false},
        {kRead, 0x100, 8, 8, true},
        {kRead, 0x108, 100, 8, true},
        {kRead, 0x110, 8, 0, false}}},
      // Only at the sector it has been read to.
      {"NotOutOfOrder",
       {{0x100, 16, 0, 16 * 512}},
       {{0, 0, 0, 0, false}, {kRead, 0x104, 4, 0, false}}},
      {"ACopyThatCannotBeOpened",
       {{0x100, 16, 0, 0}},
       {{0, 0, 0, 0, false}, {kRead, 0x100, 8, 0, false}}},
      // 5000 bytes: the first 8 sectors read, the next ones do not.
      {"ACopyThatReadsShort",
       {{0x100, 16, 0, 5000}},
       {{0, 0, 0, 0, false},
        {kRead, 0x100, 8, 8, true},
        {kRead, 0x108, 8, 8, false},
        {kRead, 0x108, 8, 0, false}}},
      // A later image that reaches further takes over from its start on.
      {"ALaterImageReachingFurther",
       {{0x100, 16, 0, 16 * 512}, {0x108, 16, 1, 16 * 512}},
       {{0, 0, 0, 0, false},
        {kRead, 0x100, 8, 8, true},
        {1, 0, 0, 0, false},
        {kRead, 0x108, 100, 16, true},
        {kRead, 0x118, 1, 0, false}}},
      // One within the copy in use changes nothing.
      {"AnImageWithinTheCopyInUse",
       {{0x100, 16, 0, 16 * 512}, {0x104, 4, 0, 4 * 512}},
       {{0, 0, 0, 0, false},
        {kRead, 0x100, 4, 4, true},
        {1, 0, 0, 0, false},
        {kRead, 0x104, 100, 12, true}}},
      // Where the copy in use was let go, the next image's copy is read.
      {"AfterACopyLetGo",
       {{0x100, 16, 0, 0}, {0x104, 8, 0, 8 * 512}},
       {{0, 0, 0, 0, false}, {1, 0, 0, 0, false}, {kRead, 0x104, 100, 8, true}}},
      // The extraction did not write every image of the found log: no file
      // of it is known to be this run's.
      {"ALogNotWrittenWhole",
       {{0x100, 16, 0, 16 * 512}},
       {{0, 0, 0, 0, false}, {kRead, 0x100, 8, 0, false}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFileService files;
    ExtractionOutcome extraction;
    ScanCounters counters;
    for (const Image& image : c.images) {
      ++(image.log == 0 ? counters.found : counters.failed);
      ++extraction.written[image.log];
      if (image.file_bytes == 0) continue;
      char path[kImageFilePathBytes];
      image_file_path(image.log == 0 ? "JPEGFIND" : "JPEGFAIL", image.start, path);
      files.set_contents(path, testing::disk_bytes(image.start, image.file_bytes));
    }
    if (!c.found_written_whole) --extraction.written[0];
    ImageCopies copies(files, extraction, counters);
    EXPECT_EQ(copies.taken(0), c.found_written_whole);
    EXPECT_TRUE(copies.taken(1));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      if (s.image != kRead) {
        const Image& image = c.images[static_cast<size_t>(s.image)];
        copies.image_starts(LoggedImage{ImageExtent{image.start, image.sectors, 0}, image.log});
        continue;
      }
      const uint32_t held = copies.holds(s.sector, s.count);
      EXPECT_EQ(held, s.holds);
      if (held == 0) continue;
      std::string out(size_t{held} * 512, '\0');
      EXPECT_EQ(copies.read(s.sector, held, reinterpret_cast<uint8_t*>(out.data())), s.ok);
      if (s.ok) {
        EXPECT_EQ(out, testing::disk_bytes(s.sector, out.size()));
      }
    }
  }
}

TEST(ImageCopy, ReadsItsImagesFileFromItsFirstByte) {
  MemoryFileService files;
  files.set_contents("JPEGFAIL\\00000040.JPG", "abcdef");
  ImageCopy copy(files, LoggedImage{ImageExtent{0x40, 20, 0}, 1});
  ASSERT_TRUE(copy.readable());
  uint8_t out[6] = {};
  EXPECT_TRUE(copy.read(out, 4));
  EXPECT_EQ(std::string(out, out + 4), "abcd");
  // Fewer bytes than asked: let go, and closed.
  EXPECT_FALSE(copy.read(out, 3));
  EXPECT_FALSE(copy.readable());
  EXPECT_EQ(files.open_streams(), 0);
  EXPECT_FALSE(ImageCopy(files, LoggedImage{ImageExtent{0x40, 20, 0}, 0}).readable());
}

}  // namespace
}  // namespace sarvelt
