// SPDX-License-Identifier: GPL-3.0-or-later
// One photo followed through the disk's clusters in their order, decoded as
// it goes. While its data decode and their rows join the rows above, the
// photo goes on into the next cluster; where the decoding fails (a code no
// table holds, a coefficient out of place, a restart marker out of turn,
// another photo's start), the piece ended at one of the cluster boundaries
// just before, the one after which the rows stopped joining. From there
// the photo is looked for in the clusters that follow: each is tried from a
// snapshot of the decoder taken at that boundary (never by decoding the
// photo again from its start), and the first one that decodes whole and
// whose rows join the rows above as the photo's own rows do continues it.
// That repeats for every piece, up to the end marker.
//
// Memory is fixed by the photo's frame: the decoder, the rows above, and a
// few snapshots of them with the bytes of the MCU each one stands in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "picture/edge_rows.h"
#include "picture/jpeg_header.h"
#include "picture/scan_decoder.h"
#include "reassembly/cluster_grid.h"
#include "reassembly/join_log.h"

namespace sarvelt {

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
  // from `header` (bytes from that sector on, as many as lie before the
  // next cluster boundary or more). kLost at once when the header is not
  // one the decoder takes.
  PhotoJoiner(uint32_t start_sector, std::span<const uint8_t> header, const ClusterGrid& grid);

  Phase phase() const { return phase_; }
  uint32_t start_sector() const { return start_sector_; }
  // The sector where the photo's data go on, in kDecoding.
  uint64_t next_sector() const { return next_sector_; }
  // The pieces so far (the last one still growing in kDecoding).
  std::span<const PhotoPiece> pieces() const { return {pieces_, piece_count_}; }
  // The clusters tried as continuations.
  uint64_t trials() const { return trials_; }
  // Whether its data ever stopped decoding or joining: a photo in pieces, or
  // a damaged one (a photo cut short by the end of the disk never broke).
  bool broke() const { return broke_; }
  // In kSearching: the sector where the last piece ended, the first that
  // is not the photo's.
  uint64_t break_sector() const { return break_.sector; }

  // The photo's data go on in the `bytes` at `sector` (next_sector()): they
  // are decoded. Changes the phase when the photo ends or a piece ends.
  void take_next(uint64_t sector, std::span<const uint8_t> bytes);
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
  static constexpr int kSnapshots = 3;
  static constexpr size_t kCarryBytes = size_t{16} << 10;

  // The decoder's place, the rows above and the bytes from the place's MCU
  // on (the carry): enough to go on from there with other bytes.
  struct Place {
    picture::ScanState state;
    std::unique_ptr<picture::EdgeRows> rows;
    uint64_t carry_start = 0;  // logical position of carry[0]
    size_t carry_size = 0;
    std::unique_ptr<uint8_t[]> carry;
  };
  struct Joins {
    double sum = 0;
    uint32_t count = 0;
    double mean() const { return count ? sum / count : 0; }
  };
  // A cluster boundary the decoding crossed, and how the MCUs decoded in
  // the cluster before it joined.
  struct Boundary {
    Place place;
    uint64_t position = 0;   // logical position of the boundary
    uint64_t sector = 0;     // the disk sector there (the next cluster's)
    double before_mean = 0;  // mean join of the cluster before it
    Joins photo_joins;       // the photo's joins up to the boundary
    bool awaiting_end = false;  // every MCU was decoded before it
    bool valid = false;
  };
  class Feed;

  // Decodes from `place` over its carry and then `bytes` (logically at
  // `position`). Returns the result of the last MCU tried.
  picture::McuResult decode_over(Place& place, uint64_t position, std::span<const uint8_t> bytes,
                                 Joins& joins, double reject_above);
  void keep_carry(Place& place, uint64_t position, std::span<const uint8_t> bytes);
  void copy_place(const Place& from, Place& to);
  void start_piece(uint64_t sector);
  void end_piece(uint64_t position);
  // Keeps the current place as the newest boundary, at `position`, the
  // disk's `sector` there.
  void record_boundary(uint64_t position, uint64_t sector);
  void break_at_fault(uint64_t fault_position);
  void finish(uint64_t end_position);
  double accept_limit() const;
  double break_limit() const;

  uint32_t start_sector_;
  ClusterGrid grid_;
  Phase phase_ = Phase::kLost;
  std::unique_ptr<picture::JpegFrame> frame_;
  std::unique_ptr<picture::ScanDecoder> decoder_;
  Place current_;
  Place trial_;
  Boundary boundaries_[kSnapshots];
  int newest_ = -1;  // boundaries_[newest_] is the latest boundary crossed
  Boundary break_;   // in kSearching: where the last piece ended
  Joins photo_joins_;    // every scored MCU of the photo's pieces
  Joins cluster_joins_;  // those of the cluster being decoded
  bool awaiting_end_ = false;  // every MCU decoded: the end marker is next
  bool broke_ = false;
  uint64_t fed_ = 0;           // logical bytes fed into the pieces
  uint64_t next_sector_ = 0;
  uint64_t trials_ = 0;
  PhotoPiece pieces_[kMaxPieces];
  size_t piece_count_ = 0;
  uint64_t piece_start_ = 0;  // logical position of the last piece's first byte
  std::unique_ptr<picture::McuBlocks> mcu_;
};

}  // namespace sarvelt
