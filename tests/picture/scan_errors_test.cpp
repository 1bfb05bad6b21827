// SPDX-License-Identifier: GPL-3.0-or-later
// The scan decoder on entropy-coded data written bit by bit: each kind of
// fault it tells, at the MCU and the byte where it lies, what it lets pass
// (stuffed FF, fill bytes before a marker, a run of zeros that ends a block
// exactly), restarts and the end of the scan.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "picture/crafted_photo.h"
#include "picture/scan_decoder.h"

namespace sarvelt::picture::testing {
namespace {

// Marks a position that a case leaves unchecked. Real positions count from the scan's first byte,
// so -1 cannot be one of them.
constexpr int64_t kAnywhere = -1;

struct ScanCase {
  const char* name;
  uint16_t restart_interval;
  std::function<void(BitWriter&)> write;
  ScanError error;  // kScanComplete when every MCU decodes
  // Also the number of MCUs decoded before the failure, which the test compares with what the sink
  // took. For a complete scan it is the count of all MCUs.
  uint32_t mcu;     // the MCU that fails
  int64_t fault;    // fault_position, from the scan's first byte
  // The byte holding the MCU's first bit, which may be shared with the MCU before: after one blank
  // block of 10 bits, MCU 1 begins in byte 1.
  int64_t mcu_at;   // mcu_position, from the scan's first byte
  // Last and with a default, so that only the rows whose scan completes but ends badly need to
  // give it.
  ScanError end = ScanError::kNone;  // check_end's, after a complete scan
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

// A block of DC 0 and no AC.
void blank(BitWriter& w) {
  w.dc(0);
  w.ac(0x00);
}

void eoi(BitWriter& w) {
  // A marker has to begin on a byte boundary, so the last data byte is filled up first.
  w.pad();
  w.raw({0xFF, 0xD9});
}

// The positions follow from the code lengths: 5 bits for a DC or AC code, then as many value bits
// as its size says. A blank block is 5 + 5 = 10 bits, so two of them fill 20 bits, padded to 3
// bytes, and the end marker lies at byte 3.
const ScanCase kScanCases[] = {
    {"two_blank_blocks", 0, [](BitWriter& w) { blank(w), blank(w), eoi(w); },
     ScanError::kScanComplete, 2, 3, 3},
    {"stuffed_ff", 0,
     [](BitWriter& w) {
       // The FF is followed by a stuffed zero that is no data but still counts in positions: 3
       // bytes here, then 15 bits padded to 2, which puts the end marker at byte 5.
       w.dc(11, 0x7FF);  // 01011 11111111111: bytes 5F FF
       w.ac(0x00);
       blank(w);
       eoi(w);
     },
     ScanError::kScanComplete, 2, 5, 5},
    {"dc_category_12", 0, [](BitWriter& w) { w.put(12, 5), eoi(w); }, ScanError::kDcCategory, 0,
     0, 0},
    {"ac_size_11_in_second_mcu", 0,
     [](BitWriter& w) {
       blank(w);
       w.dc(3, 5);
       // Baseline AC values have at most 10 bits, so size 11 is refused though its code is in the
       // table. The code starts at bit 10 + 5 + 3 = 18, in byte 2.
       w.ac(0x0B, 0);
       eoi(w);
     },
     ScanError::kAcSymbol, 1, 2, 1},
    {"ac_size_0_run_1", 0, [](BitWriter& w) { w.dc(0), w.ac(0x10), eoi(w); },
     ScanError::kAcSymbol, 0, 0, 0},
    {"run_past_63", 0,
     [](BitWriter& w) {
       w.dc(0);
       // The fifth symbol is the one that fails. It starts after 5 + 4 x 6 = 29 bits, in byte 3.
       for (int i = 0; i < 5; ++i) w.ac(0xE1, 1);  // runs of 14: 15, 30, 45, 60, 75
       eoi(w);
     },
     ScanError::kRunPastEnd, 0, 3, 0},
    {"sixteen_zeros_past_64", 0,
     [](BitWriter& w) {
       w.dc(0);
       // Coefficients 1 to 48 are covered by three runs; the fourth would cover 49 to 64, one past
       // the last. It starts at bit 20, in byte 2.
       for (int i = 0; i < 4; ++i) w.ac(0xF0);
       eoi(w);
     },
     ScanError::kRunPastEnd, 0, 2, 0},
    {"sixteen_zeros_end_a_block_at_64", 0,
     [](BitWriter& w) {
       w.dc(0);
       w.ac(0xE1, 1);  // coefficient 15
       for (int i = 0; i < 3; ++i) w.ac(0xF0);  // 16 .. 63, no end of block after
       // This blank is the second MCU. A decoder that still waited for an end of block after
       // coefficient 63 would read its first code as an AC code.
       blank(w);
       eoi(w);
     },
     ScanError::kScanComplete, 2, kAnywhere, kAnywhere},
    {"invalid_dc_code", 0, [](BitWriter& w) { w.put(0x1F, 5), eoi(w); }, ScanError::kInvalidCode,
     0, 0, 0},
    {"invalid_ac_code_in_second_mcu", 0,
     [](BitWriter& w) {
       blank(w);
       w.dc(1, 1);
       w.ac(0x02, 3);
       // A 5-bit pattern that the AC table gives to no symbol. It starts at bit 10 + 6 + 7 = 23,
       // the last bit of byte 2.
       w.put(0x0A, 5);
       eoi(w);
     },
     ScanError::kInvalidCode, 1, 2, 1},
    {"end_of_image_inside_the_first_mcu", 0, [](BitWriter& w) { w.dc(0), eoi(w); },
     ScanError::kEarlyEnd, 0, 1, 0},
    {"end_of_image_after_the_first_mcu", 0, [](BitWriter& w) { blank(w), eoi(w); },
     ScanError::kEarlyEnd, 1, 2, 1},
    {"foreign_marker", 0,
     [](BitWriter& w) {
       blank(w);
       w.dc(0);
       w.pad();
       // The fault is at the marker in byte 2, while the MCU it interrupts began in byte 1.
       w.raw({0xFF, 0xC4, 0x00});
     },
     ScanError::kForeignMarker, 1, 2, 1},
    {"restart_marker_with_no_interval", 0,
     [](BitWriter& w) {
       w.dc(0);
       w.pad();
       // Without a restart interval no restart is ever due, so even RST0, the first in order,
       // comes too early.
       w.raw({0xFF, 0xD0});
     },
     ScanError::kRestartEarly, 0, 1, 0},
    {"bytes_run_out", 0, [](BitWriter& w) { w.dc(0), w.ac(0x01, 1); }, ScanError::kNeedBytes, 0,
     1, 0},
    {"bytes_run_out_on_ff", 0,
     [](BitWriter& w) {
       // An FF as the last byte cannot be told apart yet: a zero would make it data, anything else
       // a marker. The decoder has to ask for more bytes, with the fault at the FF itself.
       w.raw({0x5F, 0xFF});  // DC category 11, its bits in an FF whose zero is not there
     },
     ScanError::kNeedBytes, 0, 1, 0},
    {"bytes_run_out_between_mcus", 0,
     [](BitWriter& w) {
       w.dc(0);
       w.ac(0x01, 1);
       w.ac(0x00);
       w.dc(1, 0);  // MCU 0 ends at bit 16; MCU 1 lacks its end of block
       w.pad();
     },
     ScanError::kNeedBytes, 1, 3, 2},
    {"restarts_with_fill_bytes", 1,
     [](BitWriter& w) {
       blank(w);
       w.pad();
       // Fill bytes may come before a marker, and the next MCU begins after all four bytes: 2 + 4
       // + 2 = 8 for the end marker.
       w.raw({0xFF, 0xFF, 0xFF, 0xD0});
       blank(w);
       eoi(w);
     },
     ScanError::kScanComplete, 2, 8, 8},
    {"restart_out_of_order", 1,
     [](BitWriter& w) {
       blank(w);
       w.pad();
       // Restart markers count from D0, so D1 as the first one means that an interval is gone.
       w.raw({0xFF, 0xD1});
       blank(w);
       eoi(w);
     },
     ScanError::kRestartOutOfOrder, 1, 2, 2},
    {"restart_missing", 1, [](BitWriter& w) { blank(w), w.pad(), blank(w), eoi(w); },
     ScanError::kRestartMissing, 1, 2, 2},
    {"end_of_image_where_a_restart_is_due", 1, [](BitWriter& w) { blank(w), eoi(w); },
     ScanError::kEarlyEnd, 1, 2, 2},
    {"foreign_marker_where_a_restart_is_due", 1,
     [](BitWriter& w) {
       blank(w);
       w.pad();
       // Where a restart is due, the MCU's position is already the byte after the padding, so it
       // equals the fault's position at 2.
       w.raw({0xFF, 0xE0, 0x00, 0x02});
     },
     ScanError::kForeignMarker, 1, 2, 2},
    {"bytes_run_out_where_a_restart_is_due", 1,
     [](BitWriter& w) {
       blank(w);
       w.pad();
       // Both bytes may be fill before a marker still to come, so this is a want of bytes and not
       // a missing restart.
       w.raw({0xFF, 0xFF});
     },
     ScanError::kNeedBytes, 1, 2, 2},
    {"restart_inside_an_interval", 2,
     [](BitWriter& w) {
       blank(w);
       w.pad();
       // With an interval of 2 the marker is due after MCU 1, not before it. The MCU's position
       // stays at byte 1, where its bits would have begun, unlike in the cases where a restart is
       // due.
       w.raw({0xFF, 0xD0});
       blank(w);
       eoi(w);
     },
     ScanError::kRestartEarly, 1, 2, 1},
    {"restart_instead_of_end", 0,
     [](BitWriter& w) {
       blank(w);
       blank(w);
       w.pad();
       // Both MCUs decode, so the scan counts as complete; the wrong marker is only told by the
       // check of the end. The next two cases work the same way.
       w.raw({0xFF, 0xD0});
     },
     ScanError::kScanComplete, 2, 3, 3, ScanError::kRestartEarly},
    {"data_after_the_last_mcu", 0,
     [](BitWriter& w) {
       blank(w);
       blank(w);
       w.pad();
       w.raw({0x00, 0xFF, 0xD9});
     },
     ScanError::kScanComplete, 2, 3, 3, ScanError::kRestartMissing},
    {"no_end_of_image", 0, [](BitWriter& w) { blank(w), blank(w), w.pad(); },
     ScanError::kScanComplete, 2, 3, 3, ScanError::kNeedBytes},
};

class ScanFaults : public ::testing::TestWithParam<ScanCase> {};

// Runs a case twice, one MCU at a time and then in one call, and expects the same error, positions
// and final state from both.
TEST_P(ScanFaults, AreToldWhereTheyLie) {
  const ScanCase& c = GetParam();
  CraftedFrame frame;  // 16 x 8 gray: two MCUs
  frame.restart_interval = c.restart_interval;
  Bytes photo = crafted_header(frame);
  const int64_t scan = static_cast<int64_t>(photo.size());
  BitWriter writer;
  c.write(writer);
  photo.insert(photo.end(), writer.bytes().begin(), writer.bytes().end());
  const JpegHeader header = read_jpeg_header(photo);
  ASSERT_EQ(header.fault, HeaderFault::kNone);
  ASSERT_EQ(header.frame.scan_offset, static_cast<size_t>(scan));
  const ScanDecoder decoder(header.frame);
  ContiguousScanBytes bytes(photo);

  // MCU by MCU.
  ScanState state = decoder.start(header.frame.scan_offset);
  McuBlocks blocks;
  McuResult result;
  // Two MCUs and the call that reports the end make three, so four turns are enough, and a decoder
  // that never stopped would not hang the test.
  for (int i = 0; i < 4; ++i) {
    const ScanState before = state;
    result = decoder.decode_mcu(bytes, state, blocks);
    if (!result.ok()) {
      // Lets a caller that ran out of bytes try the same MCU again once it has more. The report of
      // a complete scan is held to this as well.
      EXPECT_EQ(state, before) << "a failed MCU leaves the state as it was";
      break;
    }
  }
  EXPECT_EQ(result.error, c.error) << scan_error_name(result.error) << ", expected "
                                   << scan_error_name(c.error);
  EXPECT_EQ(result.mcu, c.mcu);
  if (c.fault != kAnywhere) {
    // Made signed before subtracting, so that a position before the scan shows as a negative
    // number and not as a huge one.
    EXPECT_EQ(static_cast<int64_t>(result.fault_position) - scan, c.fault);
  }
  if (c.mcu_at != kAnywhere) {
    EXPECT_EQ(static_cast<int64_t>(result.mcu_position) - scan, c.mcu_at);
  }
  if (c.error == ScanError::kScanComplete) {
    const McuResult end = decoder.check_end(bytes, state);
    EXPECT_EQ(end.error, c.end) << scan_error_name(end.error);
  }

  // All at once: the same outcome.
  struct Count : McuSink {
    // Returns true each time, so the run ends only by the decoder's own outcome and never because
    // the sink stopped it.
    bool take(const McuBlocks&) override { return ++taken, true; }
    uint32_t taken = 0;
  } count;
  ScanState run = decoder.start(header.frame.scan_offset);
  const McuResult all = decoder.decode_mcus(bytes, run, count);
  EXPECT_EQ(all.error, result.error);
  EXPECT_EQ(all.mcu, result.mcu);
  EXPECT_EQ(all.fault_position, result.fault_position);
  EXPECT_EQ(all.mcu_position, result.mcu_position);
  EXPECT_EQ(count.taken, c.mcu);
  // The state was last passed to the check of the end when the scan was complete, so this also
  // catches a check that moves it.
  EXPECT_EQ(run, state);
}

INSTANTIATE_TEST_SUITE_P(Crafted, ScanFaults, ::testing::ValuesIn(kScanCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// What the blocks hold: a DC difference of 2047 (its bits stuffed after
// FF) clamps to 255; the predictor carries it to the next block, and a
// restart sets it back to 0.
TEST(ScanSamples, DcPredictorCarriesAndRestartsReset) {
  // The same three blocks with and without restarts: only the predictor's handling can make the
  // samples differ.
  for (const uint16_t interval : {uint16_t{0}, uint16_t{1}}) {
    CraftedFrame frame;
    frame.width = 24;  // three MCUs
    frame.restart_interval = interval;
    Bytes photo = crafted_header(frame);
    BitWriter w;
    w.dc(11, 0x7FF);
    w.ac(0x00);
    // The markers stand between MCUs and are numbered in order, D0 and then D1.
    if (interval) w.pad(), w.raw({0xFF, 0xD0});
    w.dc(0);
    w.ac(0x00);
    if (interval) w.pad(), w.raw({0xFF, 0xD1});
    // Category 10 with all bits 0 is the most negative value of that size, -(2^10 - 1). Added to
    // the carried 2047 it gives 1024; after a restart it is added to 0.
    w.dc(10, 0);  // -1023
    w.ac(0x01, 1);  // coefficient 1: +1
    w.ac(0x00);
    eoi(w);
    photo.insert(photo.end(), w.bytes().begin(), w.bytes().end());
    const JpegHeader header = read_jpeg_header(photo);
    ASSERT_EQ(header.fault, HeaderFault::kNone);
    const ScanDecoder decoder(header.frame);
    ContiguousScanBytes bytes(photo);
    ScanState state = decoder.start(header.frame.scan_offset);
    McuBlocks blocks[3];
    for (McuBlocks& mcu : blocks) ASSERT_TRUE(decoder.decode_mcu(bytes, state, mcu).ok());
    EXPECT_TRUE(decoder.check_end(bytes, state).ok());
    EXPECT_EQ(blocks[0].blocks[0].samples[0], 255);
    EXPECT_EQ(blocks[0].blocks[0].samples[63], 255);
    // The second block has a difference of 0, so it repeats the first block's level, or is the
    // middle gray of 128 when the predictor starts again from 0.
    EXPECT_EQ(blocks[1].blocks[0].samples[27], interval ? 128 : 255);
    EXPECT_EQ(blocks[2].blocks[0].block_column, 2u);
    // DC 1024 (or -1023 after a restart) and a horizontal half-cosine.
    const uint8_t* last = blocks[2].blocks[0].samples;
    EXPECT_EQ(last[8 * 3], interval ? 0 : 255);
    // The added cosine is highest at the left edge and lowest at the right. The bright block is
    // checked on the left and the dark one on the right, where the sum passes the range and must
    // clamp instead of wrapping.
    EXPECT_EQ(last[interval ? 7 : 0], interval ? 0 : 255);
  }
}

// Three components, 2x1 luma: the MCU's blocks come in the scan's order,
// each where it lies in its component.
TEST(ScanSamples, InterleavedBlocksKnowWhereTheyLie) {
  CraftedFrame frame;
  frame.width = 40;
  frame.height = 9;
  frame.sampling = {0x21, 0x11, 0x11};
  Bytes photo = crafted_header(frame);
  const JpegHeader header = read_jpeg_header(photo);
  ASSERT_EQ(header.fault, HeaderFault::kNone);
  // An MCU is 16 x 8 samples, so 40 x 9 needs 3 columns and 2 rows, the last of each only partly
  // filled.
  ASSERT_EQ(header.frame.mcu_count(), 6u);  // 3 x 2
  BitWriter w;
  // Four blocks to an MCU: two of luma and one of each chroma component.
  for (int block = 0; block < 6 * 4; ++block) blank(w);
  eoi(w);
  photo.insert(photo.end(), w.bytes().begin(), w.bytes().end());
  const ScanDecoder decoder(header.frame);
  ContiguousScanBytes bytes(photo);
  ScanState state = decoder.start(header.frame.scan_offset);
  McuBlocks mcu;
  for (uint32_t m = 0; m < 6; ++m) {
    ASSERT_TRUE(decoder.decode_mcu(bytes, state, mcu).ok());
    ASSERT_EQ(mcu.count, 4);
    // MCUs run row by row. MCU 4, for example, is row 1 and column 1, so its luma blocks are in
    // columns 2 and 3 and its chroma blocks in column 1.
    const uint32_t row = m / 3;
    const uint32_t column = m % 3;
    const struct {
      uint8_t component;
      uint32_t column;
    } expected[] = {{0, 2 * column}, {0, 2 * column + 1}, {1, column}, {2, column}};
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(mcu.blocks[b].component, expected[b].component);
      // Padding blocks are handed over too: 40 samples fill luma columns 0 to 4, yet the third MCU
      // of a row also brings column 5.
      EXPECT_EQ(mcu.blocks[b].block_column, expected[b].column);
      EXPECT_EQ(mcu.blocks[b].block_row, row);
    }
  }
  McuBlocks none;
  // One call past the last MCU has to report the complete scan instead of reading the end marker
  // as data.
  EXPECT_EQ(decoder.decode_mcu(bytes, state, none).error, ScanError::kScanComplete);
  EXPECT_TRUE(decoder.check_end(bytes, state).ok());
}

}  // namespace
}  // namespace sarvelt::picture::testing
