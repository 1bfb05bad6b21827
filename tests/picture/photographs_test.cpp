// SPDX-License-Identifier: GPL-3.0-or-later
// Real photographs (a Debian wallpaper package's, which scripts/test fetches
// into build/photos): decoded whole, their pixels equal djpeg's; decoded
// out of 4 KiB clusters scattered over a disk, the same planes; a
// progressive one is named as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "picture/photo_tools.h"
#include "picture/picture_planes.h"
#include "picture/scan_decoder.h"

namespace sarvelt::picture::testing {
namespace {

// Checks the JPEG scan decoder on photographs from the build tree, skipping where one is not
// there. One path decodes a whole file and compares its pixels with djpeg's. Another decodes the
// same file twice, first from one buffer and then through a cluster map over a noisy disk image,
// and compares the planes; the second run takes its frame and scan offset from the first. The last
// path stops at the header and expects the progressive fault.
std::string photograph(const std::string& name) {
  return std::string(SARVELT_SOURCE_DIR) + "/build/photos/" + name;
}

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body
// and before the file is read. The do/while (0) makes the whole macro one statement.
#define SKIP_WITHOUT_PHOTOGRAPH(path)                                                    \
  do {                                                                                   \
    SKIP_WITHOUT_PHOTO_TOOLS();                                                          \
    if (!std::filesystem::exists(path))                                                  \
      GTEST_SKIP() << "no " << (path) << " (scripts/test fetches the photographs)";      \
  } while (0)

class Photographs : public ::testing::TestWithParam<const char*> {};

TEST_P(Photographs, PixelsEqualDjpegs) {
  const std::string path = photograph(GetParam());
  SKIP_WITHOUT_PHOTOGRAPH(path);
  const Bytes photo = read_bytes(path);
  std::string why;
  // Triangle upsampling matches djpeg's default smoothing of subsampled chroma, and -dct int
  // selects its accurate integer transform; with another choice on either side the pixels could
  // differ without a decoding fault.
  const Pnm got = decoder_pixels(photo, Upsampling::kTriangle, false, why);
  ASSERT_GT(got.width, 0) << why;
  EXPECT_EQ(first_difference(djpeg_pixels(photo, "-dct int"), got), "");
}

INSTANTIATE_TEST_SUITE_P(Debian, Photographs,
                         ::testing::Values("photograph-422.jpg", "photograph-444.jpg",
                                           "photograph-444-exif.jpg"),
                         [](const auto& instance) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // photograph-422.jpg becomes photograph_422_jpg.
                           std::string name = instance.param;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

// The photo's scan laid over a disk in 4 KiB clusters out of order: the
// logical bytes come back through the cluster map.
class ClusterBytes : public ScanBytes {
 public:
  static constexpr uint64_t kCluster = 4096;
  ClusterBytes(const Bytes& disk, std::vector<uint64_t> clusters)
      : disk_(disk), clusters_(std::move(clusters)) {}
  // Each span stops at its cluster's end, since the next logical byte lies elsewhere on the disk.
  // Position 5000 is offset 904 of cluster 1 and yields 3192 bytes. A position past the last
  // cluster yields an empty span.
  std::span<const uint8_t> bytes_from(uint64_t position) override {
    const uint64_t index = position / kCluster;
    if (index >= clusters_.size()) return {};
    const uint64_t offset = position % kCluster;
    return {disk_.data() + clusters_[index] * kCluster + offset,
            static_cast<size_t>(kCluster - offset)};
  }

 private:
  // Held by reference, so the disk must outlive this object.
  const Bytes& disk_;
  std::vector<uint64_t> clusters_;
};

TEST(PhotographsOnADisk, ScatteredClustersGiveTheSamePlanes) {
  const std::string path = photograph("photograph-444-exif.jpg");
  SKIP_WITHOUT_PHOTOGRAPH(path);
  const Bytes photo = read_bytes(path);
  const DecodedPlanes whole = decode_planes(photo);
  ASSERT_EQ(whole.scan.error, ScanError::kScanComplete);
  ASSERT_TRUE(whole.end.ok());

  // Cluster i of the photo goes to disk cluster (i * 7 + 3) mod n (n prime
  // to 7), the rest of the disk noise.
  const uint64_t count = (photo.size() + ClusterBytes::kCluster - 1) / ClusterBytes::kCluster;
  // At least five slots stay pure noise. As 7 does not divide the slot count, no two clusters
  // share a slot: a count of 9 gives 14, raised to 15, and clusters 0, 1, 2 go to slots 3, 10, 2.
  uint64_t slots = count + 5;
  while (slots % 7 == 0) ++slots;
  Bytes disk(slots * ClusterBytes::kCluster);
  uint32_t noise = 1;
  // The fixed seed makes the noise the same in each run; the top byte is taken because the low
  // bits of such a generator repeat quickly.
  for (uint8_t& byte : disk) byte = static_cast<uint8_t>((noise = noise * 1664525u + 1013904223u) >> 24);
  std::vector<uint64_t> clusters(count);
  for (uint64_t i = 0; i < count; ++i) {
    clusters[i] = (i * 7 + 3) % slots;
    const uint64_t from = i * ClusterBytes::kCluster;
    // The last cluster may be only partly filled; noise follows the photo's end there, and
    // bytes_from hands it out too.
    const uint64_t size = std::min<uint64_t>(ClusterBytes::kCluster, photo.size() - from);
    std::copy_n(photo.begin() + static_cast<long>(from), size,
                disk.begin() + static_cast<long>(clusters[i] * ClusterBytes::kCluster));
  }
  ClusterBytes bytes(disk, clusters);
  const ScanDecoder decoder(whole.header.frame);
  std::vector<ComponentPlane> planes = make_planes(whole.header.frame);
  struct Writer : McuSink {
    explicit Writer(std::vector<ComponentPlane>& p) : planes(p) {}
    bool take(const McuBlocks& mcu) override {
      for (int i = 0; i < mcu.count; ++i) put_block(planes, mcu.blocks[i]);
      return true;
    }
    std::vector<ComponentPlane>& planes;
  } writer(planes);
  // The scan offset is a logical position in the photo, so it holds here unchanged; ClusterBytes
  // turns it into a place on the disk.
  ScanState state = decoder.start(whole.header.frame.scan_offset);
  ASSERT_EQ(decoder.decode_mcus(bytes, state, writer).error, ScanError::kScanComplete);
  EXPECT_TRUE(decoder.check_end(bytes, state).ok());
  for (size_t c = 0; c < planes.size(); ++c)
    EXPECT_TRUE(planes[c].samples == whole.planes[c].samples) << "component " << c;
}

TEST(PhotographsOnADisk, AProgressiveOneIsNamed) {
  const std::string path = photograph("photograph-progressive-head.jpg");
  SKIP_WITHOUT_PHOTOGRAPH(path);
  EXPECT_EQ(read_jpeg_header(read_bytes(path)).fault, HeaderFault::kProgressive);
}

}  // namespace
}  // namespace sarvelt::picture::testing
