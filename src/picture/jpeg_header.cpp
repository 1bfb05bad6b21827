// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/jpeg_header.h"

#include <cstring>

#include "platform/text/byte_order.h"

namespace sarvelt::picture {

// Walks the marker segments in order and gathers what they define into one header, stopping at the
// first fault or at the first scan. The read loop cuts out each segment and hands it to a
// dispatcher, which picks a handler by marker code; the handlers fill the shared frame. The scan
// handler comes last because it joins the pieces: it matches components, checks that their tables
// exist and works out the block and MCU counts. The frame, the tables and the colour hint must
// therefore come before the scan.
const uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// One segment's body: the bytes after its length field.
struct Segment {
  uint8_t marker;
  size_t start;  // offset of the segment's FF
  std::span<const uint8_t> body;
};

// Rounds up: 17 by 8 gives (17 + 7) / 8 = 3. `by` must not be 0. The largest value passed here is
// 65535 * 4, far from wrapping in 32 bits.
uint32_t divide_up(uint32_t value, uint32_t by) { return (value + by - 1) / by; }

// Good for one read: the handlers add to `header_`, so a second pass would meet the first one's
// frame and fail.
class HeaderReader {
 public:
  explicit HeaderReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  JpegHeader read() {
    // Too short to judge only while what is there could still begin a photo. A single byte other
    // than FF goes on to the next test, where the first comparison settles it before bytes_[1] is
    // read.
    if (bytes_.size() < 2 && (bytes_.empty() || bytes_[0] == 0xFF))
      return fail(HeaderFault::kTruncated, bytes_.size());
    if (bytes_[0] != 0xFF || bytes_[1] != 0xD8) return fail(HeaderFault::kNoStartOfImage, 0);
    size_t at = 2;
    for (;;) {
      // A marker: FF, any number of FF fill bytes, then its code.
      const size_t start = at;
      if (at >= bytes_.size()) return fail(HeaderFault::kTruncated, bytes_.size());
      if (bytes_[at] != 0xFF) return fail(HeaderFault::kMalformed, at);
      while (at < bytes_.size() && bytes_[at] == 0xFF) ++at;
      if (at >= bytes_.size()) return fail(HeaderFault::kTruncated, bytes_.size());
      const uint8_t marker = bytes_[at++];
      if (marker == 0x01) continue;  // TEM: no length
      // None of these codes may stand before a scan, and none has a length field, so they are
      // refused before one is read.
      if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7))
        return fail(HeaderFault::kMalformed, start);
      if (at + 2 > bytes_.size()) return fail(HeaderFault::kTruncated, bytes_.size());
      const uint16_t length = load_be16(bytes_.data() + at);
      // The length counts its own two bytes, so 2 means an empty body and 67 a body of 65 bytes.
      if (length < 2) return fail(HeaderFault::kMalformed, start);
      if (at + length > bytes_.size()) return fail(HeaderFault::kTruncated, bytes_.size());
      const Segment segment{marker, start, bytes_.subspan(at + 2, length - 2u)};
      // Moved on before the segment is handled, so after SOS `at` is already the first byte of the
      // entropy-coded data.
      at += length;
      const HeaderFault fault = take(segment);
      if (fault != HeaderFault::kNone) return fail(fault, start);
      if (marker == 0xDA) {
        header_.frame.scan_offset = at;
        return header_;
      }
    }
  }

 private:
  // The frame keeps whatever was filled in before the fault, so callers must look at `fault`
  // before using it.
  JpegHeader fail(HeaderFault fault, size_t offset) {
    header_.fault = fault;
    header_.fault_offset = offset;
    return header_;
  }

  HeaderFault take(const Segment& s) {
    const uint8_t m = s.marker;
    if (m == 0xC0 || m == 0xC1) return frame(s);
    if (m == 0xC4) return huffman(s.body);
    if (m == 0xDB) return quantisation(s.body);
    if (m == 0xDD) return restart_interval(s.body);
    if (m == 0xDA) return scan(s.body);
    // Gives no fault: an APP14 that is too short or not Adobe's is passed over like other
    // application segments.
    if (m == 0xEE) adobe(s.body);
    if (m == 0xC8 || (m >= 0xC9 && m <= 0xCF)) {
      // JPG (reserved) is skipped; C9..CF are the arithmetic frames and DAC.
      if (m == 0xC8) return HeaderFault::kNone;
      return HeaderFault::kArithmetic;
    }
    if (m == 0xC2) return HeaderFault::kProgressive;
    if (m == 0xC3) return HeaderFault::kLossless;
    if ((m >= 0xC5 && m <= 0xC7) || m == 0xDE || m == 0xDF) return HeaderFault::kHierarchical;
    // DNL before a scan, and the rest (APPn, COM, JPGn, reserved): skipped.
    return HeaderFault::kNone;
  }

  HeaderFault frame(const Segment& s) {
    JpegFrame& f = header_.frame;
    // A non-zero component count doubles as the sign that a frame was read; scan() relies on it
    // too.
    if (f.component_count != 0) return HeaderFault::kMalformed;  // a second frame
    const auto b = s.body;
    if (b.size() < 6) return HeaderFault::kMalformed;
    if (b[0] != 8) return HeaderFault::kPrecision;
    const uint8_t count = b[5];
    // The length is checked before the count is judged, so a well-formed frame of four components
    // is told as kComponentCount, not as malformed.
    if (count == 0 || b.size() != 6u + 3u * count) return HeaderFault::kMalformed;
    if (count != 1 && count != 3) return HeaderFault::kComponentCount;
    f.frame_marker = s.marker;
    f.height = load_be16(b.data() + 1);
    f.width = load_be16(b.data() + 3);
    if (f.width == 0) return HeaderFault::kMalformed;
    if (f.height == 0) return HeaderFault::kNoHeight;
    f.component_count = count;
    for (size_t i = 0; i < count; ++i) {
      FrameComponent& c = f.components[i];
      c.id = b[6 + 3 * i];
      c.h = static_cast<uint8_t>(b[7 + 3 * i] >> 4);
      c.v = static_cast<uint8_t>(b[7 + 3 * i] & 15);
      c.quant_table = b[8 + 3 * i];
      // These ranges keep the later index into `quant` within its four slots and the sampling
      // maxima at 1 or more.
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant_table > 3)
        return HeaderFault::kMalformed;
      for (size_t j = 0; j < i; ++j)
        if (f.components[j].id == c.id) return HeaderFault::kMalformed;
      if (c.h > f.h_max) f.h_max = c.h;
      if (c.v > f.v_max) f.v_max = c.v;
    }
    // A second loop, since h_max and v_max are final only after the last component. With width
    // 101, h 1 and h_max 2 the component is 51 samples wide.
    for (int i = 0; i < count; ++i) {
      FrameComponent& c = f.components[i];
      c.sample_width = divide_up(uint32_t{f.width} * c.h, f.h_max);
      c.sample_height = divide_up(uint32_t{f.height} * c.v, f.v_max);
    }
    return HeaderFault::kNone;
  }

  HeaderFault huffman(std::span<const uint8_t> b) {
    size_t at = 0;
    // One segment may define several tables back to back; a later one for the same class and slot
    // replaces the earlier.
    while (at < b.size()) {
      if (at + 17 > b.size()) return HeaderFault::kMalformed;
      const uint8_t cls = static_cast<uint8_t>(b[at] >> 4);
      const uint8_t slot = static_cast<uint8_t>(b[at] & 15);
      if (cls > 1 || slot > 3) return HeaderFault::kMalformed;
      HuffmanTable table;
      unsigned total = 0;
      // Canonical codes: each length's codes follow the last one's, so a
      // length may hold only as many as the codes left over allow.
      uint32_t next_code = 0;
      for (size_t i = 0; i < 16; ++i) {
        table.counts[i] = b[at + 1 + i];
        total += table.counts[i];
        next_code += table.counts[i];
        // After adding a length's codes, next_code may equal 2^length but not pass it. Counts 0,
        // 1, 5 give 1 of 4, then 2 + 5 = 7 of 8; three codes of length 1 fail at once, 3 being
        // more than 2.
        if (next_code > (1u << (i + 1))) return HeaderFault::kMalformed;
        next_code <<= 1;
      }
      // Sixteen counts can add up to 4080, so the total is held to the size of `symbols` before
      // the copy.
      if (total > 256 || at + 17 + total > b.size()) return HeaderFault::kMalformed;
      std::memcpy(table.symbols, b.data() + at + 17, total);
      table.symbol_count = static_cast<uint16_t>(total);
      table.defined = true;
      (cls == 0 ? header_.frame.dc : header_.frame.ac)[slot] = table;
      at += 17 + total;
    }
    return HeaderFault::kNone;
  }

  HeaderFault quantisation(std::span<const uint8_t> b) {
    size_t at = 0;
    while (at < b.size()) {
      const uint8_t precision = static_cast<uint8_t>(b[at] >> 4);
      const uint8_t slot = static_cast<uint8_t>(b[at] & 15);
      if (precision > 1 || slot > 3) return HeaderFault::kMalformed;
      const size_t size = precision == 0 ? 64 : 128;
      if (at + 1 + size > b.size()) return HeaderFault::kMalformed;
      QuantTable& table = header_.frame.quant[slot];
      for (int k = 0; k < 64; ++k) {
        const uint8_t* p = b.data() + at + 1 + (precision == 0 ? k : 2 * k);
        // Values arrive in zig-zag order and are stored by natural index: the third, k = 2, goes
        // to index 8, the start of the second row.
        table.values[kZigzagToNatural[k]] = precision == 0 ? *p : load_be16(p);
      }
      table.defined = true;
      at += 1 + size;
    }
    return HeaderFault::kNone;
  }

  HeaderFault restart_interval(std::span<const uint8_t> b) {
    if (b.size() != 2) return HeaderFault::kMalformed;
    header_.frame.restart_interval = load_be16(b.data());
    return HeaderFault::kNone;
  }

  // APP14 "Adobe": its transform byte tells RGB (0) from YCbCr (1).
  void adobe(std::span<const uint8_t> b) {
    // Twelve bytes are needed to reach the transform byte at index 11. When several such segments
    // appear, the last one counts.
    if (b.size() >= 12 && std::memcmp(b.data(), "Adobe", 5) == 0) adobe_transform_ = b[11];
  }

  HeaderFault scan(std::span<const uint8_t> b) {
    JpegFrame& f = header_.frame;
    if (f.component_count == 0) return HeaderFault::kMalformed;  // no frame before
    if (b.empty()) return HeaderFault::kMalformed;
    const uint8_t count = b[0];
    if (count < 1 || count > 4 || b.size() != 4u + 2u * count) return HeaderFault::kMalformed;
    if (count != f.component_count) return HeaderFault::kPartialScan;
    // The scan names the frame's components in the frame's order.
    for (size_t i = 0; i < count; ++i) {
      FrameComponent& c = f.components[i];
      if (b[1 + 2 * i] != c.id) return HeaderFault::kMalformed;
      c.dc_table = static_cast<uint8_t>(b[2 + 2 * i] >> 4);
      c.ac_table = static_cast<uint8_t>(b[2 + 2 * i] & 15);
      if (c.dc_table > 3 || c.ac_table > 3) return HeaderFault::kMalformed;
    }
    const uint8_t* tail = b.data() + 1 + 2 * count;
    // A sequential scan covers coefficients 0 to 63 in one go, with no successive approximation.
    if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0) return HeaderFault::kMalformed;
    for (int i = 0; i < count; ++i) {
      const FrameComponent& c = f.components[i];
      // Checked here and not in frame(), as tables may be defined between the frame and the scan.
      if (!f.quant[c.quant_table].defined || !f.dc[c.dc_table].defined ||
          !f.ac[c.ac_table].defined)
        return HeaderFault::kMissingTable;
    }
    // With one component an MCU is a single block whatever the sampling factors say, and no blocks
    // are added to fill a larger MCU: 17 samples across make 3 block columns.
    if (count == 1) {
      FrameComponent& c = f.components[0];
      c.block_columns = divide_up(c.sample_width, 8);
      c.block_rows = divide_up(c.sample_height, 8);
      f.mcu_columns = c.block_columns;
      f.mcu_rows = c.block_rows;
      f.blocks_per_mcu = 1;
      f.colour = ColourSpace::kGray;
      return HeaderFault::kNone;
    }
    // Here an MCU spans 8 * h_max by 8 * v_max pixels. Width 17 with h_max 2 makes 2 MCU columns,
    // so a component with h 2 gets 4 block columns and one with h 1 gets 2, padding included.
    f.mcu_columns = divide_up(f.width, 8u * f.h_max);
    f.mcu_rows = divide_up(f.height, 8u * f.v_max);
    unsigned blocks = 0;
    for (int i = 0; i < count; ++i) {
      FrameComponent& c = f.components[i];
      c.block_columns = f.mcu_columns * c.h;
      c.block_rows = f.mcu_rows * c.v;
      blocks += unsigned{c.h} * c.v;
    }
    if (blocks > kMaxBlocksPerMcu) return HeaderFault::kMalformed;
    f.blocks_per_mcu = static_cast<uint8_t>(blocks);
    const bool rgb_ids = f.components[0].id == 'R' && f.components[1].id == 'G' &&
                         f.components[2].id == 'B';
    // The Adobe byte, when present, outranks the component ids: any value but 0 means YCbCr even
    // for ids R, G, B. The ids count only when it is absent.
    f.colour = adobe_transform_ == 0 || (adobe_transform_ < 0 && rgb_ids) ? ColourSpace::kRgb
                                                                         : ColourSpace::kYCbCr;
    return HeaderFault::kNone;
  }

  std::span<const uint8_t> bytes_;
  JpegHeader header_;
  // -1 until an Adobe segment is seen, which keeps "absent" apart from transform 0.
  int adobe_transform_ = -1;
};

}  // namespace

// The result holds no view into `bytes`, so it may outlive them.
JpegHeader read_jpeg_header(std::span<const uint8_t> bytes) { return HeaderReader(bytes).read(); }

const char* header_fault_name(HeaderFault fault) {
  switch (fault) {
    case HeaderFault::kNone: return "none";
    case HeaderFault::kNoStartOfImage: return "no start of image";
    case HeaderFault::kTruncated: return "truncated";
    case HeaderFault::kMalformed: return "malformed";
    case HeaderFault::kProgressive: return "progressive";
    case HeaderFault::kLossless: return "lossless";
    case HeaderFault::kHierarchical: return "hierarchical";
    case HeaderFault::kArithmetic: return "arithmetic coding";
    case HeaderFault::kPrecision: return "not 8-bit samples";
    case HeaderFault::kComponentCount: return "not 1 or 3 components";
    case HeaderFault::kPartialScan: return "first scan without every component";
    case HeaderFault::kMissingTable: return "table missing";
    case HeaderFault::kNoHeight: return "height after the scan";
  }
  return "unknown";
}

}  // namespace sarvelt::picture
