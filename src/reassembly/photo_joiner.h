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
// The photo alone decides where each of its pieces ends: it answers every
// cluster it comes to (come_to) with what its data did there. Where they go
// on decoding but its rows stop joining the rows above (data of no restart
// markers), the piece may have ended there or the picture only changed: the
// photo decodes on, keeping aside the photo as it would stand had the piece
// ended there, and the clusters that follow tell which (the data decode on
// to the end marker within kDeferSectors, or not).
//
// A photo is a value: a copy goes on apart from it, doing with the same
// bytes what it does. Its header's frame and its two decoders never change
// once read, and are shared by its copies. Memory is fixed by the frame:
// the rows above, and a few snapshots of the decoder with the bytes of the
// MCU each one stands in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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
  // What the photo's data did in a cluster it came to.
  enum class Outcome : uint8_t {
    kGoesOn,      // decoded through it: the next cluster's bytes are wanted
    kSuspect,     // the same, but its rows stopped joining at the answer's
                  // cluster: the piece may have ended there; the clusters
                  // that follow tell (kEnded there, or kGoesOn)
    kEnded,       // stopped: the piece ended in the answer's cluster (the
                  // one come to, or the suspect one), or the photo did
                  // (phase() tells which)
    kPassedOver,  // in kSearching: the cluster is not its next piece
  };
  struct ClusterAnswer {
    Outcome outcome = Outcome::kGoesOn;
    uint64_t cluster = 0;  // the cluster the outcome is about
    // kEnded: whether its data held that cluster, which no other photo
    // then tries: not when the piece ended at the cluster's start, or the
    // cluster was another photo's.
    bool held = true;
  };
  // How far a photo's data are followed past a cluster where its rows
  // stopped joining, to see whether they decode on to its end: 8 MiB.
  // Data that decode on past that are the photo's own.
  static constexpr uint64_t kDeferSectors = uint64_t{8} << 11;
  // The most a photo's rows above may take, in all the states a photo
  // followed stands in at once (itself, itself as at a suspect cluster,
  // its copy trying ahead and that copy's own): 2 MiB. Each state holds
  // kRowSets sets of the bottom sample row of every block column, so a
  // photo of 4:2:0 is followed up to about 37,000 pixels across, one of
  // 4:4:4 up to about 25,000; the photos followed at once then take a few
  // MiB in all, whatever their width.
  static constexpr size_t kRowBudget = size_t{2} << 20;
  static constexpr int kRowSets = 7;
  static constexpr int kStatesAtOnce = 4;

  // The photo whose first byte is sector `start_sector`, its header read
  // from `header` (bytes from that sector on). kLost at once when the header
  // is not one the decoder takes, or the photo is too wide (too_wide()).
  PhotoJoiner(uint32_t start_sector, std::span<const uint8_t> header, SectorSource& disk);
  PhotoJoiner(const PhotoJoiner&) = default;
  PhotoJoiner& operator=(const PhotoJoiner&) = default;
  PhotoJoiner(PhotoJoiner&&) noexcept = default;
  PhotoJoiner& operator=(PhotoJoiner&&) noexcept = default;
  ~PhotoJoiner() = default;

  Phase phase() const { return phase_; }
  // Whether the photo is not followed because its rows would take more
  // than kRowBudget; its width in pixels then.
  bool too_wide() const { return width_ > 0; }
  uint32_t width() const { return width_; }
  uint32_t start_sector() const { return start_sector_; }
  // How many bytes from its start are its header's, as far as its markers
  // were read: up to its first scan's data when the decoder takes it, else
  // up to the frame or scan segment the reading stopped at (the frame of a
  // progressive or arithmetic photo, the scan of one that codes a component
  // at a time), its EXIF thumbnail among them. 0 for a header that breaks
  // off or runs out before such a segment.
  uint32_t header_bytes() const { return header_bytes_; }
  // The log that found the photo (0: the found log, 1: the failed log),
  // whose image file holds its first bytes; -1 while none is told.
  int log() const { return log_; }
  void set_log(int log) { log_ = log; }
  // Another photo starts in the photo's first cluster after it: its data
  // do not go on past that cluster.
  void shares_first_cluster() { shares_first_cluster_ = true; }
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

  // The photo comes to the cluster of `bytes` at `cluster` (in kDecoding:
  // the one that holds next_sector(); in kSearching: one after the break),
  // `photo_starts` when another photo's start lies in it (the photo's own
  // start in its first cluster is not another's). In kDecoding its data
  // go on into it, unless it is another photo's; in kSearching it is tried
  // as the next piece, unless a photo starts there.
  ClusterAnswer come_to(uint64_t cluster, std::span<const uint8_t> bytes, bool photo_starts);
  // No more of its data are decoded: a piece that may have ended where its
  // rows stopped joining did.
  void stop();
  // Whether, once stopped, its data held the cluster at `cluster` they
  // came to last (as ClusterAnswer::held).
  bool holds_when_stopped(uint64_t cluster) const;
  // No more clusters: a photo not yet at its end is lost.
  void end_of_disk();

 private:
  static constexpr int kSnapshots = 4;
  static constexpr size_t kCarryBytes = size_t{16} << 10;
  // The bytes read again at a time to work out the rows above a break.
  static constexpr uint32_t kRereadSectors = 32;

  // Space a photo works in, no part of what it holds: a copy has its own.
  template <typename T>
  class Scratch {
   public:
    Scratch() = default;
    Scratch(const Scratch& other) {
      if (other.held_) make();
    }
    Scratch& operator=(const Scratch& other) {
      if (other.held_ && !held_) make();
      return *this;
    }
    Scratch(Scratch&&) noexcept = default;
    Scratch& operator=(Scratch&&) noexcept = default;
    void make() { held_ = std::make_unique<T>(); }
    T& operator*() const { return *held_; }
    T* operator->() const { return held_.get(); }

   private:
    std::unique_ptr<T> held_;
  };
  // A value kept apart from the photo (the photo as it would stand at a
  // suspect cluster): a copy of the photo has a copy of it.
  template <typename T>
  struct Kept {
    std::unique_ptr<T> held;

    Kept() = default;
    Kept(const Kept& other) : held(other.held ? std::make_unique<T>(*other.held) : nullptr) {}
    Kept& operator=(const Kept& other) {
      if (this != &other) held = other.held ? std::make_unique<T>(*other.held) : nullptr;
      return *this;
    }
    Kept(Kept&&) noexcept = default;
    Kept& operator=(Kept&&) noexcept = default;
  };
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
  // The decoder's state and the bytes from its MCU on (the carry): enough
  // to go on from there with other bytes. Assigned into its own carry.
  struct Snapshot {
    picture::ScanState state;
    uint64_t carry_start = 0;  // logical position of carry[0]
    size_t carry_size = 0;
    std::unique_ptr<uint8_t[]> carry;  // kCarryBytes, once made

    Snapshot() = default;
    Snapshot(const Snapshot& other);
    Snapshot& operator=(const Snapshot& other);
    Snapshot(Snapshot&&) noexcept = default;
    Snapshot& operator=(Snapshot&&) noexcept = default;
    void make_carry() { carry = std::make_unique<uint8_t[]>(kCarryBytes); }
  };
  // A cluster boundary the decoding crossed.
  struct Boundary {
    Snapshot snapshot;
    picture::ScanState row_before;  // where the MCU row before snapshot's began
    uint64_t position = 0;          // logical position of the boundary
    uint64_t sector = 0;            // the disk sector there (the next cluster's)
    bool awaiting_end = false;      // every MCU was decoded before it
    bool valid = false;
  };
  using Rows = std::optional<picture::EdgeRows>;
  class Feed;
  class PieceBytes;

  // The cluster's data decoded on from next_sector() (kDecoding); the
  // suspect cluster settled once the data that follow tell.
  ClusterAnswer decode_into(uint64_t cluster, std::span<const uint8_t> bytes, bool photo_starts);
  // The photo becomes the one kept aside at the suspect cluster.
  void end_at_suspect();
  // Whether the data, stopped in the cluster at `cluster`, held it.
  bool holds(uint64_t cluster) const {
    return !(phase_ == Phase::kSearching && break_.sector == cluster);
  }
  // The photo's data go on in the `bytes` at `sector` (next_sector()): they
  // are decoded. Changes the phase when the photo ends or a piece ends.
  void take_next(uint64_t sector, std::span<const uint8_t> bytes);
  // The cluster at next_sector() is another's: the piece ends at its
  // boundary.
  void next_is_taken();
  // In kSearching: whether the cluster of `bytes` at `sector` continues the
  // photo. True when it was taken: the photo is in kDecoding (or done)
  // after it.
  bool try_cluster(uint64_t sector, std::span<const uint8_t> bytes);

  // Decodes from `snapshot` over its carry and then `bytes` (logically at
  // `position`), the data alone, noting where each MCU row begins.
  picture::McuResult follow(Snapshot& snapshot, uint64_t position,
                            std::span<const uint8_t> bytes);
  // Decodes from `snapshot` with the rows above, scoring each MCU's join
  // into `joins`; stops with a fault once their mean passes `reject_above`.
  // `note_rows`: where each MCU row begins is noted, as follow() does.
  picture::McuResult decode_scored(Snapshot& snapshot, picture::EdgeRows& rows,
                                   uint64_t position, std::span<const uint8_t> bytes,
                                   Joins& joins, double reject_above, bool note_rows);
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
  void keep_carry(Snapshot& snapshot, uint64_t position, std::span<const uint8_t> bytes);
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
  uint32_t header_bytes_ = 0;
  uint32_t width_ = 0;  // when too wide to be followed
  int log_ = -1;
  SectorSource* disk_;
  Phase phase_ = Phase::kLost;
  // Read once from the header, never changed: shared with every copy.
  std::shared_ptr<const picture::JpegFrame> frame_;
  std::shared_ptr<const picture::ScanDecoder> follower_;  // the data alone
  std::shared_ptr<const picture::ScanDecoder> scorer_;    // with the blocks' edge rows
  std::shared_ptr<const picture::EdgeRows> fresh_rows_;   // as before the first MCU
  Snapshot current_;
  Snapshot trial_;
  Rows break_rows_;  // the rows above at the break
  Rows candidate_rows_[kSnapshots];
  Rows trial_rows_;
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
  Rows current_rows_;  // when scored_follow_
  Joins running_;      // the joins of the piece being followed, scored
  Joins trial_joins_;  // those of the last trial
  bool awaiting_end_ = false;  // every MCU decoded: the end marker is next
  bool broke_ = false;
  bool shares_first_cluster_ = false;
  // The cluster after the first, when it shares that one: another's.
  uint64_t others_cluster_ = ~uint64_t{0};
  uint64_t fed_ = 0;           // logical bytes fed into the pieces
  uint64_t next_sector_ = 0;
  uint64_t trials_ = 0;
  PhotoPiece pieces_[kMaxPieces];
  size_t piece_count_ = 0;
  uint64_t piece_start_ = 0;  // logical position of the last piece's first byte
  Scratch<picture::McuBlocks> mcu_;
  Scratch<std::array<uint8_t, size_t{kRereadSectors} * 512>> reread_;  // for PieceBytes
  // Where its rows stopped joining while its data decoded on: the photo
  // as it would stand had its piece ended at suspect_cluster_.
  Kept<PhotoJoiner> suspect_end_;
  uint64_t suspect_cluster_ = 0;
};

}  // namespace sarvelt
