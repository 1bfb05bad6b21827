// SPDX-License-Identifier: GPL-3.0-or-later
// The photos the pass follows, and the claims on each cluster it comes to,
// settled in the disk's order: the photos that start in the cluster take
// it, then the photos whose data go on into it (a photo whose piece ended
// at the cluster's start does not hold it), or the header of a photo that
// is not followed, which runs on into it; a cluster no photo holds is
// tried by the photos looking for their next piece, the one that broke
// first first. Each photo decides alone where its pieces end
// (PhotoJoiner::come_to); their runs are decoded ahead (PhotoRuns).
//
// Owns the photos started ahead of the pass (their headers in the ring),
// the runs whose data go on into the next cluster, the photos looking for
// their next piece with the runs of their copies trying ahead, and the
// photos done, settled (JoinOutput) after each cluster.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/records.h"
#include "reassembly/disk_chunks.h"
#include "reassembly/join_output.h"
#include "reassembly/photo_joiner.h"
#include "reassembly/photo_runs.h"
#include "reassembly/photo_starts.h"

namespace sarvelt {

class FollowedPhotos {
 public:
  // Photos started ahead of the pass at most, beside the ones it follows.
  static constexpr int kMaxAhead = 16;
  // Photos followed at once; memory is a few hundred KiB each.
  static constexpr int kMaxJoiners = 64;

  // The photos of `starts`, their headers read from `chunks` into
  // `header` (DiskChunks::kHeaderSectors), run by `runs`; the photos done
  // to `output`; the photos not followed and the clusters tried counted in
  // `outcome`.
  FollowedPhotos(PhotoRuns& runs, DiskChunks& chunks, PhotoStarts& starts, JoinOutput& output,
                 std::span<uint8_t> header, JoinOutcome& outcome);

  // Starts the photos whose headers the ring holds, up to a little less
  // than the ring ahead of the pass at the cluster at `cluster`.
  void start_ahead(uint64_t cluster);
  // The pass comes to the cluster of `sectors` at `cluster`: its claims
  // settled, and the photos done with it settled.
  void go_through(uint64_t cluster, uint32_t sectors);
  // Whether no photo is followed, started ahead or left to start.
  bool none_left() const;
  // The end of the pass: every photo still followed is settled, lost.
  void end_all();

 private:
  // A photo of the logs the pass has started ahead of its cluster: its run
  // decodes on while the pass catches up.
  struct Ahead {
    uint32_t start = 0;
    PhotoRuns::Run* run = nullptr;  // none: a header the decoder does not take
    uint32_t too_wide = 0;          // or a photo this wide, not followed
    uint64_t header_end = 0;        // the sector after its header's last byte
  };
  // A list of runs, as long as there can be.
  struct Runs {
    PhotoRuns::Run* runs[PhotoRuns::kMaxRuns] = {};
    int count = 0;
    void add(PhotoRuns::Run* run) {
      if (run != nullptr) runs[count++] = run;
    }
  };

  Ahead make_photo(const LoggedImage& image);
  // A photo of the logs that is not followed holds the clusters of its
  // header: its data are not decoded, so nothing else keeps another photo's
  // search out of them, where the end marker of its EXIF thumbnail would
  // end that photo (a followed photo's data hold its own).
  void hold_header(const Ahead& photo);
  // The photo starts in the cluster from `cluster` up to `end`: each one
  // followed from here into `reached`. Whether there was any.
  bool reach_starts(uint64_t cluster, uint64_t end, Runs& reached);
  void reach(const Ahead& photo, Runs& reached);
  // Waits for the runs whose data go on into the cluster at `cluster`:
  // `reached`, then decoding_; those that go on past it into `going_on`.
  // Whether one holds it.
  bool follow_runs(uint64_t cluster, const Runs& reached, Runs& going_on);
  // The first `searching` photos looking for their next piece try the
  // cluster unless `claimed`; the one that takes it goes on into
  // `going_on`, from its copy's run when that took it too.
  void try_searchers(uint64_t cluster, uint32_t sectors, int searching, bool claimed,
                     Runs& going_on);
  void ended(std::unique_ptr<PhotoJoiner> photo, PhotoRuns::Run* copy);
  // The photo back from `run`, ended as ended() ends it.
  void end_run(PhotoRuns::Run* run);
  void drop(PhotoRuns::Run* run);
  void settle_finished();

  PhotoRuns& runs_;
  DiskChunks& chunks_;
  const ChunkRing& ring_;
  PhotoStarts& starts_;  // the photos to follow, as the pass starts them
  JoinOutput& output_;
  std::span<uint8_t> header_;
  JoinOutcome& outcome_;
  // Photos started ahead of the pass, in the order of their starts.
  Ahead ahead_[kMaxAhead];
  int ahead_first_ = 0;
  int ahead_count_ = 0;
  // The runs whose next cluster is the one the pass comes to next.
  Runs decoding_;
  // The photos looking for their next piece, the one that broke first first,
  // and the run of each one's copy (or nullptr), trying ahead.
  std::unique_ptr<PhotoJoiner> searching_[kMaxJoiners];
  PhotoRuns::Run* searching_copy_[kMaxJoiners] = {};
  int searching_count_ = 0;
  // Photos done (whole, joined or lost), to be settled after the cluster.
  std::unique_ptr<PhotoJoiner> finished_[PhotoRuns::kMaxRuns + kMaxJoiners];
  int finished_count_ = 0;
  int followed_ = 0;  // photos the pass has come to and not yet settled
  // The clusters before this sector are held by the headers of photos not
  // followed (hold_header).
  uint64_t headers_held_to_ = 0;
};

}  // namespace sarvelt
