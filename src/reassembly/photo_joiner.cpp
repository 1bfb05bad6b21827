// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/photo_joiner.h"

#include <algorithm>
#include <cstring>

namespace sarvelt {

using picture::McuResult;
using picture::ScanError;

namespace {

// How far a continuation's rows may join worse than the photo's own: its
// mean join across MCU edges at most this many times the photo's, or this
// much above it, whichever is more. A cluster of another photo or of other
// data joins many times worse, where it decodes at all.
constexpr double kJoinFactor = 2.0;
constexpr double kJoinMargin = 4.0;
// A piece has ended where a cluster's rows join this much worse than the
// photo's own, though its data decode: judged over at least kJudgedMcus.
constexpr double kBreakFactor = 3.0;
constexpr double kBreakMargin = 6.0;
constexpr uint32_t kJudgedMcus = 8;
// A trial stops at its first MCU that joins this many times worse than the
// limit: it cannot come back under it.
constexpr double kRejectFactor = 4.0;
// The photo's own joins, before many are scored: a smooth photo's rows
// differ by a few levels.
constexpr double kFirstReference = 6.0;
constexpr uint32_t kReferenceMcus = 8;

}  // namespace

// The logical run of bytes a place goes on over: its carry, then `bytes`.
class PhotoJoiner::Feed : public picture::ScanBytes {
 public:
  Feed(const Place& place, uint64_t position, std::span<const uint8_t> bytes)
      : place_(place), position_(position), bytes_(bytes) {}
  std::span<const uint8_t> bytes_from(uint64_t p) override {
    if (p >= place_.carry_start && p - place_.carry_start < place_.carry_size)
      return {place_.carry.get() + (p - place_.carry_start),
              place_.carry_size - static_cast<size_t>(p - place_.carry_start)};
    if (p >= position_ && p - position_ < bytes_.size())
      return bytes_.subspan(static_cast<size_t>(p - position_));
    return {};
  }

 private:
  const Place& place_;
  uint64_t position_;
  std::span<const uint8_t> bytes_;
};

PhotoJoiner::PhotoJoiner(uint32_t start_sector, std::span<const uint8_t> header,
                         const ClusterGrid& grid)
    : start_sector_(start_sector), grid_(grid), next_sector_(start_sector) {
  const picture::JpegHeader read = picture::read_jpeg_header(header);
  if (read.fault != picture::HeaderFault::kNone || read.frame.mcu_count() == 0) return;
  frame_ = std::make_unique<picture::JpegFrame>(read.frame);
  decoder_ = std::make_unique<picture::ScanDecoder>(*frame_, picture::ScanDecoder::Samples::kEdges);
  mcu_ = std::make_unique<picture::McuBlocks>();
  for (Place* place : {&current_, &trial_}) {
    place->rows = std::make_unique<picture::EdgeRows>(*frame_);
    place->carry = std::make_unique<uint8_t[]>(kCarryBytes);
  }
  for (Boundary& b : boundaries_) {
    b.place.rows = std::make_unique<picture::EdgeRows>(*frame_);
    b.place.carry = std::make_unique<uint8_t[]>(kCarryBytes);
  }
  break_.place.rows = std::make_unique<picture::EdgeRows>(*frame_);
  break_.place.carry = std::make_unique<uint8_t[]>(kCarryBytes);
  current_.state = decoder_->start(frame_->scan_offset);
  current_.carry_start = frame_->scan_offset;
  phase_ = Phase::kDecoding;
  start_piece(start_sector);
}

double PhotoJoiner::break_limit() const {
  const double reference =
      photo_joins_.count >= kReferenceMcus ? photo_joins_.mean() : kFirstReference;
  return std::max(reference * kBreakFactor, reference + kBreakMargin);
}

double PhotoJoiner::accept_limit() const {
  // The photo's own joins, or those of the rows just before the break where
  // they are rougher (a part of the picture with more detail).
  double reference = photo_joins_.count >= kReferenceMcus ? photo_joins_.mean() : kFirstReference;
  if (break_.valid) reference = std::max(reference, break_.before_mean);
  return std::max(reference * kJoinFactor, reference + kJoinMargin);
}

void PhotoJoiner::copy_place(const Place& from, Place& to) {
  to.state = from.state;
  *to.rows = *from.rows;
  to.carry_start = from.carry_start;
  to.carry_size = from.carry_size;
  std::memcpy(to.carry.get(), from.carry.get(), from.carry_size);
}

void PhotoJoiner::keep_carry(Place& place, uint64_t position, std::span<const uint8_t> bytes) {
  const uint64_t from = place.state.mcu_position();
  const uint64_t end = position + bytes.size();
  if (from >= end) {
    place.carry_start = from;
    place.carry_size = 0;
    return;
  }
  const size_t size = static_cast<size_t>(end - from);
  if (size > kCarryBytes) {
    // An MCU longer than the carry: no photo has one.
    broke_ = true;
    phase_ = Phase::kLost;
    return;
  }
  uint8_t* out = place.carry.get();
  // From the old carry first (it is moved down within itself), then the bytes.
  size_t done = 0;
  if (from < position) {
    const size_t from_carry = static_cast<size_t>(position - from);
    std::memmove(out, place.carry.get() + (from - place.carry_start), from_carry);
    done = from_carry;
  }
  const size_t skip = from > position ? static_cast<size_t>(from - position) : 0;
  std::memcpy(out + done, bytes.data() + skip, bytes.size() - skip);
  place.carry_start = from;
  place.carry_size = size;
}

McuResult PhotoJoiner::decode_over(Place& place, uint64_t position, std::span<const uint8_t> bytes,
                                   Joins& joins, double reject_above) {
  Feed feed(place, position, bytes);
  McuResult result;
  for (;;) {
    result = decoder_->decode_mcu(feed, place.state, *mcu_);
    if (!result.ok()) return result;
    const picture::EdgeJoin join = picture::join_above(*mcu_, *place.rows);
    place.rows->keep(*mcu_);
    uint32_t samples = 0;
    for (int c = 0; c < picture::kMaxComponents; ++c) samples += join.samples[c];
    if (samples == 0) continue;
    joins.sum += join.mean();
    ++joins.count;
    if (joins.count >= kJudgedMcus / 2 && joins.mean() > reject_above) {
      // Rows that join this badly end the trial as a fault does.
      result.error = ScanError::kInvalidCode;
      result.fault_position = place.state.mcu_position();
      return result;
    }
  }
}

void PhotoJoiner::start_piece(uint64_t sector) {
  if (piece_count_ == kMaxPieces) {
    broke_ = true;
    phase_ = Phase::kLost;
    return;
  }
  pieces_[piece_count_++] = PhotoPiece{sector, 0};
  piece_start_ = fed_;
  newest_ = -1;
  for (Boundary& b : boundaries_) b.valid = false;
}

void PhotoJoiner::end_piece(uint64_t position) {
  pieces_[piece_count_ - 1].bytes = position - piece_start_;
}

void PhotoJoiner::finish(uint64_t end_position) {
  end_piece(end_position);
  phase_ = piece_count_ == 1 ? Phase::kWhole : Phase::kJoined;
}

void PhotoJoiner::take_next(uint64_t sector, std::span<const uint8_t> bytes) {
  if (phase_ != Phase::kDecoding) return;
  const uint64_t position = fed_;
  // A boundary crossed: kept, with how the cluster before it joined.
  if (position > piece_start_) record_boundary(position, sector);
  cluster_joins_ = Joins{};
  fed_ = position + bytes.size();
  next_sector_ = sector + bytes.size() / 512;
  Feed feed(current_, position, bytes);
  if (!awaiting_end_) {
    Joins joins;
    const double limit = break_limit();
    const McuResult result = decode_over(current_, position, bytes, joins, 1e300);
    cluster_joins_ = joins;
    // Data that decode but whose rows no longer join the rows above are
    // another photo's: the piece ended at this cluster's start.
    if (joins.count >= kJudgedMcus && joins.mean() > limit) {
      break_at_fault(position);
      return;
    }
    photo_joins_.sum += joins.sum;
    photo_joins_.count += joins.count;
    if (result.error == ScanError::kNeedBytes) {
      keep_carry(current_, position, bytes);
      return;
    }
    if (result.error != ScanError::kScanComplete) {
      break_at_fault(result.fault_position);
      return;
    }
    awaiting_end_ = true;
  }
  const McuResult end = decoder_->check_end(feed, current_.state);
  if (end.ok()) {
    finish(end.fault_position);
  } else if (end.error == ScanError::kNeedBytes) {
    keep_carry(current_, position, bytes);
  } else {
    break_at_fault(end.fault_position);
  }
}

void PhotoJoiner::record_boundary(uint64_t position, uint64_t sector) {
  newest_ = (newest_ + 1) % kSnapshots;
  Boundary& b = boundaries_[newest_];
  copy_place(current_, b.place);
  b.position = position;
  b.sector = sector;
  b.before_mean = cluster_joins_.mean();
  b.photo_joins = photo_joins_;
  b.awaiting_end = awaiting_end_;
  b.valid = true;
}

void PhotoJoiner::next_is_taken() {
  if (phase_ != Phase::kDecoding) return;
  // The boundary in front of the cluster that is another's.
  record_boundary(fed_, next_sector_);
  break_at_fault(fed_);
}

void PhotoJoiner::break_at_fault(uint64_t fault_position) {
  broke_ = true;
  // The latest boundary at or before the fault; then earlier ones while the
  // cluster in front of the chosen one joined badly (its data were already
  // another's).
  int chosen = -1;
  for (int age = 0; age < kSnapshots; ++age) {
    const int i = ((newest_ - age) % kSnapshots + kSnapshots) % kSnapshots;
    const Boundary& b = boundaries_[i];
    if (newest_ < 0 || !b.valid || b.position > fault_position) continue;
    if (chosen < 0) {
      chosen = i;
      continue;
    }
    const Boundary& later = boundaries_[chosen];
    // `later` is kept unless the cluster between b and it joined badly.
    const Joins& at_b = b.photo_joins;
    const double reference = at_b.count >= kReferenceMcus ? at_b.mean() : kFirstReference;
    if (later.before_mean > std::max(reference * kJoinFactor, reference + kJoinMargin))
      chosen = i;
    else
      break;
  }
  if (chosen < 0) {
    phase_ = Phase::kLost;
    return;
  }
  Boundary& b = boundaries_[chosen];
  if (b.position == piece_start_ && piece_count_ > 1) {
    // Back to where the piece began: the cluster taken for it was not the
    // photo's; the search goes on from the break before it.
    --piece_count_;
  } else {
    end_piece(b.position);
  }
  copy_place(b.place, break_.place);
  break_.position = b.position;
  break_.sector = b.sector;
  break_.photo_joins = b.photo_joins;
  break_.before_mean = b.before_mean;
  break_.awaiting_end = b.awaiting_end;
  break_.valid = true;
  photo_joins_ = b.photo_joins;
  awaiting_end_ = b.awaiting_end;
  phase_ = Phase::kSearching;
}

bool PhotoJoiner::try_cluster(uint64_t sector, std::span<const uint8_t> bytes) {
  if (phase_ != Phase::kSearching) return false;
  ++trials_;
  copy_place(break_.place, trial_);
  const uint64_t position = break_.position;
  Feed feed(trial_, position, bytes);
  Joins joins;
  uint64_t end_position = 0;
  bool ends = false;
  if (!break_.awaiting_end) {
    const double limit = accept_limit();
    const McuResult result = decode_over(trial_, position, bytes, joins, limit * kRejectFactor);
    if (result.error == ScanError::kScanComplete) {
      const McuResult end = decoder_->check_end(feed, trial_.state);
      if (!end.ok()) return false;
      ends = true;
      end_position = end.fault_position;
    } else if (result.error != ScanError::kNeedBytes) {
      return false;
    }
    // Judged by its rows: a cluster that scores none cannot be told apart.
    if (joins.count == 0 || joins.mean() > limit) return false;
  } else {
    const McuResult end = decoder_->check_end(feed, trial_.state);
    if (!end.ok()) return false;
    ends = true;
    end_position = end.fault_position;
  }
  // Taken: the trial's place is the photo's now.
  std::swap(current_, trial_);
  fed_ = position;
  start_piece(sector);
  if (phase_ == Phase::kLost) return true;
  // The break itself stays a boundary: if the piece fails in its next
  // cluster, the search may go on from there.
  newest_ = 0;
  copy_place(break_.place, boundaries_[0].place);
  boundaries_[0].position = position;
  boundaries_[0].sector = break_.sector;
  boundaries_[0].before_mean = 1e300;
  boundaries_[0].photo_joins = break_.photo_joins;
  boundaries_[0].awaiting_end = break_.awaiting_end;
  boundaries_[0].valid = true;
  fed_ = position + bytes.size();
  next_sector_ = sector + bytes.size() / 512;
  photo_joins_.sum += joins.sum;
  photo_joins_.count += joins.count;
  cluster_joins_ = joins;
  phase_ = Phase::kDecoding;
  if (ends) {
    finish(end_position);
    return true;
  }
  keep_carry(current_, position, bytes);
  return true;
}

void PhotoJoiner::end_of_disk() {
  if (phase_ == Phase::kDecoding || phase_ == Phase::kSearching) phase_ = Phase::kLost;
}

}  // namespace sarvelt
