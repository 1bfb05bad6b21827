// SPDX-License-Identifier: GPL-3.0-or-later
// The picture layer on any bytes. The input's first byte chooses how the
// scan's bytes are cut into pieces; the rest is the photo, from its first
// byte (FF D8 as a rule).
//
// Promises checked: the header reader ends inside the bytes; a frame it
// takes is one the decoder can lay out (1 or 3 components, sampling 1..4,
// at most 10 blocks an MCU, the scan inside the bytes). The decoder never
// reads outside what it is given; its state between MCUs holds under 8
// bits; a failed MCU leaves the state as it was; the bytes cut into pieces
// decode to the same blocks and the same end as in one piece; a snapshot
// taken halfway decodes on to the same blocks; the edge and no-sample
// modes read the same bits: the same end, at the same byte, in the same
// state.
#include <cstring>

#include "fuzz_check.h"
#include "picture/jpeg_header.h"
#include "picture/scan_decoder.h"

namespace sarvelt::fuzz {
namespace {

using picture::ContiguousScanBytes;
using picture::FrameComponent;
using picture::HeaderFault;
using picture::JpegFrame;
using picture::JpegHeader;
using picture::kMaxBlocksPerMcu;
using picture::McuBlocks;
using picture::McuResult;
using picture::McuSink;
using picture::SampleBlock;
using picture::ScanBytes;
using picture::ScanDecoder;
using picture::ScanError;

// The bytes cut every 1..16 bytes, the step moving with the position.
class Pieces : public ScanBytes {
 public:
  Pieces(const uint8_t* data, size_t size, uint8_t seed) : data_(data), size_(size), seed_(seed) {}
  std::span<const uint8_t> bytes_from(uint64_t position) override {
    if (position >= size_) return {};
    const uint64_t step = 1 + ((position * 31 + seed_) >> 2) % 16;
    const uint64_t end = std::min<uint64_t>(size_, (position / step + 1) * step);
    return {data_ + position, static_cast<size_t>(end - position)};
  }

 private:
  const uint8_t* data_;
  size_t size_;
  uint8_t seed_;
};

// A running digest of the blocks decoded.
struct Digest : McuSink {
  bool take(const McuBlocks& mcu) override {
    for (int i = 0; i < mcu.count; ++i) {
      const SampleBlock& block = mcu.blocks[i];
      add(block.component);
      add(block.block_row);
      add(block.block_column);
      for (uint8_t sample : block.samples) add(sample);
    }
    ++mcus;
    return true;
  }
  void add(uint64_t value) { hash = (hash ^ value) * 0x100000001B3ull; }
  uint64_t hash = 0xCBF29CE484222325ull;
  uint32_t mcus = 0;
};

void check_frame(const JpegHeader& header, size_t size) {
  require(header.fault_offset <= size, "a fault lies inside the bytes");
  if (header.fault != HeaderFault::kNone) return;
  const JpegFrame& f = header.frame;
  require(f.scan_offset <= size, "the scan begins inside the bytes");
  require(f.component_count == 1 || f.component_count == 3, "1 or 3 components");
  require(f.blocks_per_mcu >= 1 && f.blocks_per_mcu <= kMaxBlocksPerMcu, "1..10 blocks an MCU");
  for (int c = 0; c < f.component_count; ++c) {
    const FrameComponent& component = f.components[c];
    require(component.h >= 1 && component.h <= 4 && component.v >= 1 && component.v <= 4,
            "sampling 1..4");
    require(uint64_t{component.block_columns} * 8 >= component.sample_width &&
                uint64_t{component.block_rows} * 8 >= component.sample_height,
            "the blocks cover the samples");
  }
}

void check_decoder(const uint8_t* photo, size_t size, uint8_t seed) {
  const JpegHeader header = picture::read_jpeg_header({photo, size});
  check_frame(header, size);
  if (header.fault != HeaderFault::kNone) return;
  const JpegFrame& frame = header.frame;
  const ScanDecoder decoder(frame);

  // In one piece, MCU by MCU, the state checked at each step.
  ContiguousScanBytes whole({photo, size});
  picture::ScanState state = decoder.start(frame.scan_offset);
  picture::ScanState halfway = state;
  Digest one_by_one;
  McuBlocks mcu;
  McuResult result;
  for (;;) {
    const picture::ScanState before = state;
    result = decoder.decode_mcu(whole, state, mcu);
    if (!result.ok()) {
      require(state == before, "a failed MCU leaves the state as it was");
      break;
    }
    one_by_one.take(mcu);
    require(state.bit_count < 8 && state.partial_width <= 2, "under 8 bits between MCUs");
    require(state.mcu_position() <= size + 2, "the state stays by the bytes");
    require(result.mcu_position <= result.fault_position, "an MCU ends after it begins");
    if (state.mcu == decoder.mcu_count() / 2) halfway = state;
  }
  require(result.fault_position <= size + 2, "a fault lies by the bytes");
  const McuResult end =
      result.error == ScanError::kScanComplete ? decoder.check_end(whole, state) : result;

  // In pieces, all at once.
  Pieces pieces(photo, size, seed);
  picture::ScanState cut_state = decoder.start(frame.scan_offset);
  Digest cut;
  const McuResult cut_result = decoder.decode_mcus(pieces, cut_state, cut);
  require(cut_result.error == result.error, "pieces end as one piece does");
  require(cut_result.mcu == result.mcu, "pieces end at the same MCU");
  require(cut_result.fault_position == result.fault_position, "pieces fail at the same byte");
  require(cut_result.mcu_position == result.mcu_position, "pieces fail in the same MCU");
  require(cut_state == state, "pieces end in the same state");
  require(cut.hash == one_by_one.hash, "pieces give the same blocks");
  if (cut_result.error == ScanError::kScanComplete) {
    const McuResult cut_end = decoder.check_end(pieces, cut_state);
    require(cut_end.error == end.error && cut_end.fault_position == end.fault_position,
            "pieces end with the same marker");
  }

  // From the snapshot halfway, in pieces: the rest of the blocks.
  Digest resumed;
  picture::ScanState again = decoder.start(frame.scan_offset);
  decoder.decode_mcus(whole, again, resumed, halfway.mcu);
  require(again == halfway, "the same MCUs bring the same state");
  const picture::ScanState snapshot = again;
  Digest spoilt;
  ContiguousScanBytes nothing({});
  decoder.decode_mcus(nothing, again, spoilt);  // no bytes past the snapshot
  again = snapshot;
  decoder.decode_mcus(pieces, again, resumed);
  require(again == state, "a snapshot decodes on to the same state");
  require(resumed.hash == one_by_one.hash, "a snapshot decodes on to the same blocks");

  // The other sample modes, in pieces.
  for (const auto samples : {ScanDecoder::Samples::kEdges, ScanDecoder::Samples::kNone}) {
    const ScanDecoder other(frame, samples);
    picture::ScanState other_state = other.start(frame.scan_offset);
    Digest ignored;
    const McuResult other_result = other.decode_mcus(pieces, other_state, ignored);
    require(other_result.error == cut_result.error && other_result.mcu == cut_result.mcu &&
                other_result.mcu_position == cut_result.mcu_position &&
                other_result.fault_position == cut_result.fault_position,
            "every sample mode ends as the exact one does");
    require(other_state == cut_state, "every sample mode ends in the same state");
    require(ignored.mcus == cut.mcus, "every sample mode hands on the same MCUs");
  }
}

}  // namespace
}  // namespace sarvelt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The photo in a buffer of its own, so that a read past it is caught.
  std::vector<uint8_t> photo(data + 1, data + size);
  sarvelt::fuzz::check_decoder(photo.data(), photo.size(), data[0]);
  return 0;
}
