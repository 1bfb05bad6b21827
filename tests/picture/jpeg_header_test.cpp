// SPDX-License-Identifier: GPL-3.0-or-later
// The header reader on crafted headers: what it takes from a good one, the
// reason it gives for each kind of photo it does not decode and for each
// broken segment, and on every truncation of a real header. And on photos
// cjpeg makes in the modes the decoder does not take.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "picture/crafted_photo.h"
#include "picture/jpeg_header.h"
#include "picture/photo_tools.h"

namespace sarvelt::picture::testing {
namespace {

// Checks the geometry the reader works out as well as the fields it copies. With sampling 2x2, 1x1
// and 1x1 an MCU covers 16 x 16 samples and holds 4 + 1 + 1 = 6 blocks. The expected scan offset
// is the size of the crafted header, so it has to be taken before the first scan byte is added.
TEST(JpegHeader, TakesTheFrameTablesAndWhereTheScanBegins) {
  CraftedFrame crafted;
  crafted.width = 37;
  crafted.height = 19;
  crafted.sampling = {0x22, 0x11, 0x11};
  crafted.restart_interval = 7;
  Bytes photo = crafted_header(crafted);
  const size_t scan = photo.size();
  photo.insert(photo.end(), {0x00, 0xFF, 0xD9});
  const JpegHeader header = read_jpeg_header(photo);
  ASSERT_EQ(header.fault, HeaderFault::kNone) << header_fault_name(header.fault);
  const JpegFrame& f = header.frame;
  EXPECT_EQ(f.scan_offset, scan);
  EXPECT_EQ(f.width, 37);
  EXPECT_EQ(f.height, 19);
  EXPECT_EQ(f.component_count, 3);
  EXPECT_EQ(f.colour, ColourSpace::kYCbCr);
  EXPECT_EQ(f.restart_interval, 7);
  EXPECT_EQ(f.h_max, 2);
  EXPECT_EQ(f.mcu_columns, 3u);  // 37 / 16 rounded up
  EXPECT_EQ(f.mcu_rows, 2u);
  EXPECT_EQ(f.blocks_per_mcu, 6);
  // A component's samples are its share of the frame, rounded up: at half the width and half the
  // height, 37 x 19 becomes 19 x 10.
  EXPECT_EQ(f.components[0].sample_width, 37u);
  EXPECT_EQ(f.components[1].sample_width, 19u);
  EXPECT_EQ(f.components[1].sample_height, 10u);
  // Block counts cover whole MCUs, not just the samples: 37 samples would fit in 5 blocks, but 3
  // MCUs of 2 blocks make 6.
  EXPECT_EQ(f.components[0].block_columns, 6u);
  EXPECT_EQ(f.components[2].block_rows, 2u);
  EXPECT_TRUE(f.dc[0].defined && f.ac[0].defined && f.quant[0].defined);
  // A table slot that no segment filled must stay undefined, or a scan that names it could not be
  // refused.
  EXPECT_FALSE(f.dc[1].defined);
  // The counts are indexed from 0, so index 4 holds the number of 5-bit codes.
  EXPECT_EQ(f.dc[0].counts[4], 16);
  EXPECT_EQ(f.ac[0].symbol_count, sizeof kAcSymbols);
}

TEST(JpegHeader, OneComponentCountsItsOwnBlocks) {
  // A gray photo's scan holds one component: its blocks cover its samples,
  // not whole MCUs of the sampling it declares.
  CraftedFrame crafted;
  crafted.width = 17;
  crafted.height = 9;
  crafted.sampling = {0x22};
  const JpegHeader header = read_jpeg_header(crafted_header(crafted));
  ASSERT_EQ(header.fault, HeaderFault::kNone);
  EXPECT_EQ(header.frame.colour, ColourSpace::kGray);
  // The MCU is a single 8 x 8 block here, so 17 x 9 samples take 3 x 2 of them. With the declared
  // 2x2 sampling applied it would be 2 x 1 MCUs of four blocks.
  EXPECT_EQ(header.frame.mcu_columns, 3u);
  EXPECT_EQ(header.frame.mcu_rows, 2u);
  EXPECT_EQ(header.frame.blocks_per_mcu, 1);
}

// The photo stops after its table and a comment segment, so the truncated fault is expected. The
// tables read before the fault must still be found in the frame.
TEST(JpegHeader, SixteenBitQuantisationAndNaturalOrder) {
  Bytes body = {0x11};  // 16-bit, table 1
  // Entry k is written high byte first as k, 0x10, so a value tells its place in the file's
  // zig-zag order: entry 2 is 0x0210.
  for (int k = 0; k < 64; ++k) body.insert(body.end(), {static_cast<uint8_t>(k), 0x10});
  Bytes photo = {0xFF, 0xD8};
  put_segment(photo, 0xDB, body);
  put_segment(photo, 0xFE, {'h', 'i'});  // COM
  const JpegHeader header = read_jpeg_header(photo);
  EXPECT_EQ(header.fault, HeaderFault::kTruncated);
  const QuantTable& table = header.frame.quant[1];
  ASSERT_TRUE(table.defined);
  // The values are kept row by row, eight to a row, so the third entry of the segment, for row 1
  // and column 0, is looked up at index 8.
  EXPECT_EQ(table.values[0], 0x0010);
  EXPECT_EQ(table.values[1], 0x0110);   // zig-zag 1 is (0, 1)
  EXPECT_EQ(table.values[8], 0x0210);   // zig-zag 2 is (1, 0)
  EXPECT_EQ(table.values[63], 0x3F10);
}

struct HeaderCase {
  const char* name;
  // Called inside the test, so the bytes of a case are built when that case runs and not when the
  // table is.
  std::function<Bytes()> make;
  HeaderFault fault;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

// Lets a row of the table name just the fields in which its frame differs from the default one.
CraftedFrame frame_with(std::function<void(CraftedFrame&)> change) {
  CraftedFrame frame;
  change(frame);
  return frame;
}

// The crafted header with the segment of `marker` given another body, or
// with a segment put before it (`before`).
Bytes header_with(uint8_t marker, std::function<void(Bytes&)> change,
                  const CraftedFrame& frame = {}) {
  // The segments are written in the order tables, frame, Huffman tables, scan. A marker that
  // matches none of the four leaves the header unchanged, so a case for another frame type has to
  // pass that type's marker.
  Bytes out = {0xFF, 0xD8};
  std::vector<std::pair<uint8_t, Bytes>> segments = {{0xDB, quant_body()},
                                                     {frame.frame_marker, frame_body(frame)},
                                                     {0xC4, huffman_body()},
                                                     {0xDA, scan_body(frame)}};
  for (auto& [code, body] : segments) {
    // The body is changed before it is wrapped as a segment, so a body cut short or made longer
    // still sits in a well-formed segment, and the reader has to find the fault in the contents.
    if (code == marker) change(body);
    put_segment(out, code, body);
  }
  return out;
}

// Puts a segment between the tables and the scan header, where the frame and the tables have
// already been read. That is what makes a second frame header a repeated one.
Bytes header_before_scan(uint8_t marker, const Bytes& body) {
  Bytes out = crafted_header({});
  Bytes scan;
  put_segment(scan, 0xDA, scan_body({}));
  // The scan segment is built only to learn its size, cut off the end and appended again below.
  // This holds as long as the crafted header ends with exactly this scan segment.
  out.resize(out.size() - scan.size());
  put_segment(out, marker, body);
  out.insert(out.end(), scan.begin(), scan.end());
  return out;
}

// The rows that edit bytes rely on the body layouts. A table body starts with a byte of precision
// or class (high half) and slot (low half), so 0x02 defines quantisation table 2 and leaves table
// 0 missing. Huffman bodies go on with 16 counts, then symbols: cut to 20 bytes, 3 symbols remain.
// Three 1-bit codes are overfull, as one bit makes only two. A gray scan body is count, component,
// tables, first and last coefficient, approximation, so b[4] is the 63 and b[5] the last byte.
const HeaderCase kHeaderCases[] = {
    {"good", [] { return crafted_header({}); }, HeaderFault::kNone},
    {"no_start_of_image", [] { return Bytes{0xFF, 0xD9, 0xFF, 0xD8}; },
     HeaderFault::kNoStartOfImage},
    {"empty", [] { return Bytes{}; }, HeaderFault::kTruncated},
    {"progressive",
     [] { return crafted_header(frame_with([](CraftedFrame& f) { f.frame_marker = 0xC2; })); },
     HeaderFault::kProgressive},
    {"lossless",
     [] { return crafted_header(frame_with([](CraftedFrame& f) { f.frame_marker = 0xC3; })); },
     HeaderFault::kLossless},
    {"hierarchical",
     [] { return crafted_header(frame_with([](CraftedFrame& f) { f.frame_marker = 0xC5; })); },
     HeaderFault::kHierarchical},
    {"arithmetic_sequential",
     [] { return crafted_header(frame_with([](CraftedFrame& f) { f.frame_marker = 0xC9; })); },
     HeaderFault::kArithmetic},
    {"arithmetic_progressive",
     [] { return crafted_header(frame_with([](CraftedFrame& f) { f.frame_marker = 0xCA; })); },
     HeaderFault::kArithmetic},
    {"arithmetic_conditioning", [] { return header_before_scan(0xCC, {0x00, 0x10}); },
     HeaderFault::kArithmetic},
    {"twelve_bit",
     [] {
       return crafted_header(frame_with([](CraftedFrame& f) {
         // The frame type is changed along with the precision because baseline allows 8 bits only,
         // while extended sequential also allows 12. The fault is then about the precision alone.
         f.frame_marker = 0xC1;
         f.precision = 12;
       }));
     },
     HeaderFault::kPrecision},
    {"two_components",
     [] { return crafted_header(frame_with([](CraftedFrame& f) { f.sampling = {0x11, 0x11}; })); },
     HeaderFault::kComponentCount},
    {"four_components",
     [] {
       return crafted_header(
           frame_with([](CraftedFrame& f) { f.sampling = {0x11, 0x11, 0x11, 0x11}; }));
     },
     HeaderFault::kComponentCount},
    {"sampling_5",
     [] { return crafted_header(frame_with([](CraftedFrame& f) { f.sampling = {0x51}; })); },
     HeaderFault::kMalformed},
    {"sampling_0",
     [] { return crafted_header(frame_with([](CraftedFrame& f) { f.sampling = {0x10}; })); },
     HeaderFault::kMalformed},
    {"eighteen_blocks_an_mcu",
     [] {
       // 4 x 4 + 1 + 1 = 18 blocks, over the 10 that the standard allows in an interleaved MCU,
       // though each sampling factor is in range.
       return crafted_header(frame_with([](CraftedFrame& f) { f.sampling = {0x44, 0x11, 0x11}; }));
     },
     HeaderFault::kMalformed},
    {"ten_blocks_an_mcu",
     [] {
       // 4 x 2 + 1 + 1 = 10 blocks, exactly the limit, so this header must still be taken.
       return crafted_header(frame_with([](CraftedFrame& f) { f.sampling = {0x42, 0x11, 0x11}; }));
     },
     HeaderFault::kNone},
    {"height_after_the_scan",
     [] { return crafted_header(frame_with([](CraftedFrame& f) { f.height = 0; })); },
     HeaderFault::kNoHeight},
    {"width_0", [] { return crafted_header(frame_with([](CraftedFrame& f) { f.width = 0; })); },
     HeaderFault::kMalformed},
    {"empty_huffman_segment", [] { return header_with(0xC4, [](Bytes& b) { b = {}; }); },
     HeaderFault::kMissingTable},
    {"huffman_table_missing",
     [] {
       // No Huffman segment at all; the row above has one that holds no table. Both must end in
       // the same fault, found once the scan names a table.
       Bytes out = {0xFF, 0xD8};
       put_segment(out, 0xDB, quant_body());
       put_segment(out, 0xC0, frame_body({}));
       put_segment(out, 0xDA, scan_body({}));
       return out;
     },
     HeaderFault::kMissingTable},
    {"quantisation_table_missing",
     [] { return header_with(0xDB, [](Bytes& b) { b[0] = 0x02; }); }, HeaderFault::kMissingTable},
    {"ac_table_1_not_defined",
     [] { return header_with(0xDA, [](Bytes& b) { b[2] = 0x01; }); }, HeaderFault::kMissingTable},
    {"partial_scan",
     [] {
       const CraftedFrame colour = frame_with([](CraftedFrame& f) { f.sampling = {0x11, 0x11, 0x11}; });
       // A well-formed scan header for one component out of three: the photo is valid, but its
       // other components would come in later scans.
       return header_with(0xDA, [](Bytes& b) { b = {1, 1, 0x00, 0, 63, 0}; }, colour);
     },
     HeaderFault::kPartialScan},
    {"scan_out_of_frame_order",
     [] {
       const CraftedFrame colour = frame_with([](CraftedFrame& f) { f.sampling = {0x11, 0x11, 0x11}; });
       // Bytes 1 and 3 are the names of the scan's first two components; the table bytes after
       // them stay where they are.
       return header_with(0xDA, [](Bytes& b) { std::swap(b[1], b[3]); }, colour);
     },
     HeaderFault::kMalformed},
    {"scan_not_0_to_63", [] { return header_with(0xDA, [](Bytes& b) { b[4] = 0; }); },
     HeaderFault::kMalformed},
    {"scan_successive_approximation", [] { return header_with(0xDA, [](Bytes& b) { b[5] = 1; }); },
     HeaderFault::kMalformed},
    {"scan_length_wrong", [] { return header_with(0xDA, [](Bytes& b) { b.push_back(0); }); },
     HeaderFault::kMalformed},
    {"huffman_lengths_overfull",
     [] { return header_with(0xC4, [](Bytes& b) { b[1] = 3; }); }, HeaderFault::kMalformed},
    {"huffman_class_2", [] { return header_with(0xC4, [](Bytes& b) { b[0] = 0x20; }); },
     HeaderFault::kMalformed},
    {"huffman_symbols_cut", [] { return header_with(0xC4, [](Bytes& b) { b.resize(20); }); },
     HeaderFault::kMalformed},
    {"quantisation_precision_2", [] { return header_with(0xDB, [](Bytes& b) { b[0] = 0x20; }); },
     HeaderFault::kMalformed},
    {"quantisation_cut", [] { return header_with(0xDB, [](Bytes& b) { b.resize(40); }); },
     HeaderFault::kMalformed},
    {"restart_interval_length", [] { return header_before_scan(0xDD, {0, 1, 2}); },
     HeaderFault::kMalformed},
    {"frame_length_wrong", [] { return header_with(0xC0, [](Bytes& b) { b.push_back(0); }); },
     HeaderFault::kMalformed},
    {"scan_before_frame",
     [] {
       Bytes out = {0xFF, 0xD8};
       put_segment(out, 0xDA, scan_body({}));
       return out;
     },
     HeaderFault::kMalformed},
    {"two_frames", [] { return header_before_scan(0xC0, frame_body({})); },
     HeaderFault::kMalformed},
    {"segment_length_1",
     [] {
       // A segment's length counts its own two bytes, so 2 is the least it can be and 1 can never
       // be right, however many bytes follow.
       Bytes out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01};
       return out;
     },
     HeaderFault::kMalformed},
    {"segment_past_the_end",
     [] {
       // The length is 0x4000 = 16384 with one byte of it present. This is a possible header that
       // goes on past the bytes given, so it is truncated and not malformed.
       Bytes out = {0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 0x01};
       return out;
     },
     HeaderFault::kTruncated},
    {"bytes_between_segments",
     [] {
       Bytes out = crafted_header({});
       // Offset 2 is just after the start of image, where the next byte has to be the FF of a
       // marker.
       out.insert(out.begin() + 2, 0x00);
       return out;
     },
     HeaderFault::kMalformed},
    {"restart_marker_in_header",
     [] {
       Bytes out = crafted_header({});
       // Restart markers belong between the intervals of a scan and carry no length, so one must
       // not be stepped over like a segment.
       out.insert(out.begin() + 2, {0xFF, 0xD0});
       return out;
     },
     HeaderFault::kMalformed},
    {"end_of_image_before_scan", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xD9}; },
     HeaderFault::kMalformed},
    {"fill_bytes_and_segments_stepped_over",
     [] {
       // The marker that follows gives only its code, because its own FF is skipped below. The
       // last of these three FF bytes serves as its first byte, and the other two are fill.
       Bytes out = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF};
       Bytes app;
       // A body of nothing but FF, which a reader that searched for markers, rather than stepping
       // by the length, would take for fill bytes.
       put_segment(app, 0xE1, Bytes(300, 0xFF));
       out.insert(out.end(), app.begin() + 1, app.end());
       put_segment(out, 0xFE, {'c', 'o', 'm'});
       // An empty body, so the length is 2, the smallest allowed.
       put_segment(out, 0xEF, {});
       const Bytes rest = crafted_header({});
       // Leaves out the start of image of the second header, since the photo already has one.
       out.insert(out.end(), rest.begin() + 2, rest.end());
       return out;
     },
     HeaderFault::kNone},
};

class HeaderFaults : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderFaults, TellTheReason) {
  const Bytes bytes = GetParam().make();
  const JpegHeader header = read_jpeg_header(bytes);
  EXPECT_EQ(header.fault, GetParam().fault)
      << header_fault_name(header.fault) << ", expected " << header_fault_name(GetParam().fault);
  // Holds for a good header too: the offset may be the end of the bytes, as for a cut, but never
  // past it.
  EXPECT_LE(header.fault_offset, bytes.size());
}

// The name of a case becomes part of the test's name, so it may hold only letters, digits and
// underscores, and no two cases may share one.
INSTANTIATE_TEST_SUITE_P(Crafted, HeaderFaults, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(JpegHeader, ColourSpaceFromAdobeAndComponentNames) {
  const CraftedFrame colour = frame_with([](CraftedFrame& f) { f.sampling = {0x11, 0x11, 0x11}; });
  // Twelve bytes: the name, a version, two pairs of flags and the transform. The last one, 0 here,
  // says the components are not transformed, hence RGB.
  Bytes adobe_rgb = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
  Bytes photo = crafted_header(colour);
  Bytes with_adobe(photo.begin(), photo.begin() + 2);
  // The Adobe segment goes directly after the start of image, which fixes the offset edited below:
  // 2 bytes of start, 4 of marker and length, then byte 11 of the body.
  put_segment(with_adobe, 0xEE, adobe_rgb);
  with_adobe.insert(with_adobe.end(), photo.begin() + 2, photo.end());
  EXPECT_EQ(read_jpeg_header(with_adobe).frame.colour, ColourSpace::kRgb);
  with_adobe[2 + 4 + 11] = 1;  // transform 1: YCbCr
  EXPECT_EQ(read_jpeg_header(with_adobe).frame.colour, ColourSpace::kYCbCr);

  // Components named R, G and B, with no Adobe segment.
  CraftedFrame named = colour;
  named.ids = {'R', 'G', 'B'};
  const JpegHeader rgb = read_jpeg_header(crafted_header(named));
  ASSERT_EQ(rgb.fault, HeaderFault::kNone) << header_fault_name(rgb.fault);
  EXPECT_EQ(rgb.frame.colour, ColourSpace::kRgb);
  // Names that are not R, G and B, with no Adobe segment to say otherwise, fall back to YCbCr.
  named.ids = {'Y', 'C', 'c'};
  EXPECT_EQ(read_jpeg_header(crafted_header(named)).frame.colour, ColourSpace::kYCbCr);
  named.ids = {7, 8, 7};  // two of one name
  EXPECT_EQ(read_jpeg_header(crafted_header(named)).fault, HeaderFault::kMalformed);
}

// Every cut of a real header before its scan says truncated, and the
// reader never reads past the cut (the address sanitizer build sees).
TEST(JpegHeader, EveryCutOfARealHeaderIsTruncated) {
  // Comes first because it leaves the test at once where the tools cannot be run, before a folder
  // is made.
  SKIP_WITHOUT_PHOTO_TOOLS();
  Scratch scratch;
  write_bytes(scratch.file("thumb.jpg"), make_photo(synthetic_ppm(24, 16, 1), ""));
  write_bytes(scratch.file("photo.jpg"), make_photo(synthetic_ppm(40, 30, 2), "-restart 1"));
  // The thumbnail is a JPEG of its own with its own start, tables and scan, now inside a segment
  // of the photo's header. A cut within it must read as a cut of the outer header, and its scan
  // must not be taken for the photo's.
  ASSERT_EQ(run_shell("exiftool -q -q -overwrite_original \"-ThumbnailImage<=" +
                      scratch.file("thumb.jpg") + "\" " + scratch.file("photo.jpg")),
            0);
  const Bytes photo = read_bytes(scratch.file("photo.jpg"));
  const JpegHeader whole = read_jpeg_header(photo);
  ASSERT_EQ(whole.fault, HeaderFault::kNone);
  // Starts at 0, the empty input, and stops short of the scan offset, where the header is whole
  // and no fault is due.
  for (size_t cut = 0; cut < whole.frame.scan_offset; ++cut) {
    const Bytes part(photo.begin(), photo.begin() + static_cast<long>(cut));
    const JpegHeader header = read_jpeg_header(part);
    ASSERT_EQ(header.fault, HeaderFault::kTruncated) << "cut at " << cut;
    // The fault lies where the bytes end, not where the unfinished segment began.
    ASSERT_EQ(header.fault_offset, cut);
  }
}

// The modes cjpeg has that the decoder does not take.
TEST(JpegHeader, NamesCjpegsOtherModes) {
  SKIP_WITHOUT_PHOTO_TOOLS();
  Scratch scratch;
  // One component a scan, in sequence: a baseline photo of three scans.
  write_bytes(scratch.file("scans"), {'0', ';', '1', ';', '2', ';', '\n'});
  const struct {
    std::string options;
    HeaderFault fault;
  } modes[] = {
      {"-progressive", HeaderFault::kProgressive},
      {"-arithmetic", HeaderFault::kArithmetic},
      {"-scans \"" + scratch.file("scans") + "\"", HeaderFault::kPartialScan},
  };
  for (const auto& mode : modes) {
    const Bytes photo = make_photo(synthetic_ppm(33, 20, 4), mode.options);
    // An empty photo means cjpeg failed. Without this check it would show up as a wrong fault,
    // since no bytes read as truncated.
    ASSERT_FALSE(photo.empty()) << mode.options;
    EXPECT_EQ(read_jpeg_header(photo).fault, mode.fault) << mode.options;
  }
}

}  // namespace
}  // namespace sarvelt::picture::testing
