// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes a photo's scan MCU by MCU: the Huffman-coded coefficients, their
// dequantisation and the inverse DCT, giving each block's 8x8 samples.
//
// The decoder itself holds only what the frame fixes (its tables and the
// MCU's layout) and never changes while decoding: everything that moves is
// in a ScanState, a small value. A copy of the state is a snapshot; decoding
// on from a copy, with the same bytes or others, goes on from there as if
// nothing had been decoded since. Nothing is allocated per MCU.
//
// The entropy-coded data are one logical run of bytes that the caller lays
// over whatever holds them (one buffer, or pieces of a disk): the decoder
// asks a ScanBytes for the bytes from a logical position on. The state at
// an MCU's boundary holds at most the unread bits of one byte; every byte
// at or after `next_byte` is asked for afresh, so a state can be resumed
// with another continuation from `next_byte` on. Stuffed FF 00 pairs, fill
// bytes and markers are read across the pieces' boundaries.
#pragma once

#include <cstdint>
#include <span>

#include "picture/huffman_lookup.h"
#include "picture/jpeg_header.h"

namespace sarvelt::picture {

// The scan's bytes by logical position.
class ScanBytes {
 public:
  virtual ~ScanBytes() = default;
  // The bytes from `position` on, as many as lie together (at least one),
  // or an empty span when there are none there (or none yet). The span
  // stays valid until the next call.
  virtual std::span<const uint8_t> bytes_from(uint64_t position) = 0;
};

// One run of bytes in memory, at logical positions first .. first + size.
class ContiguousScanBytes : public ScanBytes {
 public:
  explicit ContiguousScanBytes(std::span<const uint8_t> bytes, uint64_t first = 0)
      : bytes_(bytes), first_(first) {}
  std::span<const uint8_t> bytes_from(uint64_t position) override {
    if (position < first_ || position - first_ >= bytes_.size()) return {};
    return bytes_.subspan(static_cast<size_t>(position - first_));
  }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t first_;
};

// Where the decoding stands, between two MCUs.
struct ScanState {
  uint64_t next_byte = 0;   // logical position of the next byte to read
  uint8_t bits = 0;         // the unread bits of the last byte read, right-aligned
  uint8_t bit_count = 0;    // how many: 0..7
  uint8_t partial_width = 0;  // the logical bytes that byte took: 0 (none unread), 1, or 2 (FF 00)
  uint8_t next_restart = 0;   // n of the RSTn due next, 0..7
  uint16_t restart_left = 0;  // MCUs before the next RST marker is due
  int16_t dc[kMaxComponents] = {};  // DC predictors
  uint32_t mcu = 0;         // MCUs decoded

  // Where the next MCU begins: the byte holding its first bit (its RST
  // marker when one is due).
  uint64_t mcu_position() const { return next_byte - partial_width; }
  friend bool operator==(const ScanState&, const ScanState&) = default;
};
static_assert(sizeof(ScanState) <= 32, "a snapshot is a small copy");

enum class ScanError : uint8_t {
  kNone,             // the MCU was decoded
  kScanComplete,     // every MCU of the scan was decoded before: nothing to do
  kNeedBytes,        // the bytes ran out inside the MCU (the source had no more)
  kInvalidCode,      // bits that begin no code of the Huffman table
  kDcCategory,       // a DC difference category above 11
  kAcSymbol,         // an AC size above 10, or size 0 with a run other than 0 or 15
  kRunPastEnd,       // a run of zeros past coefficient 63
  kRestartOutOfOrder,  // RSTm where RSTn was due
  kRestartMissing,   // the restart interval ended and no RST marker followed
  kRestartEarly,     // an RST marker inside a restart interval (or with none set)
  kForeignMarker,    // a marker other than RSTn and EOI inside the data
  kEarlyEnd,         // EOI before the last MCU
};

const char* scan_error_name(ScanError error);

struct McuResult {
  ScanError error = ScanError::kNone;
  uint32_t mcu = 0;             // the MCU's number
  uint64_t mcu_position = 0;    // where it began (ScanState::mcu_position)
  // Where the fault was seen: the byte holding the first bit of the code or
  // value at fault, the marker's first byte, or where the bytes ran out. For
  // kNone the position after the MCU.
  uint64_t fault_position = 0;
  bool ok() const { return error == ScanError::kNone; }
};

// One block's samples after the inverse DCT, and where it lies in its
// component: block row and block column count 8-sample steps.
struct SampleBlock {
  uint8_t component = 0;
  uint32_t block_row = 0;
  uint32_t block_column = 0;
  uint8_t samples[64] = {};  // row by row
};

// An MCU's blocks, in the scan's order (each component's blocks row by row).
struct McuBlocks {
  uint32_t mcu = 0;
  uint8_t count = 0;
  SampleBlock blocks[kMaxBlocksPerMcu];
};

// Takes the MCUs that decode_mcus decodes; false stops the decoding after
// this MCU.
class McuSink {
 public:
  virtual ~McuSink() = default;
  virtual bool take(const McuBlocks& mcu) = 0;
};

class ScanDecoder {
 public:
  // Which samples of each block are worked out: all 64, exactly; only the
  // top and bottom rows, closely (inverse_dct_edges), which is all that the
  // joins of blocks (EdgeRows) look at; or none (the blocks' samples are
  // left as they are), to follow the data alone.
  enum class Samples : uint8_t { kAll, kEdges, kNone };

  // `frame`: a frame the header reader took whole (HeaderFault::kNone).
  explicit ScanDecoder(const JpegFrame& frame, Samples samples = Samples::kAll);

  // The state before the first MCU, its data at logical position
  // `position` (frame.scan_offset when positions are the photo's offsets).
  ScanState start(uint64_t position) const;

  // Decodes the MCU after `state` into `out`. On kNone the state moves past
  // it; on any other result the state is left as it was.
  McuResult decode_mcu(ScanBytes& bytes, ScanState& state, McuBlocks& out) const;

  // Decodes up to `limit` MCUs, each handed to `sink`, until one fails, the
  // scan is complete or the sink says stop. Returns the result of the last
  // MCU tried, or kScanComplete (as decode_mcu tells it) once the last of
  // the scan was decoded; the state is after the last MCU decoded. One
  // reader serves
  // the whole run: the bytes' spans are asked for once each, not once an
  // MCU.
  McuResult decode_mcus(ScanBytes& bytes, ScanState& state, McuSink& sink,
                        uint32_t limit = UINT32_MAX) const;

  // After the last MCU: whether EOI follows (kNone), at
  // `fault_position` on success the position after it; otherwise what is
  // there instead (kNeedBytes, kForeignMarker, kRestartEarly for an RST, or
  // kRestartMissing for data).
  McuResult check_end(ScanBytes& bytes, const ScanState& state) const;

  bool complete(const ScanState& state) const { return state.mcu >= mcu_count_; }
  uint32_t mcu_count() const { return mcu_count_; }
  const JpegFrame& frame() const { return frame_; }

 private:
  friend class McuDecoding;
  struct BlockPlan {
    uint8_t component;
    uint8_t row_in_mcu;
    uint8_t column_in_mcu;
    uint8_t dc_table;
    uint8_t ac_table;
  };

  JpegFrame frame_;
  Samples samples_ = Samples::kAll;
  uint32_t mcu_count_ = 0;
  uint8_t block_count_ = 0;
  BlockPlan plan_[kMaxBlocksPerMcu] = {};
  // Each component's quantisation values in zig-zag order.
  int32_t quant_[kMaxComponents][64] = {};
  HuffmanLookup dc_[4];
  HuffmanLookup ac_[4];
};

}  // namespace sarvelt::picture
