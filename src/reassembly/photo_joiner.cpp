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
// A trial stops once the mean of at least kJudgedMcus of its MCUs joins
// this many times worse than the limit: it cannot come back under it.
constexpr double kRejectFactor = 4.0;
constexpr uint32_t kJudgedMcus = 4;
// Where data decode with no restart markers to keep them in step, another
// photo's data of the same tables decode too once the codes fall back into
// step: a piece has ended where a cluster's rows join this much worse than
// the photo's own. The same measure tells, at a fault, whether the piece
// ended before the cluster in front of it.
constexpr double kBreakFactor = 3.0;
constexpr double kBreakMargin = 6.0;
// The photo's own joins, before many are scored: a smooth photo's rows
// differ by a few levels.
constexpr double kFirstReference = 6.0;
constexpr uint32_t kReferenceMcus = 8;
// The bytes read again at a time to work out the rows above a break.
constexpr uint32_t kRereadSectors = 32;
// Zero bytes no photo's data hold this many of in a row. Such a run decodes
// (every table's all-zero code), as blocks no encoder writes: it is a
// cluster never written, or a small file's slack.
constexpr size_t kZeroRunBytes = 64;

// Where the first run of kZeroRunBytes zero bytes in `bytes` begins;
// bytes.size() when there is none.
size_t zero_run_in(std::span<const uint8_t> bytes) {
  size_t run = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    run = bytes[i] == 0 ? run + 1 : 0;
    if (run == kZeroRunBytes) return i + 1 - kZeroRunBytes;
  }
  return bytes.size();
}

// Takes every MCU and keeps nothing: the data alone are followed.
class Unseen : public picture::McuSink {
 public:
  bool take(const picture::McuBlocks&) override { return true; }
};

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

// The photo's bytes already read, from its pieces on the disk, up to `end`.
class PhotoJoiner::PieceBytes : public picture::ScanBytes {
 public:
  PieceBytes(const PhotoJoiner& photo, uint64_t end) : photo_(photo), end_(end) {}
  std::span<const uint8_t> bytes_from(uint64_t p) override {
    if (p >= end_) return {};
    if (p < held_start_ || p >= held_start_ + held_size_) {
      if (!read_around(p)) return {};
    }
    const size_t at = static_cast<size_t>(p - held_start_);
    return {photo_.reread_.get() + at, held_size_ - at};
  }

 private:
  bool read_around(uint64_t p) {
    uint64_t piece_start = 0;
    for (size_t i = 0; i < photo_.piece_count_; ++i) {
      const PhotoPiece& piece = photo_.pieces_[i];
      const bool last = i + 1 == photo_.piece_count_;
      const uint64_t length = last ? photo_.fed_ - piece_start : piece.bytes;
      if (p < piece_start + length) {
        const uint64_t into = p - piece_start;
        const uint64_t sector = piece.first_sector + into / 512;
        const uint64_t skip = into % 512;
        uint64_t size = std::min<uint64_t>(uint64_t{kRereadSectors} * 512, length - (into - skip));
        size = std::min(size, end_ - (p - skip));
        const auto sectors = static_cast<uint32_t>((size + 511) / 512);
        if (!photo_.disk_.read(sector, std::min(sectors, kRereadSectors), photo_.reread_.get()))
          return false;
        held_start_ = p - skip;
        held_size_ = static_cast<size_t>(std::min<uint64_t>(size, uint64_t{kRereadSectors} * 512));
        return held_size_ > skip;
      }
      piece_start += length;
    }
    return false;
  }
  const PhotoJoiner& photo_;
  uint64_t end_;
  uint64_t held_start_ = 0;
  size_t held_size_ = 0;
};

PhotoJoiner::PhotoJoiner(uint32_t start_sector, std::span<const uint8_t> header,
                         SectorSource& disk)
    : start_sector_(start_sector), disk_(disk), next_sector_(start_sector) {
  const picture::JpegHeader read = picture::read_jpeg_header(header);
  if (read.fault != picture::HeaderFault::kNone || read.frame.mcu_count() == 0) return;
  frame_ = std::make_unique<picture::JpegFrame>(read.frame);
  follower_ = std::make_unique<picture::ScanDecoder>(*frame_, picture::ScanDecoder::Samples::kNone);
  scorer_ = std::make_unique<picture::ScanDecoder>(*frame_, picture::ScanDecoder::Samples::kEdges);
  make_buffers();
  scored_follow_ = frame_->restart_interval == 0;
  current_rows_ = std::make_unique<picture::EdgeRows>(*frame_);
  break_rows_ = std::make_unique<picture::EdgeRows>(*frame_);
  for (auto& rows : candidate_rows_) rows = std::make_unique<picture::EdgeRows>(*frame_);
  trial_rows_ = std::make_unique<picture::EdgeRows>(*frame_);
  fresh_rows_ = std::make_unique<picture::EdgeRows>(*frame_);
  current_.state = follower_->start(frame_->scan_offset);
  current_.carry_start = frame_->scan_offset;
  row_start_ = previous_row_start_ = older_row_start_ = current_.state;
  phase_ = Phase::kDecoding;
  start_piece(start_sector);
}

void PhotoJoiner::make_buffers() {
  mcu_ = std::make_unique<picture::McuBlocks>();
  reread_ = std::make_unique<uint8_t[]>(size_t{kRereadSectors} * 512);
  for (Place* place : {&current_, &trial_, &break_.place}) {
    place->carry = std::make_unique<uint8_t[]>(kCarryBytes);
  }
  for (Boundary& b : boundaries_) b.place.carry = std::make_unique<uint8_t[]>(kCarryBytes);
}

std::unique_ptr<picture::EdgeRows> PhotoJoiner::copy_rows(
    const std::unique_ptr<picture::EdgeRows>& rows) {
  return rows ? std::make_unique<picture::EdgeRows>(*rows) : nullptr;
}

PhotoJoiner::PhotoJoiner(const PhotoJoiner& other)
    : start_sector_(other.start_sector_),
      log_(other.log_),
      disk_(other.disk_),
      phase_(other.phase_),
      newest_(other.newest_),
      row_start_(other.row_start_),
      previous_row_start_(other.previous_row_start_),
      older_row_start_(other.older_row_start_),
      reference_(other.reference_),
      scored_follow_(other.scored_follow_),
      running_(other.running_),
      trial_joins_(other.trial_joins_),
      awaiting_end_(other.awaiting_end_),
      broke_(other.broke_),
      fed_(other.fed_),
      next_sector_(other.next_sector_),
      trials_(other.trials_),
      piece_count_(other.piece_count_),
      piece_start_(other.piece_start_) {
  std::copy(other.pieces_, other.pieces_ + kMaxPieces, pieces_);
  if (!other.frame_) return;
  frame_ = std::make_unique<picture::JpegFrame>(*other.frame_);
  follower_ = std::make_unique<picture::ScanDecoder>(*other.follower_);
  scorer_ = std::make_unique<picture::ScanDecoder>(*other.scorer_);
  make_buffers();
  copy_place(other.current_, current_);
  copy_place(other.trial_, trial_);
  copy_boundary(other.break_, break_);
  for (int i = 0; i < kSnapshots; ++i) {
    copy_boundary(other.boundaries_[i], boundaries_[i]);
    candidate_rows_[i] = copy_rows(other.candidate_rows_[i]);
  }
  break_rows_ = copy_rows(other.break_rows_);
  trial_rows_ = copy_rows(other.trial_rows_);
  fresh_rows_ = copy_rows(other.fresh_rows_);
  current_rows_ = copy_rows(other.current_rows_);
}

std::unique_ptr<PhotoJoiner> PhotoJoiner::copy() const {
  return std::unique_ptr<PhotoJoiner>(new PhotoJoiner(*this));
}

std::unique_ptr<PhotoJoiner> PhotoJoiner::take_pending_break() { return std::move(pending_break_); }

double PhotoJoiner::accept_limit() const { return limit_for(reference_, kJoinFactor, kJoinMargin); }

void PhotoJoiner::copy_place(const Place& from, Place& to) {
  to.state = from.state;
  to.carry_start = from.carry_start;
  to.carry_size = from.carry_size;
  std::memcpy(to.carry.get(), from.carry.get(), from.carry_size);
}

void PhotoJoiner::copy_boundary(const Boundary& from, Boundary& to) {
  copy_place(from.place, to.place);
  to.row_before = from.row_before;
  to.position = from.position;
  to.sector = from.sector;
  to.awaiting_end = from.awaiting_end;
  to.valid = from.valid;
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

McuResult PhotoJoiner::follow(Place& place, uint64_t position, std::span<const uint8_t> bytes) {
  Feed feed(place, position, bytes);
  Unseen unseen;
  const uint32_t columns = frame_->mcu_columns;
  for (;;) {
    const uint32_t left_in_row = columns - place.state.mcu % columns;
    const McuResult result = follower_->decode_mcus(feed, place.state, unseen, left_in_row);
    if (!result.ok()) return result;
    // A row ended: the state stands where the next one begins.
    note_row_start(place.state);
  }
}

void PhotoJoiner::note_row_start(const picture::ScanState& state) {
  older_row_start_ = previous_row_start_;
  previous_row_start_ = row_start_;
  row_start_ = state;
}

bool PhotoJoiner::score_mcu(picture::EdgeRows& rows, double* mean) const {
  const picture::EdgeJoin join = picture::join_above(*mcu_, rows);
  rows.keep(*mcu_);
  uint32_t samples = 0;
  for (int c = 0; c < picture::kMaxComponents; ++c) samples += join.samples[c];
  *mean = join.mean();
  return samples > 0;
}

McuResult PhotoJoiner::decode_scored(Place& place, picture::EdgeRows& rows, uint64_t position,
                                     std::span<const uint8_t> bytes, Joins& joins,
                                     double reject_above, bool note_rows) {
  Feed feed(place, position, bytes);
  McuResult result;
  for (;;) {
    result = scorer_->decode_mcu(feed, place.state, *mcu_);
    if (!result.ok()) return result;
    if (note_rows && place.state.mcu % frame_->mcu_columns == 0) note_row_start(place.state);
    double mean;
    if (!score_mcu(rows, &mean)) continue;
    joins.add(mean);
    if (joins.count >= kJudgedMcus && joins.mean() > reject_above) {
      // Rows that join this badly end the trial as a fault does.
      result.error = ScanError::kInvalidCode;
      result.fault_position = place.state.mcu_position();
      return result;
    }
  }
}

double PhotoJoiner::limit_for(const Joins& reference, double factor, double margin) {
  const double mean = reference.count >= kReferenceMcus ? reference.mean() : kFirstReference;
  return std::max(mean * factor, mean + margin);
}

bool PhotoJoiner::choose_break(const int* order, int count, int* chosen) {
  *break_rows_ = *fresh_rows_;
  const Boundary& latest = boundaries_[order[count - 1]];
  PieceBytes again(*this, latest.position);
  picture::ScanState state = boundaries_[order[0]].row_before;
  // The first row decoded has no rows above it yet: only the MCUs after it
  // are scored. joins[0]: those before the first boundary; joins[k]: those
  // between boundaries k - 1 and k, the cluster in front of boundary k.
  const uint32_t scored_from = (state.mcu / frame_->mcu_columns + 1) * frame_->mcu_columns;
  Joins joins[kSnapshots];
  int reached = 0;
  for (;;) {
    while (reached < count && state.mcu == boundaries_[order[reached]].place.state.mcu) {
      if (!(state == boundaries_[order[reached]].place.state)) return false;
      *candidate_rows_[reached] = *break_rows_;
      ++reached;
    }
    if (reached == count) break;
    const McuResult result = scorer_->decode_mcu(again, state, *mcu_);
    if (!result.ok() || state.mcu > boundaries_[order[reached]].place.state.mcu) return false;
    double mean;
    if (!score_mcu(*break_rows_, &mean) || mcu_->mcu < scored_from) continue;
    joins[reached].add(mean);
  }
  // The latest boundary, or an earlier one while the cluster in front of it
  // joined against the photo's own rows before it as badly as another
  // photo's data do: as the data's following judges a cluster, so that a
  // photo whose picture only turns busier keeps the cluster it decoded.
  int c = count - 1;
  while (c > 0) {
    Joins before;
    for (int i = 0; i < c; ++i) before.add(joins[i]);
    if (joins[c].count < kJudgedMcus ||
        joins[c].mean() <= limit_for(before, kBreakFactor, kBreakMargin))
      break;
    --c;
  }
  *chosen = c;
  *break_rows_ = *candidate_rows_[c];
  reference_ = Joins{};
  for (int i = 0; i <= c; ++i) reference_.add(joins[i]);
  return true;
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

void PhotoJoiner::record_boundary(uint64_t position, uint64_t sector) {
  newest_ = (newest_ + 1) % kSnapshots;
  Boundary& b = boundaries_[newest_];
  copy_place(current_, b.place);
  // The rows above its next MCU come from the MCU row before that MCU's;
  // the row before that one is decoded first, for the rows above those.
  b.row_before = older_row_start_;
  b.position = position;
  b.sector = sector;
  b.awaiting_end = awaiting_end_;
  b.valid = true;
}

void PhotoJoiner::take_next(uint64_t sector, std::span<const uint8_t> bytes) {
  if (phase_ != Phase::kDecoding) return;
  const uint64_t position = fed_;
  // A boundary crossed: kept.
  if (position > piece_start_) record_boundary(position, sector);
  fed_ = position + bytes.size();
  next_sector_ = sector + bytes.size() / 512;
  Feed feed(current_, position, bytes);
  // Where a run of zero bytes begins (fed_ when none does).
  const uint64_t zeros_at = position + zero_run_in(bytes);
  if (!awaiting_end_) {
    McuResult result;
    if (scored_follow_) {
      Joins cluster;
      result = decode_scored(current_, *current_rows_, position, bytes, cluster, 1e300, true);
      // Data that decode, whose rows no longer join the rows above: another
      // photo's, in step with this one's tables.
      if (cluster.count >= 2 * kJudgedMcus && running_.count >= kReferenceMcus &&
          cluster.mean() > limit_for(running_, kBreakFactor, kBreakMargin)) {
        // Or only the picture changing there: the data that follow tell
        // (see has_pending_break). The photo as it would stand, had its
        // piece ended here, is kept aside; the data go on being decoded.
        if (!pending_break_) {
          pending_break_ = copy();
          pending_break_->break_at_fault(position);
        }
      } else {
        running_.add(cluster);
      }
    } else {
      result = follow(current_, position, bytes);
    }
    if (result.error == ScanError::kNeedBytes) {
      // Every byte was decoded: a run of zeros among them is none of the
      // photo's data.
      if (zeros_at < fed_) {
        break_at_fault(zeros_at);
        return;
      }
      keep_carry(current_, position, bytes);
      return;
    }
    if (result.error != ScanError::kScanComplete) {
      break_at_fault(std::min(result.fault_position, zeros_at));
      return;
    }
    awaiting_end_ = true;
  }
  const McuResult end = follower_->check_end(feed, current_.state);
  if (end.ok() && zeros_at < end.fault_position) {
    break_at_fault(zeros_at);
  } else if (end.ok()) {
    finish(end.fault_position);
  } else if (end.error == ScanError::kNeedBytes) {
    keep_carry(current_, position, bytes);
  } else {
    break_at_fault(end.fault_position);
  }
}

void PhotoJoiner::next_is_taken() {
  if (phase_ != Phase::kDecoding) return;
  // The boundary in front of the cluster that is another's.
  record_boundary(fed_, next_sector_);
  break_at_fault(fed_);
}

void PhotoJoiner::break_at_fault(uint64_t fault_position) {
  broke_ = true;
  // The boundaries at or before the fault, oldest first.
  int order[kSnapshots];
  int count = 0;
  for (int age = kSnapshots - 1; age >= 0 && newest_ >= 0; --age) {
    const int i = ((newest_ - age) % kSnapshots + kSnapshots) % kSnapshots;
    if (boundaries_[i].valid && boundaries_[i].position <= fault_position) order[count++] = i;
  }
  int chosen = 0;
  if (count == 0 || !choose_break(order, count, &chosen)) {
    phase_ = Phase::kLost;
    return;
  }
  const Boundary& b = boundaries_[order[chosen]];
  if (b.position == piece_start_ && piece_count_ > 1) {
    // Back to where the piece began: the cluster taken for it was not the
    // photo's; the search goes on from the break before it.
    --piece_count_;
    piece_start_ = b.position - pieces_[piece_count_ - 1].bytes;
  } else {
    end_piece(b.position);
  }
  fed_ = b.position;
  copy_boundary(b, break_);
  awaiting_end_ = b.awaiting_end;
  phase_ = Phase::kSearching;
}

bool PhotoJoiner::try_cluster(uint64_t sector, std::span<const uint8_t> bytes) {
  if (phase_ != Phase::kSearching) return false;
  ++trials_;
  copy_place(break_.place, trial_);
  const uint64_t position = break_.position;
  Feed feed(trial_, position, bytes);
  uint64_t end_position = 0;
  bool ends = false;
  // A run of zero bytes in the data the photo would go on with: none of its.
  const uint64_t zeros_at = position + zero_run_in(bytes);
  if (!break_.awaiting_end) {
    const double limit = accept_limit();
    *trial_rows_ = *break_rows_;
    Joins joins;
    const McuResult result = decode_scored(trial_, *trial_rows_, position, bytes, joins,
                                           limit * kRejectFactor, false);
    trial_joins_ = joins;
    if (result.error == ScanError::kScanComplete) {
      const McuResult end = scorer_->check_end(feed, trial_.state);
      if (!end.ok() || zeros_at < end.fault_position) return false;
      ends = true;
      end_position = end.fault_position;
    } else if (result.error != ScanError::kNeedBytes || zeros_at < position + bytes.size()) {
      return false;
    }
    // Judged by its rows: a cluster that scores none cannot be told apart.
    if (joins.count == 0 || joins.mean() > limit) return false;
  } else {
    const McuResult end = scorer_->check_end(feed, trial_.state);
    if (!end.ok() || zeros_at < end.fault_position) return false;
    ends = true;
    end_position = end.fault_position;
  }
  // Taken: the trial's place (and rows) are the photo's now.
  std::swap(current_, trial_);
  std::swap(current_rows_, trial_rows_);
  running_ = reference_;
  running_.add(trial_joins_);
  fed_ = position;
  start_piece(sector);
  if (phase_ == Phase::kLost) return true;
  // The break itself stays a boundary: if the piece fails in its next
  // cluster, the search may go on from there.
  newest_ = 0;
  copy_boundary(break_, boundaries_[0]);
  fed_ = position + bytes.size();
  next_sector_ = sector + bytes.size() / 512;
  // The rows the decoding goes on from: the data alone from here.
  row_start_ = previous_row_start_ = older_row_start_ = break_.row_before;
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
