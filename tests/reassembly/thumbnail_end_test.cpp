// SPDX-License-Identifier: GPL-3.0-or-later
// A photo in two pieces whose search, before it comes to its true last
// piece, meets a whole photo that the pass does not follow (progressive, or
// coded a component at a time), an EXIF thumbnail in its header: the
// thumbnail's end marker, at a cluster's start, would end the photo there,
// and the photo written would be another's bytes. The thumbnail's cluster
// is held by that photo's header, and an end marker that more of a header
// follows is no photo's end: the photo takes its own last piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/names.h"
#include "reassembly/flat_photos.h"
#include "reassembly/photo_reassembly.h"
#include "recovery/extraction.h"
#include "scan/scan_loop.h"
#include "support/test_program.h"

namespace sarvelt {
namespace {

using picture::testing::Bytes;
using picture::testing::CraftedFrame;
using picture::testing::put_segment;

constexpr size_t kCluster = 4096;  // 8 sectors: the grid the starts give
constexpr uint32_t kFirst = 0x100;  // the photo's start, in sectors

// The flat photo with a comment after its start, as long as makes its end
// marker the only bytes of its last cluster.
Bytes photo_ending_alone() {
  const Bytes flat =
      testing::flat_photo(64, 256, [](uint32_t r, uint32_t c) { return testing::steps(r, c, 8); })
          .bytes;
  size_t length = (kCluster - flat.size() % kCluster) % kCluster;
  if (length < 2) length += kCluster;
  Bytes photo(flat.begin(), flat.begin() + 2);
  put_segment(photo, 0xFE, Bytes(length - 2, 'c'));
  photo.insert(photo.end(), flat.begin() + 2, flat.end());
  return photo;
}

enum class Coding { kProgressive, kComponentAtATime };

// A photo of a kind the pass does not follow, of `clusters` clusters: an
// EXIF segment whose thumbnail ends (FF D9) at the start of its second
// cluster, `after_thumbnail` bytes of the segment after it, its tables,
// frame and first scan, and data that hold no marker, then its end.
Bytes unfollowed_photo(Coding coding, size_t after_thumbnail, size_t clusters) {
  CraftedFrame thumbnail_frame;
  Bytes thumbnail = picture::testing::crafted_header(thumbnail_frame);
  thumbnail.insert(thumbnail.end(), {0x00, 0x00, 0xFF, 0xD9});
  Bytes photo = {0xFF, 0xD8};
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  // SOI, the segment's marker and length, then its body up to the end marker.
  exif.resize(kCluster - 2 - 4 - (thumbnail.size() - 2), 'e');
  exif.insert(exif.end(), thumbnail.begin(), thumbnail.end());
  exif.resize(exif.size() + after_thumbnail, 'e');
  put_segment(photo, 0xE1, exif);
  CraftedFrame frame;
  frame.width = 512;
  frame.height = 512;
  frame.sampling = {0x22, 0x11, 0x11};
  frame.frame_marker = coding == Coding::kProgressive ? 0xC2 : 0xC0;
  put_segment(photo, 0xDB, picture::testing::quant_body());
  put_segment(photo, frame.frame_marker, picture::testing::frame_body(frame));
  put_segment(photo, 0xC4, picture::testing::huffman_body());
  if (coding == Coding::kProgressive) {
    put_segment(photo, 0xDA, picture::testing::scan_body(frame));
  } else {
    put_segment(photo, 0xDA, {1, 1, 0x00, 0, 63, 0});
  }
  Bytes data = testing::noise(clusters * kCluster - photo.size() - 2, 7);
  for (uint8_t& b : data) b = b == 0xFF ? 0xFE : b;
  photo.insert(photo.end(), data.begin(), data.end());
  photo.insert(photo.end(), {0xFF, 0xD9});
  return photo;
}

struct Joined {
  std::string join_log;
  std::string joined;
  JoinOutcome outcome;
};

Joined run(const std::vector<Bytes>& parts, int workers) {
  std::vector<uint8_t> image(size_t{kFirst} * 512, 0);
  for (const Bytes& part : parts) image.insert(image.end(), part.begin(), part.end());
  image.resize(image.size() + 16 * kCluster, 0);
  testing::TestProgram t(image);
  t.program.range = {0, static_cast<uint32_t>(t.disk.image().size() / 512 - 8)};
  EXPECT_EQ(scan_range(t.program), 0);
  extract_log(t.program, kFoundLogName, kFoundDirectory, t.program.scan.counters.found);
  extract_log(t.program, kFailedLogName, kFailedDirectory, t.program.scan.counters.failed);
  reassemble_photos(t.program, workers);
  Joined r;
  r.outcome = t.program.joining;
  r.join_log = t.files.contents(kJoinLogName);
  r.joined = t.files.contents("JPEGJOIN\\00000100.JPG");
  return r;
}

TEST(ThumbnailEnds, AnEmbeddedThumbnailsEndIsNoPhotosEnd) {
  const Bytes photo = photo_ending_alone();
  const size_t n = (photo.size() + kCluster - 1) / kCluster;
  ASSERT_EQ(photo.size() % kCluster, 2u);
  constexpr size_t kOther = 5;  // the other photo's clusters
  struct Case {
    const char* label;
    Bytes other;
    bool logged;  // else its first cluster is gone: no photo starts there
  };
  const Case cases[] = {
      // Its end marker followed by the photo's tables.
      {"AProgressivePhoto", unfollowed_photo(Coding::kProgressive, 0, kOther), true},
      // Followed by more of the EXIF segment: its header holds the cluster.
      {"AProgressivePhotosExifGoingOn", unfollowed_photo(Coding::kProgressive, 40, kOther),
       true},
      {"APhotoCodedAComponentAtATime",
       unfollowed_photo(Coding::kComponentAtATime, 40, kOther), true},
      // No start to hold it: the tables after the end marker tell.
      {"AProgressivePhotoWhoseStartIsGone", unfollowed_photo(Coding::kProgressive, 0, kOther),
       false},
  };
  for (const Case& k : cases) {
    for (int workers : {0, 2}) {
      SCOPED_TRACE(std::string(k.label) + ", threads beside the pass: " +
                   std::to_string(workers));
      Bytes other = k.other;
      if (!k.logged) std::fill(other.begin(), other.begin() + kCluster, 0x5A);
      const Joined r =
          run({testing::clusters_of(photo, 0, n - 1, kCluster), other, testing::noise(kCluster, 3),
               testing::clusters_of(photo, n - 1, n, kCluster)},
              workers);
      char line[80];
      std::snprintf(line, sizeof line, "%8x,%4x,%8x,%8zx,%8zx,%8x\r\n", kFirst, 2, kFirst,
                    (n - 1) * kCluster, kFirst + (n + kOther) * (kCluster / 512), 2);
      EXPECT_EQ(r.join_log, line);
      EXPECT_EQ(r.joined, std::string(photo.begin(), photo.end()));
      EXPECT_EQ(r.outcome.joined, 1u);
      EXPECT_EQ(r.outcome.unsupported, k.logged ? 1u : 0u);
    }
  }
}

}  // namespace
}  // namespace sarvelt
