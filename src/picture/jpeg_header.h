// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a JPEG photo's markers from its start (SOI) to its first scan
// (SOS): the frame (size, components and their sampling), the quantisation
// and Huffman tables, the restart interval, the colour space, and where the
// scan's entropy-coded data begin. Application and comment segments (EXIF
// with its thumbnail among them) are stepped over. Only sequential,
// Huffman-coded photos of 8-bit samples (SOF0, SOF1) with one or three
// components, all in the first scan, are taken; for any other photo the
// reason is told. Every read stays inside the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sarvelt::picture {

constexpr int kMaxComponents = 3;
// A scan's MCU holds at most ten blocks.
constexpr int kMaxBlocksPerMcu = 10;

// Quantisation values in natural (row by row) order, 1..65535 as a rule.
struct QuantTable {
  bool defined = false;
  uint16_t values[64] = {};
};

// A Huffman table as the photo defines it: counts[i] codes of length i + 1,
// their symbols in code order.
struct HuffmanTable {
  bool defined = false;
  uint8_t counts[16] = {};
  uint8_t symbols[256] = {};
  uint16_t symbol_count = 0;
};

enum class ColourSpace : uint8_t {
  kGray,   // one component
  kYCbCr,  // three components to be turned into RGB (JFIF, and the rule)
  kRgb,    // three components that are red, green and blue already
};

struct FrameComponent {
  uint8_t id = 0;
  uint8_t h = 1;  // sampling factors, 1..4
  uint8_t v = 1;
  uint8_t quant_table = 0;  // 0..3
  uint8_t dc_table = 0;     // 0..3, from the scan
  uint8_t ac_table = 0;     // 0..3, from the scan
  // The component's own samples: ceil(width * h / h_max) by
  // ceil(height * v / v_max).
  uint32_t sample_width = 0;
  uint32_t sample_height = 0;
  // The blocks the scan codes: whole MCUs in a scan of several components,
  // ceil(samples / 8) in a scan of one.
  uint32_t block_columns = 0;
  uint32_t block_rows = 0;
};

struct JpegFrame {
  uint8_t frame_marker = 0;  // 0xC0 baseline, 0xC1 extended sequential
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t component_count = 0;
  FrameComponent components[kMaxComponents];
  uint8_t h_max = 1;
  uint8_t v_max = 1;
  uint32_t mcu_columns = 0;
  uint32_t mcu_rows = 0;
  uint8_t blocks_per_mcu = 0;
  uint16_t restart_interval = 0;  // MCUs between RST markers, 0 for none
  ColourSpace colour = ColourSpace::kGray;
  QuantTable quant[4];
  HuffmanTable dc[4];
  HuffmanTable ac[4];
  // Where the entropy-coded data begin, from the photo's first byte.
  size_t scan_offset = 0;

  uint32_t mcu_count() const { return mcu_columns * mcu_rows; }
};

enum class HeaderFault : uint8_t {
  kNone,
  kNoStartOfImage,  // the bytes do not begin with FF D8
  kTruncated,       // the bytes end before the first scan's data
  kMalformed,       // a segment that breaks the format's rules
  kProgressive,     // SOF2: progressive Huffman coding
  kLossless,        // SOF3: lossless coding
  kHierarchical,    // SOF5..SOF7, DHP, EXP: differential frames
  kArithmetic,      // SOF9..SOF15, DAC: arithmetic coding
  kPrecision,       // samples of other than 8 bits
  kComponentCount,  // other than 1 or 3 components
  kPartialScan,     // the first scan does not hold every component
  kMissingTable,    // the scan uses a table no segment defined
  kNoHeight,        // height 0: the height comes after the scan (DNL)
};

struct JpegHeader {
  HeaderFault fault = HeaderFault::kNone;
  // Where the fault was found: the start of the segment at fault, or the
  // end of the bytes when they ran out.
  size_t fault_offset = 0;
  JpegFrame frame;
};

// Reads `bytes` from the photo's first byte on.
JpegHeader read_jpeg_header(std::span<const uint8_t> bytes);

// A word for the fault, for logs and test messages.
const char* header_fault_name(HeaderFault fault);

// The natural-order index of the zig-zag index k (0..63).
extern const uint8_t kZigzagToNatural[64];

}  // namespace sarvelt::picture
