// SPDX-License-Identifier: GPL-3.0-or-later
// Photos in pieces on a small disk of 4 KiB clusters, made by cjpeg and
// laid out the way a file system leaves a fragmented file: the scan, both
// extractions and the reassembly run on it as the run does, and JPEGJOIN
// holds each photo whole, or nothing for one that cannot be put together.
#include "reassembly/photo_reassembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/names.h"
#include "disk/sector_reader.h"
#include "picture/photo_tools.h"
#include "platform/program/program_end.h"
#include "platform/text/byte_order.h"
#include "recovery/extraction.h"
#include "recovery/open_stream.h"
#include "recovery/recovery_log.h"
#include "scan/scan_loop.h"
#include "support/test_program.h"

namespace sarvelt {
namespace {

using picture::testing::Bytes;
using picture::testing::make_photo;
using picture::testing::synthetic_ppm;

constexpr size_t kCluster = 4096;  // 8 sectors: the grid the starts give
constexpr uint32_t kFirst = 0x100;  // the disk's first photo, in sectors

// Bytes that are no photo (no FF D8 at a sector's start).
Bytes junk(size_t clusters, uint32_t seed) {
  Bytes bytes(clusters * kCluster);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 24);
  }
  for (size_t s = 0; s < bytes.size(); s += 512)
    if (bytes[s] == 0xFF) bytes[s] = 0;
  return bytes;
}

// The clusters [from, to) of `photo`, the last one padded with zeros.
Bytes clusters_of(const Bytes& photo, size_t from, size_t to) {
  Bytes out(photo.begin() + static_cast<long>(std::min(photo.size(), from * kCluster)),
            photo.begin() + static_cast<long>(std::min(photo.size(), to * kCluster)));
  out.resize((to - from) * kCluster, 0);
  return out;
}

size_t cluster_count(const Bytes& photo) { return (photo.size() + kCluster - 1) / kCluster; }

// A P6 picture of noise.
Bytes noise_ppm(int width, int height, uint32_t seed) {
  const std::string head =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(head.begin(), head.end());
  uint32_t state = seed * 2654435761u + 1;
  for (int i = 0; i < width * height * 3; ++i) {
    state = state * 1103515245u + 12345u;
    ppm.push_back(static_cast<uint8_t>(state >> 24));
  }
  return ppm;
}

// A P6 picture of a grey ramp with noise of `calm` levels either way in
// its rows above `row` and of `busy` levels from there down.
Bytes busier_below_ppm(int width, int height, int row, int calm, int busy, uint32_t seed) {
  const std::string head =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(head.begin(), head.end());
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    const int a = y < row ? calm : busy;
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      const int level = 96 + x * 64 / width + static_cast<int>((state >> 24) % (2u * a + 1)) - a;
      const auto v = static_cast<uint8_t>(std::clamp(level, 0, 255));
      ppm.insert(ppm.end(), {v, v, v});
    }
  }
  return ppm;
}

struct Layout {
  std::vector<Bytes> parts;  // laid one after the other from sector kFirst
  std::vector<uint8_t> image() const {
    std::vector<uint8_t> disk(size_t{kFirst} * 512, 0);
    for (const Bytes& part : parts) disk.insert(disk.end(), part.begin(), part.end());
    disk.resize(disk.size() + 16 * kCluster, 0);
    return disk;
  }
};

struct Outcome {
  std::string join_log;
  std::string joined;  // JPEGJOIN\00000100.JPG, or "" when there is none
  JoinOutcome outcome;
  std::vector<std::string> others;  // every other file's name and bytes
};

// `workers`: the threads decoding the photos' runs beside the pass's own.
Outcome run(const Layout& layout, bool reassemble, int workers = 0) {
  testing::TestProgram t(layout.image());
  t.program.range = {0, static_cast<uint32_t>(t.disk.image().size() / 512 - 8)};
  EXPECT_EQ(scan_range(t.program), 0);
  extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found);
  extract_log(t.program, kFailedLogName, kFailedDirectory, t.program.scan.counters.failed);
  if (reassemble) reassemble_photos(t.program, workers);
  Outcome r;
  r.outcome = t.program.joining;
  for (const std::string& name : t.files.names()) {
    if (name == kJoinLogName) {
      r.join_log = t.files.contents(name);
    } else if (name == "JPEGJOIN\\00000100.JPG") {
      r.joined = t.files.contents(name);
    } else if (name.rfind("JPEGJOIN\\", 0) == 0) {
      ADD_FAILURE() << "a photo put together that is none: " << name;
    } else {
      r.others.push_back(name + ":" + t.files.contents(name));
    }
  }
  return r;
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The record of the photo at kFirst in pieces of these cluster counts, the
// last one ending with the photo.
std::string record(const Bytes& photo, const std::vector<std::pair<uint32_t, size_t>>& pieces) {
  std::string line;
  char field[40];
  std::snprintf(field, sizeof field, "%8x,%4zx", kFirst, pieces.size());
  line += field;
  size_t done = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const size_t bytes = i + 1 < pieces.size() ? pieces[i].second * kCluster : photo.size() - done;
    std::snprintf(field, sizeof field, ",%8x,%8zx", pieces[i].first, bytes);
    line += field;
    done += bytes;
  }
  return line + "\r\n";
}

class PhotosInPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PHOTO_TOOLS();
    // Photos of the same size and quality share cjpeg's standard tables.
    photo_ = make_photo(synthetic_ppm(480, 352, 11), "-quality 90 -sample 2x2");
    other_ = make_photo(synthetic_ppm(480, 352, 23), "-quality 90 -sample 2x2");
    restarts_ = make_photo(synthetic_ppm(480, 352, 31), "-quality 90 -sample 2x1 -restart 1");
    ASSERT_GE(cluster_count(photo_), 8u);
    ASSERT_GE(cluster_count(restarts_), 8u);
  }
  Bytes photo_, other_, restarts_;
};

TEST_F(PhotosInPieces, ArePutBackTogetherFromTheClustersThatFollow) {
  const size_t n = cluster_count(photo_);
  const size_t nr = cluster_count(restarts_);
  const Bytes& p = photo_;
  struct Case {
    const char* label;
    const Bytes* photo;
    Layout layout;
    std::vector<std::pair<uint32_t, size_t>> pieces;  // sector, clusters
  };
  const uint32_t c = kCluster / 512;
  // A picture of noise: its rows join the rows above no better than
  // garbage does, so only its data can tell its pieces from other bytes.
  const Bytes noisy = make_photo(noise_ppm(320, 240, 17), "-quality 90 -sample 2x2");
  const size_t nn = cluster_count(noisy);
  // A small file's cluster, as a camera card holds between a photo's pieces:
  // a line of text, then zeros.
  Bytes text_file(kCluster, 0);
  const std::string line = "kept 0001\r\n";
  std::copy(line.begin(), line.end(), text_file.begin());
  // A picture whose rows turn busier in the photo's second cluster, its
  // data broken after it by such a cluster: the rows of the second cluster
  // join worse than the first's, as the picture's do, not as another
  // photo's data would.
  const Bytes busier =
      make_photo(busier_below_ppm(288, 224, 32, 12, 36, 1), "-quality 90 -sample 2x2");
  const size_t nb = cluster_count(busier);
  const Case cases[] = {
      {"APictureTurningBusierBeforeTheBreak",
       &busier,
       {{clusters_of(busier, 0, 2), text_file, clusters_of(busier, 2, nb)}},
       {{kFirst, 2}, {kFirst + 3 * c, nb - 2}}},
      {"AClusterOfTextAndZerosBetween",
       &noisy,
       {{clusters_of(noisy, 0, 5), text_file, clusters_of(noisy, 5, nn)}},
       {{kFirst, 5}, {kFirst + 6 * c, nn - 5}}},
      {"ABreakAtAClusterBoundary",
       &p,
       {{clusters_of(p, 0, 3), junk(5, 1), clusters_of(p, 3, n)}},
       {{kFirst, 3}, {kFirst + 8 * c, n - 3}}},
      // The gap holds a whole photo made with the same Huffman tables: it
      // decodes, but its rows do not join the photo's.
      {"AGapHoldingAnotherPhoto",
       &p,
       {{clusters_of(p, 0, 4), clusters_of(other_, 0, cluster_count(other_)),
         clusters_of(p, 4, n)}},
       {{kFirst, 4}, {kFirst + static_cast<uint32_t>(4 + cluster_count(other_)) * c, n - 4}}},
      // The gap holds the middle of another photo of the same tables, with
      // no start to claim it: each of its clusters is tried, and turned down.
      {"AGapHoldingAnotherPhotosMiddle",
       &p,
       {{clusters_of(p, 0, 4), clusters_of(other_, 2, 7), clusters_of(p, 4, n)}},
       {{kFirst, 4}, {kFirst + 9 * c, n - 4}}},
      {"RestartMarkers",
       &restarts_,
       {{clusters_of(restarts_, 0, 2), junk(3, 2), clusters_of(restarts_, 2, nr)}},
       {{kFirst, 2}, {kFirst + 5 * c, nr - 2}}},
      {"ThreePieces",
       &p,
       {{clusters_of(p, 0, 2), junk(2, 3), clusters_of(p, 2, 5), junk(4, 4),
         clusters_of(p, 5, n)}},
       {{kFirst, 2}, {kFirst + 4 * c, 3}, {kFirst + 11 * c, n - 5}}},
      // The last piece is the photo's last cluster alone, its end marker in it.
      {"TheEndMarkerInTheLastPiece",
       &p,
       {{clusters_of(p, 0, n - 1), junk(2, 5), clusters_of(p, n - 1, n)}},
       {{kFirst, n - 1}, {kFirst + static_cast<uint32_t>(n + 1) * c, 1}}},
  };
  for (const Case& k : cases) {
    // With no thread beside the pass, and with photos decoded ahead of it.
    for (int workers : {0, 3}) {
      SCOPED_TRACE(std::string(k.label) + ", threads beside the pass: " +
                   std::to_string(workers));
      const Outcome plain = run(k.layout, false);
      const Outcome joined = run(k.layout, true, workers);
      EXPECT_EQ(joined.joined, text(*k.photo));
      EXPECT_EQ(joined.join_log, record(*k.photo, k.pieces));
      EXPECT_EQ(joined.outcome.joined, 1u);
      EXPECT_EQ(joined.outcome.lost, 0u);
      // Everything else is what a run without the option leaves.
      EXPECT_EQ(joined.others, plain.others);
      EXPECT_FALSE(plain.outcome.ran);
    }
  }
}

TEST_F(PhotosInPieces, APhotoWhoseNextPieceIsGoneIsNotWritten) {
  // The second piece overwritten by other data, or by the start of another
  // photo: nothing is written for the photo.
  const size_t n = cluster_count(photo_);
  for (const Layout& layout :
       {Layout{{clusters_of(photo_, 0, 3), junk(n, 6)}},
        Layout{{clusters_of(photo_, 0, 3), clusters_of(other_, 0, cluster_count(other_)),
                junk(4, 7)}}}) {
    const Outcome joined = run(layout, true, 2);
    EXPECT_EQ(joined.joined, "");
    EXPECT_EQ(joined.join_log, "");
    EXPECT_EQ(joined.outcome.joined, 0u);
    EXPECT_EQ(joined.outcome.lost, 1u);
    // Named by its start, for the line at the end of the run.
    EXPECT_EQ(joined.outcome.lost_starts[0], kFirst);
  }
}

TEST_F(PhotosInPieces, OfTwoPhotosThatWouldBothTakeAClusterTheOneThatBrokeFirstHasIt) {
  // The same photo twice, both cut after three clusters: the rest of it
  // continues either one. The first one's search takes it; the second
  // one's copy, which took it too ahead of the pass, is let go, and the
  // second one is not put together.
  const size_t n = cluster_count(photo_);
  const Layout layout{{clusters_of(photo_, 0, 3), clusters_of(photo_, 0, 3), junk(2, 13),
                       clusters_of(photo_, 3, n)}};
  for (int workers : {0, 3}) {
    SCOPED_TRACE(workers);
    const Outcome joined = run(layout, true, workers);
    EXPECT_EQ(joined.joined, text(photo_));
    EXPECT_EQ(joined.join_log, record(photo_, {{kFirst, 3}, {kFirst + 8 * 8, n - 3}}));
    EXPECT_EQ(joined.outcome.joined, 1u);
    EXPECT_EQ(joined.outcome.lost, 1u);
  }
}

TEST_F(PhotosInPieces, EscEndsTheSearchAndKeepsThePhotosAlreadyWritten) {
  // One photo put back together at the start, one whose next piece never
  // comes, then 12 MiB of other data: Esc, pressed once the scan is over,
  // is seen within the next 4 MiB of the search.
  const size_t n = cluster_count(photo_);
  Layout layout{{clusters_of(photo_, 0, 3), junk(2, 9), clusters_of(photo_, 3, n),
                 clusters_of(restarts_, 0, 2), junk(3072, 10)}};
  testing::TestProgram t(layout.image());
  t.program.range = {0, static_cast<uint32_t>(t.disk.image().size() / 512 - 8)};
  ASSERT_EQ(scan_range(t.program), 0);
  extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found);
  extract_log(t.program, kFailedLogName, kFailedDirectory, t.program.scan.counters.failed);
  t.console.add_input("\x1b");
  reassemble_photos(t.program);
  EXPECT_TRUE(t.program.joining.stopped);
  EXPECT_EQ(t.program.joining.joined, 1u);
  // The photo still looked for when Esc came could not be put together.
  EXPECT_EQ(t.program.joining.lost, 1u);
  EXPECT_EQ(t.files.contents("JPEGJOIN\\00000100.JPG"), text(photo_));
  EXPECT_NE(t.files.contents(kJoinLogName), "");
  // The line under the copies, as the search stopped.
  bool shown = false;
  for (uint16_t row = 1; row <= 25; ++row)
    shown = shown || t.console.screen().row_text(row).rfind(
                         "  Photos in pieces: 1 put back together, 1 could not be, ", 0) == 0;
  EXPECT_TRUE(shown);
}

// Every file of JPEGJOIN and its log, and the outcome's counts.
std::string joined_files(const Layout& layout, int workers) {
  testing::TestProgram t(layout.image());
  t.program.range = {0, static_cast<uint32_t>(t.disk.image().size() / 512 - 8)};
  EXPECT_EQ(scan_range(t.program), 0);
  extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found);
  extract_log(t.program, kFailedLogName, kFailedDirectory, t.program.scan.counters.failed);
  reassemble_photos(t.program, workers);
  const JoinOutcome& o = t.program.joining;
  std::string all = std::to_string(o.joined) + " joined, " + std::to_string(o.lost) + " lost, " +
                    std::to_string(o.clusters_tried) + " tried\n";
  for (const std::string& name : t.files.names())
    if (name.rfind("JPEGJOIN", 0) == 0) all += name + ":" + t.files.contents(name) + "\n";
  return all;
}

TEST_F(PhotosInPieces, TheSameWhateverThreadsDecodeThem) {
  // Photos whole, in pieces with others between, and two whose pieces
  // take turns: the photos decoded ahead of the pass on threads of their
  // own come out as the pass alone finds them.
  const Bytes a = make_photo(synthetic_ppm(160, 120, 41), "-quality 90 -sample 2x2");
  const Bytes d = make_photo(synthetic_ppm(320, 240, 43), "-quality 85 -sample 2x1");
  const Bytes e = make_photo(synthetic_ppm(320, 240, 47), "-quality 85 -sample 2x1 -restart 2");
  const size_t n = cluster_count(photo_);
  const size_t nd = cluster_count(d);
  const size_t ne = cluster_count(e);
  ASSERT_GE(nd, 4u);
  ASSERT_GE(ne, 4u);
  const Layout layout{{clusters_of(photo_, 0, 3), clusters_of(a, 0, cluster_count(a)),
                       clusters_of(d, 0, 2), junk(1, 11), clusters_of(e, 0, 2),
                       clusters_of(photo_, 3, n), clusters_of(d, 2, 3), clusters_of(e, 2, ne),
                       junk(2, 12), clusters_of(d, 3, nd), clusters_of(other_, 0, 4)}};
  const std::string alone = joined_files(layout, 0);
  EXPECT_NE(alone.rfind("3 joined", 0), std::string::npos) << alone.substr(0, 40);
  for (int workers : {1, 4}) EXPECT_EQ(joined_files(layout, workers), alone) << workers;
}

// A P6 picture smooth in its top rows, then high-contrast stripes of one
// pixel: the rows where the stripes begin join the rows above many times
// worse than the smooth rows join each other.
Bytes smooth_then_stripes(int width, int height, int stripes_from) {
  const std::string head =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(head.begin(), head.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto level = static_cast<uint8_t>(
          y < stripes_from ? 96 + x * 64 / width : (((x + y) & 1) != 0 ? 255 : 0));
      ppm.insert(ppm.end(), {level, level, level});
    }
  }
  return ppm;
}

TEST_F(PhotosInPieces, APhotoWhosePictureChangesIsNoPhotoInPieces) {
  // Whole, with no restart markers: its rows stop joining where the stripes
  // begin, yet its data decode on to its end marker there, so it is left
  // alone; the same photo's tables fill the clusters after it, which must
  // not be taken for its next piece.
  const Bytes whole = make_photo(smooth_then_stripes(480, 352, 160), "-quality 90 -sample 2x2");
  ASSERT_GE(cluster_count(whole), 4u);
  const Layout layout{{clusters_of(whole, 0, cluster_count(whole)),
                       clusters_of(other_, 2, cluster_count(other_)), junk(3, 14)}};
  for (int workers : {0, 3}) {
    SCOPED_TRACE(workers);
    const Outcome joined = run(layout, true, workers);
    EXPECT_EQ(joined.joined, "");
    EXPECT_EQ(joined.join_log, "");
    EXPECT_EQ(joined.outcome.joined, 0u);
    EXPECT_EQ(joined.outcome.lost, 0u);
  }
}

// The sectors [first, end) of each image of the found log.
std::vector<std::pair<uint64_t, uint64_t>> logged_images(testing::TestProgram& t) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  OpenStream log(t.files, t.files.open_read(kFoundLogName));
  ImageExtent extent;
  for (uint32_t k = 0; k < t.program.scan.counters.found; ++k) {
    extent = read_extent_record(log.get(), extent).extent;
    spans.emplace_back(extent.start_sector, uint64_t{extent.start_sector} + extent.sector_count);
  }
  return spans;
}

TEST_F(PhotosInPieces, TheDiskIsReadAgainOnlyWhereNoImageFileHoldsIt) {
  // The image files the extraction wrote hold the disk's bytes: the pass
  // reads those sectors from them, and the first piece of the photo put
  // back together comes from its own file. A file that is gone, cut short,
  // or not known to be this run's is not read; the disk is, and the photo
  // comes out the same.
  const size_t n = cluster_count(photo_);
  const Layout layout{{clusters_of(photo_, 0, 3), junk(2, 15), clusters_of(photo_, 3, 5),
                       clusters_of(other_, 0, cluster_count(other_)), junk(3, 16),
                       clusters_of(photo_, 5, n)}};
  const std::string first_file = "JPEGFIND\\00000100.JPG";
  struct Case {
    const char* label;
    std::function<void(testing::TestProgram&)> change;
    bool disk_within_images;  // whether the images' sectors are read again
  };
  const Case cases[] = {
      {"AsTheExtractionWroteThem", [](testing::TestProgram&) {}, false},
      {"AFileGone", [&](testing::TestProgram& t) { t.files.remove(first_file); }, true},
      {"AFileCutShort",
       [&](testing::TestProgram& t) {
         t.files.set_contents(first_file, t.files.contents(first_file).substr(0, 5000));
       },
       true},
      // The extraction could not write one of its images: a file of that
      // name is not known to be this run's, whatever it holds.
      {"ALogNotWrittenWhole",
       [&](testing::TestProgram& t) {
         ++t.program.extraction.not_written[0];
         --t.program.extraction.written[0];
         const size_t bytes = t.files.contents(first_file).size();
         t.files.set_contents(first_file, std::string(bytes, 'x'));
       },
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    testing::TestProgram t(layout.image());
    t.program.range = {0, static_cast<uint32_t>(t.disk.image().size() / 512 - 8)};
    ASSERT_EQ(scan_range(t.program), 0);
    extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found);
    extract_log(t.program, kFailedLogName, kFailedDirectory, t.program.scan.counters.failed);
    ASSERT_EQ(t.program.scan.counters.found, 2u);
    const auto images = logged_images(t);
    k.change(t);
    const size_t before = t.disk.attempts().size();
    reassemble_photos(t.program, 0);
    EXPECT_EQ(t.files.contents("JPEGJOIN\\00000100.JPG"), text(photo_));
    EXPECT_EQ(t.files.contents(kJoinLogName),
              record(photo_, {{kFirst, 3}, {kFirst + 5 * 8, 2},
                              {kFirst + static_cast<uint32_t>(10 + cluster_count(other_)) * 8,
                               n - 5}}));
    bool within = false;
    for (size_t i = before; i < t.disk.attempts().size(); ++i) {
      const MemoryDiskService::Attempt& a = t.disk.attempts()[i];
      for (const auto& [first, end] : images)
        within = within || (a.sector < end && first < a.sector + a.count);
    }
    EXPECT_EQ(within, k.disk_within_images);
  }
}

TEST_F(PhotosInPieces, AReadThatFailsOrAFileThatCannotBeWrittenIsTakenAsItComes) {
  const size_t n = cluster_count(photo_);
  const Layout layout{{clusters_of(photo_, 0, 3), junk(2, 17), clusters_of(photo_, 3, n)}};
  const std::string whole = record(photo_, {{kFirst, 3}, {kFirst + 5 * 8, n - 3}});
  const std::string photo_file = "JPEGJOIN\\00000100.JPG";
  struct Case {
    const char* label;
    // Done after the extraction, before the pass.
    std::function<void(testing::TestProgram&)> change;
    bool copies_taken;  // else the pass reads the disk where the images lie
    bool written;       // the photo and its record
    uint32_t joined, lost, not_written;
    bool log_failed = false;
  };
  const Case cases[] = {
      // The sector reads as zeros, in the other file's data.
      {"ASectorBetweenThePiecesUnreadable",
       [](testing::TestProgram& t) { t.disk.fail_always(kFirst + 3 * 8 + 2); }, false, true, 1,
       0, 0},
      // The photo's data stop at its zeros: the rest of it is nowhere.
      {"ASectorOfTheSecondPieceUnreadable",
       [](testing::TestProgram& t) { t.disk.fail_always(kFirst + 6 * 8 + 1); }, false, false, 0,
       1, 0},
      // The image's file holds it: the disk is not read there.
      {"UnreadableWhereTheImagesFileHoldsIt",
       [](testing::TestProgram& t) { t.disk.fail_always(kFirst + 6 * 8 + 1); }, true, true, 1, 0,
       0},
      {"ThePhotosFileCannotBeCreated",
       [&](testing::TestProgram& t) { t.files.refuse_create(photo_file); }, true, false, 0, 0, 1},
      // Written only in part: no record of it.
      {"TheDiskFillsWhileItIsWritten",
       [&](testing::TestProgram& t) { t.files.set_space(photo_.size() / 2); }, true, false, 0, 0,
       1},
      // Nothing is tried.
      {"TheLogCannotBeCreated",
       [](testing::TestProgram& t) { t.files.refuse_create(kJoinLogName); }, true, false, 0, 0, 0,
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    testing::TestProgram t(layout.image());
    t.program.range = {0, static_cast<uint32_t>(t.disk.image().size() / 512 - 8)};
    ASSERT_EQ(scan_range(t.program), 0);
    extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found);
    extract_log(t.program, kFailedLogName, kFailedDirectory, t.program.scan.counters.failed);
    ASSERT_EQ(t.program.extraction.written[0], 1u);
    if (!k.copies_taken) {
      ++t.program.extraction.not_written[0];
      --t.program.extraction.written[0];
    }
    k.change(t);
    const auto others = [&t] {
      std::vector<std::string> files;
      for (const std::string& name : t.files.names())
        if (name.rfind("JPEGJOIN", 0) != 0) files.push_back(name + ":" + t.files.contents(name));
      return files;
    };
    const std::vector<std::string> before = others();
    reassemble_photos(t.program, 2);
    const JoinOutcome& o = t.program.joining;
    EXPECT_EQ(o.joined, k.joined);
    EXPECT_EQ(o.lost, k.lost);
    EXPECT_EQ(o.not_written, k.not_written);
    EXPECT_EQ(o.log_failed, k.log_failed);
    EXPECT_EQ(o.clusters_tried == 0, k.log_failed);
    EXPECT_EQ(t.files.contents(kJoinLogName), k.written ? whole : "");
    // A file written only in part is removed.
    EXPECT_EQ(t.files.exists(photo_file), k.written);
    EXPECT_EQ(t.files.contents(photo_file), k.written ? text(photo_) : "");
    EXPECT_EQ(t.files.open_streams(), 0);
    // The logs and the images' files are as the extraction left them.
    EXPECT_EQ(others(), before);
  }
}

// Sectors [from, to) of `photo`, the last one padded with zeros.
Bytes sectors_of(const Bytes& photo, size_t from, size_t to) {
  Bytes out(photo.begin() + static_cast<long>(std::min(photo.size(), from * 512)),
            photo.begin() + static_cast<long>(std::min(photo.size(), to * 512)));
  out.resize((to - from) * 512, 0);
  return out;
}

TEST_F(PhotosInPieces, OnAGridOfOneSectorAPieceEndsAtAnySector) {
  // No boot sector, and the photos start on odd and even sectors alike:
  // the clusters are one sector long. The first photo's first piece is 13
  // sectors, 11 of other data follow it; the three photos after it are
  // whole.
  const size_t sectors = (photo_.size() + 511) / 512;
  const Bytes a = make_photo(synthetic_ppm(320, 240, 51), "-quality 90");
  const Layout layout{{sectors_of(photo_, 0, 13), junk(1, 18), sectors_of(junk(1, 19), 0, 3),
                       sectors_of(photo_, 13, sectors), sectors_of(junk(1, 20), 0, 1),
                       clusters_of(other_, 0, cluster_count(other_)),
                       sectors_of(junk(1, 21), 0, 5), sectors_of(a, 0, (a.size() + 511) / 512),
                       sectors_of(junk(1, 22), 0, 2),
                       clusters_of(restarts_, 0, cluster_count(restarts_))}};
  for (int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    testing::TestProgram t(layout.image());
    t.program.range = {0, static_cast<uint32_t>(t.disk.image().size() / 512 - 8)};
    ASSERT_EQ(scan_range(t.program), 0);
    extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found);
    extract_log(t.program, kFailedLogName, kFailedDirectory, t.program.scan.counters.failed);
    std::string starts;
    for (const auto& [first, end] : logged_images(t)) starts += std::to_string(first % 2);
    ASSERT_EQ(starts.size(), 4u);
    ASSERT_NE(starts.find('0'), std::string::npos);
    ASSERT_NE(starts.find('1'), std::string::npos);
    reassemble_photos(t.program, workers);
    EXPECT_EQ(t.files.contents("JPEGJOIN\\00000100.JPG"), text(photo_));
    char line[80];
    std::snprintf(line, sizeof line, "%8x,%4x,%8x,%8x,%8x,%8zx\r\n", kFirst, 2, kFirst, 13 * 512,
                  kFirst + 13 + 11, photo_.size() - 13 * 512);
    EXPECT_EQ(t.files.contents(kJoinLogName), line);
    EXPECT_EQ(t.program.joining.joined, 1u);
    EXPECT_EQ(t.program.joining.lost, 0u);
  }
}

TEST_F(PhotosInPieces, AWholePhotoIsLeftAlone) {
  const Outcome joined = run(Layout{{clusters_of(photo_, 0, cluster_count(photo_)), junk(3, 8)}}, true);
  EXPECT_EQ(joined.joined, "");
  EXPECT_EQ(joined.join_log, "");
  EXPECT_TRUE(joined.outcome.ran);
  EXPECT_EQ(joined.outcome.joined + joined.outcome.lost, 0u);
}


// Files in memory whose photo files of JPEGJOIN fail while they are
// written: after `bytes` bytes of the one named, a write throws what
// `fault` throws (a signal's end of the program, memory run out).
class FaultyFiles : public MemoryFileService {
 public:
  FaultyFiles(const MemoryFileService& from, std::string name, size_t bytes,
              std::function<void()> fault)
      : name_(std::move(name)), bytes_(bytes), fault_(std::move(fault)) {
    for (const std::string& file : from.names()) set_contents(file, from.contents(file));
  }
  Stream* create(const char* name) override {
    Stream* made = MemoryFileService::create(name);
    if (made == nullptr || name_ != name) return made;
    faulty_ = std::make_unique<FaultyStream>(*made, bytes_, fault_);
    return faulty_.get();
  }
  bool close(Stream* stream) override {
    if (faulty_ && stream == faulty_.get()) return MemoryFileService::close(&faulty_->inner);
    return MemoryFileService::close(stream);
  }

 private:
  struct FaultyStream : Stream {
    FaultyStream(Stream& stream, size_t bytes, std::function<void()> then)
        : inner(stream), left(bytes), fault(std::move(then)) {}
    size_t write(const void* bytes, size_t count) override {
      if (count > left) {
        inner.write(bytes, left);
        fault();
      }
      left -= count;
      return inner.write(bytes, count);
    }
    int get() override { return inner.get(); }
    void unget(int byte) override { inner.unget(byte); }
    size_t read(void* bytes, size_t count) override { return inner.read(bytes, count); }
    Stream& inner;
    size_t left;
    std::function<void()> fault;
  };
  std::string name_;
  size_t bytes_;
  std::function<void()> fault_;
  std::unique_ptr<FaultyStream> faulty_;
};

TEST_F(PhotosInPieces, APhotoThatCannotBeWrittenWholeLeavesNoFileAndMemoryRunOutIsAReport) {
  // Two photos in pieces; the second one's file fails half way through.
  const size_t n = cluster_count(photo_);
  const size_t nr = cluster_count(restarts_);
  const Layout layout{{clusters_of(photo_, 0, 3), junk(2, 23), clusters_of(photo_, 3, n),
                       clusters_of(restarts_, 0, 2), junk(3, 24), clusters_of(restarts_, 2, nr)}};
  char second[32];
  std::snprintf(second, sizeof second, "JPEGJOIN\\%08X.JPG",
                kFirst + static_cast<uint32_t>(n + 2) * 8);
  struct Case {
    const char* label;
    std::function<void()> fault;
    int status;            // the program's end, or -1 when the pass returns
    bool out_of_memory;
  };
  const Case cases[] = {
      {"MemoryRunsOut", [] { throw std::bad_alloc(); }, -1, true},
      {"ASignalEndsTheProgram", [] { leave_program(130); }, 130, false},
  };
  for (const Case& k : cases) {
    for (int workers : {0, 3}) {
      SCOPED_TRACE(std::string(k.label) + ", threads beside the pass: " +
                   std::to_string(workers));
      testing::TestProgram t(layout.image());
      t.program.range = {0, static_cast<uint32_t>(t.disk.image().size() / 512 - 8)};
      ASSERT_EQ(scan_range(t.program), 0);
      extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found);
      extract_log(t.program, kFailedLogName, kFailedDirectory, t.program.scan.counters.failed);
      FaultyFiles files(t.files, second, restarts_.size() / 2, k.fault);
      const ReassemblyInputs inputs{t.disk,          t.program.drive_number,
                                    files,           t.console,
                                    t.program.range, t.program.scan.counters,
                                    t.program.extraction, t.program.unread,
                                    t.program.joining};
      EXPECT_EQ(testing::ends_program([&] { reassemble_photos(inputs, workers); }), k.status);
      const JoinOutcome& o = t.program.joining;
      EXPECT_EQ(o.out_of_memory, k.out_of_memory);
      // The photo written before stays, with its record; of the second,
      // nothing is left.
      EXPECT_EQ(o.joined, 1u);
      EXPECT_EQ(files.contents("JPEGJOIN\\00000100.JPG"), text(photo_));
      EXPECT_EQ(files.contents(kJoinLogName),
                record(photo_, {{kFirst, 3}, {kFirst + 5 * 8, n - 3}}));
      EXPECT_FALSE(files.exists(second));
      EXPECT_EQ(files.removed(), std::vector<std::string>{second});
      EXPECT_EQ(files.open_streams(), 0);
    }
  }
}

TEST_F(PhotosInPieces, APhotoCutAtTheSearchLimitIsFollowedToItsEnd) {
  // The scan searches 16 KiB for an end: the photo lands in JPEGFAIL cut.
  // Whole in one piece past the limit, it is written whole to JPEGJOIN; in
  // pieces, it is put back together.
  const size_t n = cluster_count(photo_);
  struct Case {
    const char* label;
    Layout layout;
    std::vector<std::pair<uint32_t, size_t>> pieces;
    uint32_t completed, joined;
  };
  const Case cases[] = {
      {"InOnePiece", {{clusters_of(photo_, 0, n), junk(3, 25)}}, {{kFirst, n}}, 1, 0},
      {"InPieces",
       {{clusters_of(photo_, 0, 5), junk(2, 26), clusters_of(photo_, 5, n)}},
       {{kFirst, 5}, {kFirst + 7 * 8, n - 5}},
       0,
       1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    testing::TestProgram t(k.layout.image());
    t.program.search_limit = 32;
    t.program.range = {0, static_cast<uint32_t>(t.disk.image().size() / 512 - 8)};
    ASSERT_EQ(scan_range(t.program), 0);
    ASSERT_EQ(t.program.scan.counters.failed, 1u);
    extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found);
    extract_log(t.program, kFailedLogName, kFailedDirectory, t.program.scan.counters.failed);
    reassemble_photos(t.program, 2);
    EXPECT_EQ(t.files.contents("JPEGJOIN\\00000100.JPG"), text(photo_));
    EXPECT_EQ(t.files.contents(kJoinLogName), record(photo_, k.pieces));
    EXPECT_EQ(t.program.joining.completed, k.completed);
    EXPECT_EQ(t.program.joining.joined, k.joined);
    EXPECT_EQ(t.program.joining.lost, 0u);
  }
}

TEST_F(PhotosInPieces, SectorsKnownUnreadableAreNotReadAgain) {
  // A sector the scan could not read is zeros to the pass, with no read.
  const size_t n = cluster_count(photo_);
  const Layout layout{{clusters_of(photo_, 0, 3), junk(2, 27), clusters_of(photo_, 3, n)}};
  struct Case {
    const char* label;
    uint64_t sector;
    uint32_t joined, lost;
  };
  const Case cases[] = {
      {"BetweenThePieces", kFirst + 3 * 8 + 2, 1, 0},
      // The photo's data stop at its zeros.
      {"InTheSecondPiece", kFirst + 6 * 8 + 1, 0, 1},
  };
  for (const Case& k : cases) {
    for (int workers : {0, 2}) {
      SCOPED_TRACE(std::string(k.label) + ", threads beside the pass: " +
                   std::to_string(workers));
      testing::TestProgram t(layout.image());
      t.disk.fail_always(k.sector);
      t.program.range = {0, static_cast<uint32_t>(t.disk.image().size() / 512 - 8)};
      ASSERT_EQ(scan_range(t.program), 0);
      ASSERT_EQ(unread_sector_count(t.program.unread), 1u);
      extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found);
      extract_log(t.program, kFailedLogName, kFailedDirectory, t.program.scan.counters.failed);
      // The pass reads the disk where the image lies, not its file.
      ++t.program.extraction.not_written[0];
      --t.program.extraction.written[0];
      const size_t before = t.disk.attempts().size();
      reassemble_photos(t.program, workers);
      size_t attempts = 0;
      for (size_t i = before; i < t.disk.attempts().size(); ++i) {
        const MemoryDiskService::Attempt& a = t.disk.attempts()[i];
        attempts += a.sector <= k.sector && k.sector < a.sector + a.count;
      }
      EXPECT_EQ(attempts, 0u);
      EXPECT_EQ(t.program.joining.joined, k.joined);
      EXPECT_EQ(t.program.joining.lost, k.lost);
      EXPECT_EQ(t.files.contents("JPEGJOIN\\00000100.JPG"), k.joined ? text(photo_) : "");
    }
  }
}

TEST_F(PhotosInPieces, ABootSectorNoPhotoStartAgreesWithGivesWayToTheStartsGrid) {
  // A FAT16 boot sector at the range's start whose data area begins at
  // sector 35 (clusters of 8 sectors): no photo starts on its grid. The
  // photos' starts give the grid of 4 KiB clusters from kFirst.
  std::vector<uint8_t> boot(512, 0);
  boot[0] = 0xEB;
  store_le16(&boot[11], 512);
  boot[13] = 8;
  store_le16(&boot[14], 1);
  boot[16] = 2;
  store_le16(&boot[17], 512);
  store_le16(&boot[22], 1);
  boot[510] = 0x55;
  boot[511] = 0xAA;
  const size_t n = cluster_count(photo_);
  const Layout layout{{clusters_of(photo_, 0, 3), junk(5, 28), clusters_of(photo_, 3, n),
                       clusters_of(other_, 0, cluster_count(other_))}};
  std::vector<uint8_t> image = layout.image();
  std::copy(boot.begin(), boot.end(), image.begin());
  testing::TestProgram t(image);
  t.program.range = {0, static_cast<uint32_t>(t.disk.image().size() / 512 - 8)};
  ASSERT_EQ(scan_range(t.program), 0);
  extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found);
  extract_log(t.program, kFailedLogName, kFailedDirectory, t.program.scan.counters.failed);
  reassemble_photos(t.program, 0);
  EXPECT_EQ(t.files.contents("JPEGJOIN\\00000100.JPG"), text(photo_));
  EXPECT_EQ(t.files.contents(kJoinLogName), record(photo_, {{kFirst, 3}, {kFirst + 8 * 8, n - 3}}));
  EXPECT_EQ(t.program.joining.joined, 1u);
}

TEST_F(PhotosInPieces, APhotoTooWideForItsRowsIsNotFollowed) {
  // 4:2:0 photos: 30,000 pixels across are followed, 40,000 are not.
  struct Case {
    const char* label;
    int width;
    uint32_t too_wide;
  };
  const Case cases[] = {{"Followed", 30000, 0}, {"TooWide", 40000, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const Bytes wide = make_photo(synthetic_ppm(k.width, 16, 61), "-quality 75 -sample 2x2");
    const size_t n = cluster_count(wide);
    ASSERT_GE(n, 4u);
    const Outcome joined =
        run(Layout{{clusters_of(wide, 0, 2), junk(2, 29), clusters_of(wide, 2, n)}}, true, 1);
    EXPECT_EQ(joined.outcome.too_wide, k.too_wide);
    EXPECT_EQ(joined.outcome.widest, k.too_wide ? static_cast<uint32_t>(k.width) : 0u);
    // The one followed breaks and is put back together or not, but is tried.
    EXPECT_EQ(joined.outcome.clusters_tried > 0, k.too_wide == 0);
    EXPECT_EQ(joined.outcome.unsupported, 0u);
  }
}

}  // namespace
}  // namespace sarvelt
