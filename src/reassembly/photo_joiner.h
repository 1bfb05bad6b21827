// SPDX-License-Identifier: GPL-3.0-or-later
// One photo followed through the disk's clusters in their order, decoded as
// it goes. While its data decode, the photo goes on into the next cluster
// (the data alone are followed there where restart markers keep them in
// step, no sample worked out; the rows' joins are judged as well where there
// are none); where the
// decoding fails (a code no table holds, a coefficient out of place, a
// restart marker out of turn, another photo's start), the piece ended at the
// cluster boundary before. There the rows the next blocks join are worked
// out again, from the start of the MCU row before, over the bytes already
// read; then the photo is looked for in the clusters that follow: each is
// tried from that snapshot of the decoder (never by decoding the photo
// again from its start), and the first one that decodes whole and whose
// rows join the rows above as the photo's own rows do continues it. That
// repeats for every piece, up to the end marker.
//
// Memory is fixed by the photo's frame: the decoders, the rows above, and a
// few snapshots of the decoder's place with the bytes of the MCU each one
// stands in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "picture/edge_rows.h"
#include "picture/jpeg_header.h"
#include "picture/scan_decoder.h"
#include "reassembly/join_log.h"

namespace sarvelt {

// The disk's sectors again, for the bytes of a photo already read: the
// rows above a break are worked out from them.
class SectorSource {
 public:
  virtual ~SectorSource() = default;
  // `count` sectors from `sector` into `out`; false when they cannot be read.
  virtual bool read(uint64_t sector, uint32_t count, uint8_t* out) = 0;
};

class PhotoJoiner {
 public:
  enum class Phase : uint8_t {
    kDecoding,   // its next cluster is the one after its last
    kSearching,  // a piece ended: the clusters ahead are tried
    kWhole,      // decoded to its end marker in one piece
    kJoined,     // decoded to its end marker from two pieces or more
    kLost,       // cannot be put back together
  };

  // The photo whose first byte is sector `start_sector`, its header read
  // from `header` (bytes from that sector on). kLost at once when the header
  // is not one the decoder takes.
  PhotoJoiner(uint32_t start_sector, std::span<const uint8_t> header, SectorSource& disk);
  // A photo as `other` stands, to go on apart from it: what each does next
  // with the same bytes, the other does too.
  std::unique_ptr<PhotoJoiner> copy() const;

  Phase phase() const { return phase_; }
  uint32_t start_sector() const { return start_sector_; }
  // The log that found the photo (0: the found log, 1: the failed log),
  // whose image file holds its first bytes; -1 while none is told.
  int log() const { return log_; }
  void set_log(int log) { log_ = log; }
  // The sector where the photo's data go on, in kDecoding.
  uint64_t next_sector() const { return next_sector_; }
  // The pieces so far (the last one still growing in kDecoding).
  std::span<const PhotoPiece> pieces() const { return {pieces_, piece_count_}; }
  // The clusters tried as continuations.
  uint64_t trials() const { return trials_; }
  // In kSearching: the sector where the last piece ended, the first that
  // is not the photo's.
  uint64_t break_sector() const { return break_.sector; }
  // Whether its data ever stopped decoding: a photo in pieces, or a damaged
  // one (a photo cut short by the end of the range never broke).
  bool broke() const { return broke_; }

  // The photo's data go on in the `bytes` at `sector` (next_sector()): they
  // are decoded. Changes the phase when the photo ends or a piece ends.
  void take_next(uint64_t sector, std::span<const uint8_t> bytes);
  // Where data with no restart markers go on decoding but their rows stop
  // joining the rows above, the piece may have ended there (another photo's
  // data in step with this one's tables) or the picture only changed. The
  // photo goes on decoding, and the photo as it would stand had its piece
  // ended at that cluster is kept aside, here: the caller takes it instead
  // unless the data that follow decode on to the photo's end marker.
  bool has_pending_break() const { return pending_break_ != nullptr; }
  std::unique_ptr<PhotoJoiner> take_pending_break();
  // The cluster at next_sector() is another's (a photo starts there): the
  // piece ends at its boundary.
  void next_is_taken();
  // In kSearching: whether the cluster of `bytes` at `sector` continues the
  // photo. True when it was taken: the photo is in kDecoding (or done)
  // after it.
  bool try_cluster(uint64_t sector, std::span<const uint8_t> bytes);
  // No more clusters: a photo not yet at its end is lost.
  void end_of_disk();

 private:
  static constexpr int kSnapshots = 4;
  static constexpr size_t kCarryBytes = size_t{16} << 10;

  struct Joins {
    double sum = 0;
    uint32_t count = 0;
    double mean() const { return count ? sum / count : 0; }
    void add(double join) {
      sum += join;
      ++count;
    }
    void add(const Joins& other) {
      sum += other.sum;
      count += other.count;
    }
  };
  // The decoder's place and the bytes from the place's MCU on (the carry):
  // enough to go on from there with other bytes.
  struct Place {
    picture::ScanState state;
    uint64_t carry_start = 0;  // logical position of carry[0]
    size_t carry_size = 0;
    std::unique_ptr<uint8_t[]> carry;
  };
  // A cluster boundary the decoding crossed.
  struct Boundary {
    Place place;
    picture::ScanState row_before;  // where the MCU row before place's began
    uint64_t position = 0;          // logical position of the boundary
    uint64_t sector = 0;            // the disk sector there (the next cluster's)
    bool awaiting_end = false;      // every MCU was decoded before it
    bool valid = false;
  };
  class Feed;
  class PieceBytes;

  PhotoJoiner(const PhotoJoiner& other);
  // The scratch MCU, the bytes read again and every place's carry.
  void make_buffers();

  // Decodes from `place` over its carry and then `bytes` (logically at
  // `position`), the data alone, noting where each MCU row begins.
  picture::McuResult follow(Place& place, uint64_t position, std::span<const uint8_t> bytes);
  // Decodes from `place` with the rows above, scoring each MCU's join into
  // `joins`; stops with a fault once their mean passes `reject_above`.
  // `note_rows`: where each MCU row begins is noted, as follow() does.
  picture::McuResult decode_scored(Place& place, picture::EdgeRows& rows, uint64_t position,
                                   std::span<const uint8_t> bytes, Joins& joins,
                                   double reject_above, bool note_rows);
  // Where the piece ended among the boundaries `order` (`count` of them,
  // oldest first): the rows above their next MCUs are worked out again,
  // from the start of the MCU row before the oldest one's, over the bytes
  // already read; the latest is chosen, or an earlier one while the cluster
  // in front of it joined badly (its data were already another's). The
  // rows above the chosen one are left in break_rows_, the photo's own
  // joins before it in reference_. False when the bytes cannot be read
  // again.
  bool choose_break(const int* order, int count, int* chosen);
  // How much worse than `reference` a cluster's rows may join: `factor`
  // times its mean or `margin` above it, whichever is more (a reference of
  // few MCUs stands for a smooth photo's).
  static double limit_for(const Joins& reference, double factor, double margin);
  void keep_carry(Place& place, uint64_t position, std::span<const uint8_t> bytes);
  static void copy_place(const Place& from, Place& to);
  static std::unique_ptr<picture::EdgeRows> copy_rows(const std::unique_ptr<picture::EdgeRows>& rows);
  static void copy_boundary(const Boundary& from, Boundary& to);
  // A new MCU row begins at `state`: the row starts move on by one.
  void note_row_start(const picture::ScanState& state);
  // The join of the MCU just decoded (mcu_) with `rows`, which then keep its
  // bottom rows: its mean into `mean`; false when no sample of it lies under
  // a row above.
  bool score_mcu(picture::EdgeRows& rows, double* mean) const;
  void record_boundary(uint64_t position, uint64_t sector);
  void start_piece(uint64_t sector);
  void end_piece(uint64_t position);
  void break_at_fault(uint64_t fault_position);
  void finish(uint64_t end_position);
  double accept_limit() const;

  uint32_t start_sector_;
  int log_ = -1;
  SectorSource& disk_;
  Phase phase_ = Phase::kLost;
  std::unique_ptr<picture::JpegFrame> frame_;
  std::unique_ptr<picture::ScanDecoder> follower_;  // the data alone
  std::unique_ptr<picture::ScanDecoder> scorer_;    // with the blocks' edge rows
  Place current_;
  Place trial_;
  std::unique_ptr<picture::EdgeRows> break_rows_;  // the rows above at the break
  std::unique_ptr<picture::EdgeRows> candidate_rows_[kSnapshots];
  std::unique_ptr<picture::EdgeRows> trial_rows_;
  std::unique_ptr<picture::EdgeRows> fresh_rows_;  // as before the first MCU
  Boundary boundaries_[kSnapshots];
  int newest_ = -1;  // boundaries_[newest_] is the latest boundary crossed
  Boundary break_;   // in kSearching: where the last piece ended
  // Where the MCU rows of the decoding began: the current one and the two
  // before (invariant: each at or before the one after it, all at or before
  // current_.state, all within bytes the pieces still hold).
  picture::ScanState row_start_;
  picture::ScanState previous_row_start_;
  picture::ScanState older_row_start_;
  Joins reference_;  // the joins of the photo's own rows before the break
  // A photo with no restart markers is followed with its rows worked out
  // and their joins judged (another photo's data of the same tables fall
  // into step with its codes); one with them by its data alone.
  bool scored_follow_ = false;
  std::unique_ptr<picture::EdgeRows> current_rows_;  // when scored_follow_
  Joins running_;      // the joins of the piece being followed, scored
  Joins trial_joins_;  // those of the last trial
  bool awaiting_end_ = false;  // every MCU decoded: the end marker is next
  bool broke_ = false;
  uint64_t fed_ = 0;           // logical bytes fed into the pieces
  uint64_t next_sector_ = 0;
  uint64_t trials_ = 0;
  PhotoPiece pieces_[kMaxPieces];
  size_t piece_count_ = 0;
  uint64_t piece_start_ = 0;  // logical position of the last piece's first byte
  std::unique_ptr<picture::McuBlocks> mcu_;
  std::unique_ptr<uint8_t[]> reread_;  // bytes read again, for rows_at
  std::unique_ptr<PhotoJoiner> pending_break_;  // never copied
};

}  // namespace sarvelt
