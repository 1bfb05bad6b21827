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

// Whether the end marker that ends at `at` in `feed` is followed by more of
// a header (tables, a frame, a scan, an application segment): it was an
// embedded thumbnail's end, inside another image's header, not a photo's.
// After a photo's own end the cluster holds what was there before, which
// begins with no such marker but by chance.
bool header_follows(picture::ScanBytes& feed, uint64_t at) {
  uint8_t next[2];
  for (unsigned i = 0; i < 2; ++i) {
    const std::span<const uint8_t> bytes = feed.bytes_from(at + i);
    if (bytes.empty()) return false;
    next[i] = bytes[0];
  }
  if (next[0] != 0xFF) return false;
  const uint8_t m = next[1];
  return (m >= 0xC0 && m <= 0xCF) || m == 0xDA || m == 0xDB || m == 0xDD ||
         (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

// Takes every MCU and keeps nothing: the data alone are followed.
class Unseen : public picture::McuSink {
 public:
  bool take(const picture::McuBlocks&) override { return true; }
};

}  // namespace

// The logical run of bytes a snapshot goes on over: its carry, then `bytes`.
class PhotoJoiner::Feed : public picture::ScanBytes {
 public:
  Feed(const Snapshot& snapshot, uint64_t position, std::span<const uint8_t> bytes)
      : snapshot_(snapshot), position_(position), bytes_(bytes) {}
  std::span<const uint8_t> bytes_from(uint64_t p) override {
    if (p >= snapshot_.carry_start && p - snapshot_.carry_start < snapshot_.carry_size)
      return {snapshot_.carry.get() + (p - snapshot_.carry_start),
              snapshot_.carry_size - static_cast<size_t>(p - snapshot_.carry_start)};
    if (p >= position_ && p - position_ < bytes_.size())
      return bytes_.subspan(static_cast<size_t>(p - position_));
    return {};
  }

 private:
  const Snapshot& snapshot_;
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
    return {photo_.reread_->data() + at, held_size_ - at};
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
        if (!photo_.disk_->read(sector, std::min(sectors, kRereadSectors),
                                photo_.reread_->data()))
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
    : start_sector_(start_sector), disk_(&disk), next_sector_(start_sector) {
  const picture::JpegHeader read = picture::read_jpeg_header(header);
  if (read.fault == picture::HeaderFault::kNone) {
    header_bytes_ = static_cast<uint32_t>(read.frame.scan_offset);
  } else if (read.fault != picture::HeaderFault::kNoStartOfImage &&
             read.fault != picture::HeaderFault::kTruncated &&
             read.fault != picture::HeaderFault::kMalformed) {
    // A frame or scan segment where the segments before it said it would
    // be: those bytes lie in one piece. A header that breaks off is in
    // pieces itself (its segments run on into another file's cluster), and
    // holds no more than its first cluster.
    header_bytes_ = static_cast<uint32_t>(read.fault_offset);
  }
  if (read.fault != picture::HeaderFault::kNone || read.frame.mcu_count() == 0) return;
  size_t row_bytes = 0;
  for (int c = 0; c < read.frame.component_count && c < picture::kMaxComponents; ++c)
    row_bytes += size_t{read.frame.components[c].block_columns} * 8;
  if (row_bytes * kRowSets * kStatesAtOnce > kRowBudget) {
    width_ = read.frame.width;
    return;
  }
  auto frame = std::make_shared<const picture::JpegFrame>(read.frame);
  frame_ = frame;
  using Samples = picture::ScanDecoder::Samples;
  follower_ = std::make_shared<const picture::ScanDecoder>(*frame, Samples::kNone);
  scorer_ = std::make_shared<const picture::ScanDecoder>(*frame, Samples::kEdges);
  fresh_rows_ = std::make_shared<const picture::EdgeRows>(*frame);
  mcu_.make();
  reread_.make();
  for (Snapshot* snapshot : {&current_, &trial_, &break_.snapshot}) snapshot->make_carry();
  for (Boundary& b : boundaries_) b.snapshot.make_carry();
  scored_follow_ = frame->restart_interval == 0;
  current_rows_.emplace(*frame);
  break_rows_.emplace(*frame);
  for (Rows& rows : candidate_rows_) rows.emplace(*frame);
  trial_rows_.emplace(*frame);
  current_.state = follower_->start(frame->scan_offset);
  current_.carry_start = frame->scan_offset;
  row_start_ = previous_row_start_ = older_row_start_ = current_.state;
  phase_ = Phase::kDecoding;
  start_piece(start_sector);
}

PhotoJoiner::Snapshot::Snapshot(const Snapshot& other)
    : state(other.state), carry_start(other.carry_start), carry_size(other.carry_size) {
  if (!other.carry) return;
  make_carry();
  std::memcpy(carry.get(), other.carry.get(), carry_size);
}

PhotoJoiner::Snapshot& PhotoJoiner::Snapshot::operator=(const Snapshot& other) {
  if (this == &other) return *this;
  state = other.state;
  carry_start = other.carry_start;
  carry_size = other.carry_size;
  if (!other.carry) return *this;
  if (!carry) make_carry();
  std::memcpy(carry.get(), other.carry.get(), carry_size);
  return *this;
}

double PhotoJoiner::accept_limit() const { return limit_for(reference_, kJoinFactor, kJoinMargin); }

void PhotoJoiner::keep_carry(Snapshot& snapshot, uint64_t position,
                             std::span<const uint8_t> bytes) {
  const uint64_t from = snapshot.state.mcu_position();
  const uint64_t end = position + bytes.size();
  if (from >= end) {
    snapshot.carry_start = from;
    snapshot.carry_size = 0;
    return;
  }
  const size_t size = static_cast<size_t>(end - from);
  if (size > kCarryBytes) {
    // An MCU longer than the carry: no photo has one.
    broke_ = true;
    phase_ = Phase::kLost;
    return;
  }
  uint8_t* out = snapshot.carry.get();
  // From the old carry first (it is moved down within itself), then the bytes.
  size_t done = 0;
  if (from < position) {
    const size_t from_carry = static_cast<size_t>(position - from);
    std::memmove(out, snapshot.carry.get() + (from - snapshot.carry_start), from_carry);
    done = from_carry;
  }
  const size_t skip = from > position ? static_cast<size_t>(from - position) : 0;
  std::memcpy(out + done, bytes.data() + skip, bytes.size() - skip);
  snapshot.carry_start = from;
  snapshot.carry_size = size;
}

McuResult PhotoJoiner::follow(Snapshot& snapshot, uint64_t position,
                              std::span<const uint8_t> bytes) {
  Feed feed(snapshot, position, bytes);
  Unseen unseen;
  const uint32_t columns = frame_->mcu_columns;
  for (;;) {
    const uint32_t left_in_row = columns - snapshot.state.mcu % columns;
    const McuResult result = follower_->decode_mcus(feed, snapshot.state, unseen, left_in_row);
    if (!result.ok()) return result;
    // A row ended: the state stands where the next one begins.
    note_row_start(snapshot.state);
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

McuResult PhotoJoiner::decode_scored(Snapshot& snapshot, picture::EdgeRows& rows,
                                     uint64_t position, std::span<const uint8_t> bytes,
                                     Joins& joins, double reject_above, bool note_rows) {
  Feed feed(snapshot, position, bytes);
  McuResult result;
  for (;;) {
    result = scorer_->decode_mcu(feed, snapshot.state, *mcu_);
    if (!result.ok()) return result;
    if (note_rows && snapshot.state.mcu % frame_->mcu_columns == 0) note_row_start(snapshot.state);
    double mean;
    if (!score_mcu(rows, &mean)) continue;
    joins.add(mean);
    if (joins.count >= kJudgedMcus && joins.mean() > reject_above) {
      // Rows that join this badly end the trial as a fault does.
      result.error = ScanError::kInvalidCode;
      result.fault_position = snapshot.state.mcu_position();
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
    while (reached < count && state.mcu == boundaries_[order[reached]].snapshot.state.mcu) {
      if (!(state == boundaries_[order[reached]].snapshot.state)) return false;
      *candidate_rows_[reached] = *break_rows_;
      ++reached;
    }
    if (reached == count) break;
    const McuResult result = scorer_->decode_mcu(again, state, *mcu_);
    if (!result.ok() || state.mcu > boundaries_[order[reached]].snapshot.state.mcu) return false;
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
  b.snapshot = current_;
  // The rows above its next MCU come from the MCU row before that MCU's;
  // the row before that one is decoded first, for the rows above those.
  b.row_before = older_row_start_;
  b.position = position;
  b.sector = sector;
  b.awaiting_end = awaiting_end_;
  b.valid = true;
}

PhotoJoiner::ClusterAnswer PhotoJoiner::come_to(uint64_t cluster, std::span<const uint8_t> bytes,
                                                bool photo_starts) {
  if (phase_ == Phase::kSearching) {
    // A cluster where a photo starts is never tried.
    if (photo_starts || !try_cluster(cluster, bytes)) return {Outcome::kPassedOver, cluster};
    return {phase_ == Phase::kDecoding ? Outcome::kGoesOn : Outcome::kEnded, cluster};
  }
  if (phase_ != Phase::kDecoding) return {Outcome::kEnded, cluster};
  return decode_into(cluster, bytes, photo_starts);
}

PhotoJoiner::ClusterAnswer PhotoJoiner::decode_into(uint64_t cluster,
                                                    std::span<const uint8_t> bytes,
                                                    bool photo_starts) {
  // In its first cluster the photo's own start lies, and the starts of
  // photos before it are none of its data's concern.
  const bool first = fed_ == 0;
  const uint64_t end = cluster + bytes.size() / 512;
  const bool another_s = !first && (photo_starts || cluster == others_cluster_);
  if (first && shares_first_cluster_) others_cluster_ = end;
  const bool was_suspect = suspect_end_.held != nullptr;
  bool by_start = false;
  if (another_s && !was_suspect) {
    // Another photo's cluster: its data do not run into it.
    next_is_taken();
    by_start = true;
  } else if (!another_s) {
    take_next(next_sector_, bytes.subspan(static_cast<size_t>(next_sector_ - cluster) * 512));
  }
  if (!suspect_end_.held) {
    if (phase_ == Phase::kDecoding) return {Outcome::kGoesOn, cluster};
    return {Outcome::kEnded, cluster, !by_start && holds(cluster)};
  }
  // Rows that stopped joining at the suspect cluster: the data that follow
  // are the photo's when they decode on to its end marker, within
  // kDeferSectors; else its piece ended there after all.
  if (!was_suspect) suspect_cluster_ = cluster;
  const uint64_t suspect = suspect_cluster_;
  if (phase_ == Phase::kWhole || phase_ == Phase::kJoined) {
    suspect_end_.held.reset();
    return {Outcome::kEnded, cluster, holds(cluster)};
  }
  if (phase_ != Phase::kDecoding || another_s) {
    end_at_suspect();
    return {Outcome::kEnded, suspect, holds(suspect)};
  }
  if (end - suspect > kDeferSectors) {
    // Data that decode on this far past it, with no fault and no other
    // photo's start, are the photo's own: only its picture changed there
    // (a busy photo of no restart markers, larger than the distance, is
    // whole). Should they fail further on after all, the piece ends at the
    // boundaries kept before that.
    suspect_end_.held.reset();
    return {Outcome::kGoesOn, cluster};
  }
  return {Outcome::kSuspect, suspect};
}

void PhotoJoiner::end_at_suspect() {
  const std::unique_ptr<PhotoJoiner> ended = std::move(suspect_end_.held);
  *this = std::move(*ended);
}

void PhotoJoiner::stop() {
  if (suspect_end_.held) end_at_suspect();
}

bool PhotoJoiner::holds_when_stopped(uint64_t cluster) const {
  return (suspect_end_.held ? *suspect_end_.held : *this).holds(cluster);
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
        // (see decode_into). The photo as it would stand, had its piece
        // ended here, is kept aside; the data go on being decoded.
        if (!suspect_end_.held) {
          suspect_end_.held = std::make_unique<PhotoJoiner>(*this);
          suspect_end_.held->break_at_fault(position);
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
  } else if (end.ok() && header_follows(feed, end.fault_position)) {
    break_at_fault(end.fault_position - 2);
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
  break_ = b;
  awaiting_end_ = b.awaiting_end;
  phase_ = Phase::kSearching;
}

bool PhotoJoiner::try_cluster(uint64_t sector, std::span<const uint8_t> bytes) {
  if (phase_ != Phase::kSearching) return false;
  ++trials_;
  trial_ = break_.snapshot;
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
      if (header_follows(feed, end.fault_position)) return false;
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
    if (header_follows(feed, end.fault_position)) return false;
    ends = true;
    end_position = end.fault_position;
  }
  // Taken: the trial's snapshot (and rows) are the photo's now.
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
  boundaries_[0] = break_;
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
