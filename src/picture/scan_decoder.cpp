// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/scan_decoder.h"

#include <cstring>

#include "picture/inverse_dct.h"
#include "picture/scan_bit_reader.h"

namespace sarvelt::picture {

const char* scan_error_name(ScanError error) {
  // The switch has no default case, so a compiler that warns about unhandled enumerators can point
  // to one added without a name here. A value outside the enumerators falls through to "unknown".
  switch (error) {
    case ScanError::kNone: return "none";
    case ScanError::kScanComplete: return "scan complete";
    case ScanError::kNeedBytes: return "bytes ran out";
    case ScanError::kInvalidCode: return "invalid Huffman code";
    case ScanError::kDcCategory: return "DC category above 11";
    case ScanError::kAcSymbol: return "bad AC symbol";
    case ScanError::kRunPastEnd: return "run past coefficient 63";
    case ScanError::kRestartOutOfOrder: return "RST out of order";
    case ScanError::kRestartMissing: return "RST missing";
    case ScanError::kRestartEarly: return "RST inside an interval";
    case ScanError::kForeignMarker: return "foreign marker";
    case ScanError::kEarlyEnd: return "EOI before the last MCU";
  }
  return "unknown";
}

// One MCU's decoding, on a reader that may go on to the next MCU.
class McuDecoding {
 public:
  McuDecoding(const ScanDecoder& decoder, ScanBitReader& reader)
      : decoder_(decoder), reader_(reader), reader_before_(reader) {}

  // Where the last MCU decode() was handed began.
  uint64_t last_mcu_position() { return reader_before_.bit_position(); }

  // Decodes the MCU after `state` (its fields other than the reader's)
  // into `out`. On kNone `state` moves on; otherwise both it and the
  // reader are as they were, and the result tells where the MCU began.
  McuResult decode(ScanState& state, McuBlocks& out) {
    McuResult result;
    result.mcu = state.mcu;
    // Asked before anything is read, so a finished scan leaves the reader, the state and `out`
    // untouched.
    if (decoder_.complete(state)) {
      result.error = ScanError::kScanComplete;
      result.mcu_position = result.fault_position = reader_.bit_position();
      return result;
    }
    // Decoding consumes bits and updates the predictors as it goes, so both copies must be taken
    // first: an MCU that fails in its third block has already changed the predictors of the blocks
    // before it.
    reader_before_ = reader_;
    const ScanState state_before = state;
    const ScanError error = decode_blocks(state, out);
    if (error == ScanError::kNone) return result;
    // The reader goes back before bit_position() is asked below, which therefore gives the start
    // of the MCU. The place of the fault was put in fault_ earlier, while the reader still stood
    // there.
    reader_ = reader_before_;
    state = state_before;
    result.error = error;
    result.fault_position = fault_;
    result.mcu_position = reader_.bit_position();
    return result;
  }

 private:
  ScanError decode_blocks(ScanState& state, McuBlocks& out) {
    const JpegFrame& frame = decoder_.frame_;
    // start() sets restart_left to the full interval, so no marker is expected before the first
    // MCU. With an interval of 4 the count reaches 0 after MCU 3, and MCU 4 begins by reading a
    // marker.
    if (frame.restart_interval != 0 && state.restart_left == 0) {
      const ScanError error = restart(state);
      if (error != ScanError::kNone) return error;
    }
    const uint32_t mcu_row = state.mcu / frame.mcu_columns;
    const uint32_t mcu_column = state.mcu % frame.mcu_columns;
    // An MCU of one block advances one block at a time whatever the component's sampling factors
    // say. With h = 2, MCU column 3 gives block column 3 here, but columns 6 and 7 when the MCU
    // holds several blocks.
    const bool single = frame.blocks_per_mcu == 1;
    out.mcu = state.mcu;
    out.count = decoder_.block_count_;
    for (int i = 0; i < decoder_.block_count_; ++i) {
      const ScanDecoder::BlockPlan& plan = decoder_.plan_[i];
      const FrameComponent& component = frame.components[plan.component];
      SampleBlock& block = out.blocks[i];
      block.component = plan.component;
      block.block_row = mcu_row * (single ? 1u : component.v) + plan.row_in_mcu;
      block.block_column = mcu_column * (single ? 1u : component.h) + plan.column_in_mcu;
      // The rows of a block that meet another MCU's: the top of the MCU's
      // first block row, the bottom of its last.
      const int rows = single ? 1 : component.v;
      // With v = 2 the first block row has only the top edge and the second only the bottom one;
      // with one row a block has both.
      edge_top_ = plan.row_in_mcu == 0;
      edge_bottom_ = plan.row_in_mcu == rows - 1;
      const ScanError error =
          decode_block(decoder_.dc_[plan.dc_table], decoder_.ac_[plan.ac_table],
                       decoder_.quant_[plan.component], state.dc[plan.component], block.samples);
      if (error != ScanError::kNone) return error;
    }
    ++state.mcu;
    // Without an interval the count stays at 0; decrementing it would wrap the unsigned field.
    if (frame.restart_interval != 0) --state.restart_left;
    // The padding bits after an interval's last MCU and the scan's belong
    // to that MCU: the next one begins at the marker.
    if ((frame.restart_interval != 0 && state.restart_left == 0) || decoder_.complete(state))
      reader_.skip(reader_.count() & 7);
    return ScanError::kNone;
  }

  // Reads the marker due between two intervals. The state and the reader's place move past it only
  // once its code has proved to be the expected one.
  ScanError restart(ScanState& state) {
    const MarkerHere marker = reader_.marker_here();
    // Set before the checks, so that each error return below reports the place where the marker
    // was looked for.
    fault_ = marker.position;
    if (marker.stop == BitStop::kDry) return ScanError::kNeedBytes;
    if (marker.stop == BitStop::kNone) return ScanError::kRestartMissing;
    if (marker.code >= 0xD0 && marker.code <= 0xD7) {
      // The number must match exactly: with next_restart = 3 only D3 passes, and D4 is out of
      // order.
      if (marker.code != 0xD0 + state.next_restart) return ScanError::kRestartOutOfOrder;
    } else {
      return marker.code == 0xD9 ? ScanError::kEarlyEnd : ScanError::kForeignMarker;
    }
    reader_.skip_marker(marker);
    // The numbers run 0 to 7 and then start again at 0.
    state.next_restart = static_cast<uint8_t>((state.next_restart + 1) & 7);
    state.restart_left = decoder_.frame_.restart_interval;
    // The DC differences of a new interval count from zero, not from the last block before the
    // marker.
    for (int16_t& dc : state.dc) dc = 0;
    return ScanError::kNone;
  }

  // Why the bits ran out inside the MCU.
  ScanError stopped() {
    // Callers come here only when the bits they need are not there after a fill, so the reader has
    // already recorded why and where it stopped. An RST that is due is read by restart(), so one
    // met here came too early.
    fault_ = reader_.stop_position();
    if (reader_.stop() != BitStop::kMarker) return ScanError::kNeedBytes;
    const uint8_t code = reader_.stop_marker();
    if (code >= 0xD0 && code <= 0xD7) return ScanError::kRestartEarly;
    return code == 0xD9 ? ScanError::kEarlyEnd : ScanError::kForeignMarker;
  }

  // The code at the front of the bits, not yet used: its length, or 0 with
  // `error` set.
  int next_code(const HuffmanLookup& table, uint8_t& symbol, ScanError& error) {
    // 27 bits cover the longest code, 16, and the longest value after it, 11. One fill here
    // therefore also serves the value() call that follows, unless the bits stop first.
    if (reader_.count() < 27) reader_.fill();
    const HuffmanCode code = look_up_code(table, reader_.peek16());
    // peek16() puts zeros after the last bit, so a match may rest on bits that do not exist. With
    // "10" left, a four-bit code 1000 would match, but its length 4 exceeds the count of 2 and it
    // is refused.
    if (code.length != 0 && code.length <= reader_.count()) {
      symbol = code.symbol;
      return code.length;
    }
    // Short of bits: the zeros past the last may have made the code, or
    // kept one from being found; and the ones before a marker are padding.
    // Bits enough for any code of the table, not all padding, that begin
    // none are a code no table has.
    if (code.length == 0 &&
        (reader_.stop() == BitStop::kNone ||
         (reader_.count() >= table.max_length && !reader_.only_padding_left()))) {
      // The code has not been skipped, so this is the byte holding its first bit.
      fault_ = reader_.bit_position();
      error = ScanError::kInvalidCode;
    } else {
      error = stopped();
    }
    return 0;
  }

  // The s-bit value after a code, as the signed number it stands for.
  bool value(int s, int32_t& number, ScanError& error) {
    if (s == 0) {
      number = 0;
      return true;
    }
    // take() needs s bits to be present, so the shortage has to be caught first.
    if (s > reader_.count()) {
      error = stopped();
      return false;
    }
    // A leading 0 bit marks a negative number. For s = 3, the bits 101 are 5, not below 4, and
    // stay 5; the bits 010 are 2, below 4, and become 2 - 8 + 1 = -5.
    const auto bits = static_cast<int32_t>(reader_.take(s));
    number = bits < (1 << (s - 1)) ? bits - (1 << s) + 1 : bits;
    return true;
  }

  ScanError decode_block(const HuffmanLookup& dc_table, const HuffmanLookup& ac_table,
                         const int32_t* quant, int16_t& predictor, uint8_t* samples) {
    ScanError error = ScanError::kNone;
    uint8_t symbol = 0;
    int length = next_code(dc_table, symbol, error);
    if (length == 0) return error;
    // Checked before the skip, so that the fault position is that of the code itself.
    if (symbol > 11) {
      fault_ = reader_.bit_position();
      return ScanError::kDcCategory;
    }
    reader_.skip(length);
    int32_t difference = 0;
    if (!value(symbol, difference, error)) return error;
    // The predictor is the state's own, carried from block to block of the component. The cast
    // keeps the sum in 16 bits whatever the data add up to.
    predictor = static_cast<int16_t>(predictor + difference);

    int32_t coefficients[64];
    std::memset(coefficients, 0, sizeof coefficients);
    coefficients[0] = predictor * quant[0];
    // The zig-zag index of the last AC coefficient stored; 0 means the block has only its DC
    // value. It chooses the inverse DCT below.
    int last = 0;
    // The natural-order places of the AC coefficients stored, for inverse_dct_edges. k only grows
    // from 1 to 63, so 64 entries are enough.
    uint8_t nonzero[64];
    int nonzero_count = 0;
    for (int k = 1; k < 64;) {
      // Most codes and their values fit in the next 9 bits.
      if (reader_.count() < 27) reader_.fill();
      // An entry packs the bits used by code and value (low 4), the zero run (next 4) and the
      // signed value (above them); 0 means no entry. For run 2, value -3 and 6 bits the entry is
      // -730: at k = 5, six bits are skipped, -3 goes to index 7 and k becomes 8.
      const int32_t fast = ac_table.ac_fast[reader_.peek16() >> (16 - HuffmanLookup::kFastBits)];
      // An entry that needs more bits than are left, or that runs past index 63, is not used. The
      // same bits then go through next_code() below, which leads to the proper error.
      if (fast != 0 && (fast & 15) <= reader_.count() && k + ((fast >> 4) & 15) <= 63) {
        reader_.skip(fast & 15);
        k += (fast >> 4) & 15;
        coefficients[kZigzagToNatural[k]] = (fast >> 8) * quant[k];
        nonzero[nonzero_count++] = kZigzagToNatural[k];
        last = k;
        ++k;
        continue;
      }
      length = next_code(ac_table, symbol, error);
      if (length == 0) return error;
      const int run = symbol >> 4;
      const int size = symbol & 15;
      ScanError fault = ScanError::kNone;
      if (size == 0) {
        if (run == 0) {
          reader_.skip(length);
          break;  // end of block
        }
        // Size 0 has two meanings: run 0 ends the block and run 15 stands for 16 zeros. The latter
        // is allowed up to k = 48, where it makes k 64 and ends the loop without an end-of-block
        // code; at k = 49 it is a fault.
        if (run != 15) fault = ScanError::kAcSymbol;
        else if (k + 16 > 64) fault = ScanError::kRunPastEnd;
      } else if (size > 10) {
        fault = ScanError::kAcSymbol;
      } else if (k + run > 63) {
        // The coefficient after the run must still be in the block: at k = 60 a run of 3 reaches
        // index 63, a run of 4 is a fault.
        fault = ScanError::kRunPastEnd;
      }
      if (fault != ScanError::kNone) {
        fault_ = reader_.bit_position();
        return fault;
      }
      reader_.skip(length);
      if (size == 0) {
        k += 16;
        continue;
      }
      k += run;
      int32_t number = 0;
      if (!value(size, number, error)) return error;
      coefficients[kZigzagToNatural[k]] = number * quant[k];
      nonzero[nonzero_count++] = kZigzagToNatural[k];
      last = k;
      ++k;
    }
    // By now the bits are used and the predictor is updated, which later blocks depend on; only
    // the samples are left out.
    if (decoder_.samples_ == ScanDecoder::Samples::kNone) return ScanError::kNone;
    // The cheaper transforms depend on what was stored. Zig-zag indices 0 to 9 all lie in the top
    // left 4x4 corner, which is what the last argument of inverse_dct tells it.
    if (decoder_.samples_ == ScanDecoder::Samples::kEdges)
      inverse_dct_edges(coefficients, nonzero, nonzero_count, edge_top_, edge_bottom_, samples);
    else if (last == 0)
      inverse_dct_dc_only(coefficients[0], samples);
    else
      inverse_dct(coefficients, samples, last <= 9);
    return ScanError::kNone;
  }

  const ScanDecoder& decoder_;
  ScanBitReader& reader_;
  ScanBitReader reader_before_;  // the reader before the MCU being decoded
  uint64_t fault_ = 0;
  // In edge mode: which rows of the block being decoded are wanted.
  bool edge_top_ = true;
  bool edge_bottom_ = true;
};

ScanDecoder::ScanDecoder(const JpegFrame& frame, Samples samples)
    : frame_(frame), samples_(samples) {
  mcu_count_ = frame.mcu_count();
  const bool single = frame.blocks_per_mcu == 1;
  int index = 0;
  for (int c = 0; c < frame.component_count; ++c) {
    const FrameComponent& component = frame.components[c];
    const int rows = single ? 1 : component.v;
    const int columns = single ? 1 : component.h;
    // Plans follow the order of the blocks in the data. For components of 2x2, 1x1 and 1x1 blocks
    // this gives four entries and then one each, six in all.
    for (int r = 0; r < rows; ++r)
      for (int col = 0; col < columns && index < kMaxBlocksPerMcu; ++col)
        plan_[index++] = {static_cast<uint8_t>(c), static_cast<uint8_t>(r),
                          static_cast<uint8_t>(col), component.dc_table, component.ac_table};
    const QuantTable& table = frame.quant[component.quant_table & 3];
    // Reordered once here, so that decode_block can use the same k for a coefficient and its
    // quantiser.
    for (int k = 0; k < 64; ++k) quant_[c][k] = table.values[kZigzagToNatural[k]];
  }
  block_count_ = static_cast<uint8_t>(index);
  for (int t = 0; t < 4; ++t) {
    build_huffman_lookup(frame.dc[t], dc_[t]);
    build_huffman_lookup(frame.ac[t], ac_[t]);
  }
}

ScanState ScanDecoder::start(uint64_t position) const {
  ScanState state;
  state.next_byte = position;
  // The other fields keep their defaults: no unread bits, predictors at 0, RST0 due first.
  state.restart_left = frame_.restart_interval;
  return state;
}

McuResult ScanDecoder::decode_mcu(ScanBytes& bytes, ScanState& state, McuBlocks& out) const {
  ScanBitReader reader(bytes, state);
  McuDecoding decoding(*this, reader);
  // Work goes on in a copy, so a failure leaves the caller's state as it was; `out` may by then
  // hold some of the MCU's blocks.
  ScanState next = state;
  McuResult result = decoding.decode(next, out);
  if (!result.ok()) return result;
  // decode() moves only the counters and predictors; the reader's place has to be added before
  // `next` is a complete state.
  reader.save(next);
  result.mcu_position = state.mcu_position();
  result.fault_position = next.mcu_position();
  state = next;
  return result;
}

McuResult ScanDecoder::decode_mcus(ScanBytes& bytes, ScanState& state, McuSink& sink,
                                   uint32_t limit) const {
  ScanBitReader reader(bytes, state);
  McuDecoding decoding(*this, reader);
  McuBlocks blocks;
  McuResult result;
  // These stand as the result when `limit` is 0 and the loop never runs.
  result.mcu = state.mcu;
  result.mcu_position = state.mcu_position();
  uint32_t done = 0;
  while (done < limit) {
    // During the run the state's byte and bit fields lag behind the reader; they are correct again
    // only after the save() below.
    result = decoding.decode(state, blocks);
    if (!result.ok()) break;
    ++done;
    if (!sink.take(blocks)) break;
  }
  // decode() leaves the positions unset on success, so they are worked out once here for the last
  // MCU instead of for each one.
  if (result.ok() && done > 0) result.mcu_position = decoding.last_mcu_position();
  // Needed after a failure too: the reader is then back at the start of the failed MCU, and the
  // state must keep the MCUs decoded before it.
  reader.save(state);
  if (result.ok()) result.fault_position = state.mcu_position();
  // Also reached when the limit or the sink ended the run exactly on the last MCU.
  if (result.ok() && complete(state)) {
    // As decode_mcu tells a complete scan.
    result.error = ScanError::kScanComplete;
    result.mcu = state.mcu;
    result.mcu_position = state.mcu_position();
  }
  return result;
}

McuResult ScanDecoder::check_end(ScanBytes& bytes, const ScanState& state) const {
  ScanBitReader reader(bytes, state);
  McuResult result;
  result.mcu = state.mcu;
  result.mcu_position = state.mcu_position();
  // Drops any unread bits of the current byte first, so padding is not taken for data. The reader
  // is local and the state const, so the check can be repeated.
  const MarkerHere marker = reader.marker_here();
  result.fault_position = marker.position;
  if (marker.stop == BitStop::kDry) {
    result.error = ScanError::kNeedBytes;
  } else if (marker.stop == BitStop::kNone) {
    result.error = ScanError::kRestartMissing;
  } else if (marker.code == 0xD9) {
    // Only this branch looks at whether the scan is complete; anything other than EOI is an error
    // either way.
    result.error = complete(state) ? ScanError::kNone : ScanError::kEarlyEnd;
    if (result.ok()) result.fault_position = marker.end;
  } else if (marker.code >= 0xD0 && marker.code <= 0xD7) {
    result.error = ScanError::kRestartEarly;
  } else {
    result.error = ScanError::kForeignMarker;
  }
  return result;
}

}  // namespace sarvelt::picture
