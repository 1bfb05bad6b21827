// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/scan_bit_reader.h"

namespace sarvelt::picture {

namespace {

uint64_t load_8_bytes(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | p[i];
  return value;
}

// True when one of the top `n` bytes of `value` may be FF: never false for
// one that is (a byte below a true FF may show as one too).
bool may_hold_ff(uint64_t value, int n) {
  const uint64_t inverted = ~value;
  const uint64_t zero_bytes =
      (inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull;
  return (zero_bytes & (~uint64_t{0} << (64 - 8 * n))) != 0;
}

}  // namespace

ScanBitReader::ScanBitReader(ScanBytes& bytes, const ScanState& state)
    : bytes_(&bytes),
      bits_(state.bit_count ? uint64_t{state.bits} << (64 - state.bit_count) : 0),
      count_(state.bit_count),
      next_(state.next_byte),
      first_next_(state.next_byte),
      first_width_(state.partial_width) {}

bool ScanBitReader::hold(uint64_t position) {
  if (span_ && position - span_first_ < span_size_) return true;
  const std::span<const uint8_t> span = bytes_->bytes_from(position);
  if (span.empty()) return false;
  span_ = span.data();
  span_first_ = position;
  span_size_ = span.size();
  return true;
}

int ScanBitReader::byte_at(uint64_t position) {
  if (!hold(position)) return -1;
  return span_[position - span_first_];
}

void ScanBitReader::refill() {
  while (count_ <= 56 && stop_ == BitStop::kNone) {
    if (!hold(next_)) {
      stop_ = BitStop::kDry;
      stop_position_ = next_;
      return;
    }
    const uint64_t offset = next_ - span_first_;
    // Several bytes at once when none of them is FF.
    const int wanted = (64 - count_) >> 3;
    if (span_size_ - offset >= 8) {
      const uint64_t ahead = load_8_bytes(span_ + offset);
      if (!may_hold_ff(ahead, wanted)) {
        const uint64_t taken = wanted == 8 ? ahead : ahead >> (64 - 8 * wanted);
        bits_ |= taken << (64 - count_ - 8 * wanted);
        count_ += 8 * wanted;
        next_ += static_cast<uint64_t>(wanted);
        continue;
      }
    }
    const uint8_t byte = span_[offset];
    if (byte != 0xFF) {
      bits_ |= uint64_t{byte} << (56 - count_);
      count_ += 8;
      ++next_;
      continue;
    }
    // FF: a data byte when a stuffed zero follows, else a marker (its fill
    // bytes and code may lie in the next piece).
    const int after = byte_at(next_ + 1);
    if (after < 0) {
      stop_ = BitStop::kDry;
      stop_position_ = next_;
      return;
    }
    if (after == 0) {
      bits_ |= uint64_t{0xFF} << (56 - count_);
      count_ += 8;
      next_ += 2;
      continue;
    }
    uint64_t code_at = next_ + 1;
    int code = after;
    while (code == 0xFF) code = byte_at(++code_at);
    stop_position_ = next_;
    if (code < 0) {
      stop_ = BitStop::kDry;
      return;
    }
    stop_ = BitStop::kMarker;
    stop_marker_ = static_cast<uint8_t>(code);
  }
}

void ScanBitReader::return_whole_bytes() {
  const int partial = count_ & 7;
  for (int whole = count_ >> 3; whole > 0; --whole) {
    const auto value = static_cast<uint8_t>(bits_ >> (64 - partial - 8 * whole));
    next_ -= value == 0xFF ? 2 : 1;
  }
  count_ = partial;
  bits_ = partial ? bits_ & (~uint64_t{0} << (64 - partial)) : 0;
  // Whatever stopped the bits lies past the bytes returned: found again.
  stop_ = BitStop::kNone;
}

void ScanBitReader::save(ScanState& state) {
  return_whole_bytes();
  state.next_byte = next_;
  state.bit_count = static_cast<uint8_t>(count_);
  state.bits = static_cast<uint8_t>(count_ ? bits_ >> (64 - count_) : 0);
  uint8_t width = 0;
  if (count_ > 0) {
    if (next_ == first_next_) {
      width = first_width_;
    } else {
      // The byte was read here: FF (and its stuffed zero) only when its
      // unread bits are all ones and FF 00 stands before next_.
      const bool ones = state.bits == (1u << count_) - 1;
      width = ones && next_ >= 2 && byte_at(next_ - 1) == 0 && byte_at(next_ - 2) == 0xFF ? 2 : 1;
    }
  }
  state.partial_width = width;
}

uint64_t ScanBitReader::bit_position() {
  const ScanBitReader kept = *this;
  ScanState place;
  save(place);
  const uint64_t position = place.mcu_position();
  *this = kept;
  return position;
}

MarkerHere ScanBitReader::marker_here() {
  return_whole_bytes();
  count_ = 0;
  bits_ = 0;
  MarkerHere here;
  here.position = next_;
  int byte = byte_at(next_);
  if (byte < 0) {
    here.stop = BitStop::kDry;
    return here;
  }
  if (byte != 0xFF) return here;  // data
  uint64_t at = next_ + 1;
  do byte = byte_at(at++);
  while (byte == 0xFF);
  if (byte < 0) {
    here.stop = BitStop::kDry;
    return here;
  }
  if (byte == 0) return here;  // a stuffed FF: data
  here.stop = BitStop::kMarker;
  here.code = static_cast<uint8_t>(byte);
  here.end = at;
  return here;
}

void ScanBitReader::skip_marker(const MarkerHere& marker) {
  next_ = marker.end;
  count_ = 0;
  bits_ = 0;
  stop_ = BitStop::kNone;
}

}  // namespace sarvelt::picture
