// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder's pixels against djpeg's, sample for sample: photos that
// cjpeg makes of a synthetic picture at each sampling, odd and tiny sizes,
// restart intervals, optimised tables, the extremes of quality, an EXIF
// block with a thumbnail. Each photo is compared three ways: the colour
// rows with the triangle filter against djpeg's default, the colour rows
// with samples repeated against djpeg -nosmooth, and the first component
// against djpeg -grayscale.
#include <gtest/gtest.h>

#include <ostream>

#include "picture/jpeg_header.h"
#include "picture/photo_tools.h"

namespace sarvelt::picture::testing {
namespace {

struct PhotoCase {
  const char* name;
  int width;
  int height;
  const char* options;  // cjpeg's
  uint8_t frame_marker;
  bool sixteen_bit_tables;
};

void PrintTo(const PhotoCase& c, std::ostream* out) { *out << c.name; }

const PhotoCase kPhotos[] = {
    {"gray", 203, 157, "-grayscale", 0xC0, false},
    {"gray_restart_every_row", 61, 45, "-grayscale -restart 1", 0xC0, false},
    {"444", 203, 157, "-sample 1x1", 0xC0, false},
    {"422", 203, 157, "-sample 2x1", 0xC0, false},
    {"420", 203, 157, "-sample 2x2", 0xC0, false},
    {"440", 203, 157, "-sample 1x2", 0xC0, false},
    {"411", 203, 157, "-sample 4x1", 0xC0, false},
    {"410_tall_luma", 99, 77, "-sample 4x2", 0xC0, false},
    {"ratio_3", 97, 41, "-sample 3x1", 0xC0, false},
    {"chroma_each_its_own", 83, 61, "-sample 2x2,2x1,1x2", 0xC0, false},
    {"420_tiny_1x1", 1, 1, "-sample 2x2", 0xC0, false},
    {"420_2x2", 2, 2, "-sample 2x2", 0xC0, false},
    {"420_5x3", 5, 3, "-sample 2x2", 0xC0, false},
    {"420_17x9", 17, 9, "-sample 2x2", 0xC0, false},
    {"422_3x1", 3, 1, "-sample 2x1", 0xC0, false},
    {"440_1x7", 1, 7, "-sample 1x2", 0xC0, false},
    {"420_restart_every_row", 203, 157, "-sample 2x2 -restart 1", 0xC0, false},
    {"422_restart_every_3_mcus", 203, 157, "-sample 2x1 -restart 3B", 0xC0, false},
    {"444_restart_every_mcu", 45, 37, "-sample 1x1 -restart 1B", 0xC0, false},
    {"420_optimised", 203, 157, "-sample 2x2 -optimize", 0xC0, false},
    {"444_optimised_restart", 203, 157, "-sample 1x1 -optimize -restart 2B", 0xC0, false},
    {"420_quality_100", 203, 157, "-sample 2x2 -quality 100", 0xC0, false},
    {"444_quality_100", 64, 48, "-sample 1x1 -quality 100", 0xC0, false},
    {"420_quality_3_sixteen_bit_tables", 203, 157, "-sample 2x2 -quality 3", 0xC1, true},
    {"gray_quality_1", 77, 55, "-grayscale -quality 1", 0xC1, true},
    {"420_large_odd", 1001, 667, "-sample 2x2 -quality 92", 0xC0, false},
};

class DecodedPixels : public ::testing::TestWithParam<PhotoCase> {};

void compare_three_ways(const Bytes& photo) {
  std::string why;
  const Pnm expected = djpeg_pixels(photo, "-dct int");
  ASSERT_GT(expected.width, 0) << "djpeg failed";
  const Pnm got = decoder_pixels(photo, Upsampling::kTriangle, false, why);
  ASSERT_GT(got.width, 0) << why;
  EXPECT_EQ(first_difference(expected, got), "") << "against djpeg -dct int";

  const Pnm replicated = decoder_pixels(photo, Upsampling::kReplicate, false, why);
  EXPECT_EQ(first_difference(djpeg_pixels(photo, "-dct int -nosmooth"), replicated), "")
      << "against djpeg -dct int -nosmooth";

  const Pnm luma = decoder_pixels(photo, Upsampling::kTriangle, true, why);
  EXPECT_EQ(first_difference(djpeg_pixels(photo, "-dct int -grayscale"), luma), "")
      << "against djpeg -dct int -grayscale";
}

TEST_P(DecodedPixels, EqualDjpegs) {
  SKIP_WITHOUT_PHOTO_TOOLS();
  const PhotoCase& c = GetParam();
  const Bytes photo = make_photo(synthetic_ppm(c.width, c.height, 7), c.options);
  ASSERT_FALSE(photo.empty()) << "cjpeg " << c.options;
  const JpegHeader header = read_jpeg_header(photo);
  ASSERT_EQ(header.fault, HeaderFault::kNone) << header_fault_name(header.fault);
  EXPECT_EQ(header.frame.frame_marker, c.frame_marker);
  // The quantisation tables hold values past 255 exactly when the photo
  // was made with 16-bit tables.
  bool past_255 = false;
  for (const QuantTable& table : header.frame.quant)
    for (uint16_t value : table.values) past_255 = past_255 || value > 255;
  EXPECT_EQ(past_255, c.sixteen_bit_tables);
  compare_three_ways(photo);
}

INSTANTIATE_TEST_SUITE_P(Photos, DecodedPixels, ::testing::ValuesIn(kPhotos),
                         [](const auto& instance) { return std::string(instance.param.name); });

// An EXIF block with a thumbnail (a JPEG photo of its own, FF D8 to FF D9)
// before the frame: stepped over.
TEST(DecodedPixelsWithExif, ThumbnailIsSteppedOver) {
  SKIP_WITHOUT_PHOTO_TOOLS();
  Scratch scratch;
  write_bytes(scratch.file("thumb.jpg"), make_photo(synthetic_ppm(40, 30, 3), "-sample 2x2"));
  write_bytes(scratch.file("photo.jpg"),
              make_photo(synthetic_ppm(203, 157, 9), "-sample 2x1 -restart 5B"));
  ASSERT_EQ(run_shell("exiftool -q -q -overwrite_original \"-ThumbnailImage<=" +
                      scratch.file("thumb.jpg") + "\" " + scratch.file("photo.jpg")),
            0);
  const Bytes photo = read_bytes(scratch.file("photo.jpg"));
  const JpegHeader header = read_jpeg_header(photo);
  ASSERT_EQ(header.fault, HeaderFault::kNone) << header_fault_name(header.fault);
  // The thumbnail's own markers lie before the scan.
  bool thumbnail_before_scan = false;
  for (size_t i = 4; i + 1 < header.frame.scan_offset; ++i)
    thumbnail_before_scan = thumbnail_before_scan || (photo[i] == 0xFF && photo[i + 1] == 0xD8);
  EXPECT_TRUE(thumbnail_before_scan);
  EXPECT_EQ(header.frame.width, 203);
  EXPECT_EQ(header.frame.restart_interval, 5);
  compare_three_ways(photo);
}

}  // namespace
}  // namespace sarvelt::picture::testing
