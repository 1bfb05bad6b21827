// SPDX-License-Identifier: GPL-3.0-or-later
// The photos whose data are being followed on into the clusters after their
// last (a PhotoJoiner in kDecoding): each one's run of clusters is decoded
// from the bytes the ring holds, on a few threads of its own, ahead of the
// pass, until its data stop (a fault, a cluster where a photo starts, the
// end marker). What a run does depends on its photo's bytes alone, so the
// pass, going through the clusters in order, waits only for the run whose
// cluster it has come to, and finds each photo as it would had it decoded
// them all itself: with no threads, it does. The runs only schedule: what
// each cluster does to its photo, and where its piece ends, the photo
// answers (PhotoJoiner::come_to).
//
// Where the photo answers that its piece may have ended at a cluster (its
// rows stopped joining while its data go on decoding), the run goes on,
// and the pass waits at that cluster until the photo tells whether it did.
//
// Where a run's data stop in a break (kSearching), the photo as it stands is
// handed to the pass, and a copy of it goes on ahead as a run of its own:
// it tries each cluster after the break as the pass would (the clusters
// where photos start excepted), and decodes on from the first one it takes.
// The pass, trying the clusters no photo holds in order, takes the copy's
// run in place of its own photo when that photo takes the same cluster: the
// two then stand exactly alike, and the copy is already ahead. Else the copy
// is let go.
//
// The disk is read on the pass's thread alone: a run that needs its
// photo's bytes again (the rows above a break) asks for them, and the pass
// reads them whenever it waits. What a worker's run throws (memory run
// out) is thrown again on the pass's thread, by wait() or take().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "reassembly/chunk_ring.h"
#include "reassembly/photo_joiner.h"

namespace sarvelt {

class PhotoRuns {
 public:
  // Runs at once, at most.
  static constexpr int kMaxRuns = 160;
  // Runs of copies at once, at most (memory: each holds a photo's decoders).
  static constexpr int kMaxCopies = 16;
  static constexpr uint64_t kNothingTaken = ~uint64_t{0};

  struct Run;
  // How a run went through the cluster the pass asked about.
  struct Passage {
    bool ended = false;  // the photo's data stopped there: take() it back
    // When ended: its data held the cluster (PhotoJoiner::ClusterAnswer).
    bool held = false;
  };

  // Runs decode from `ring`; the bytes read again come from `disk`, on the
  // calling thread (the pass's). `workers` threads at most (fewer when the
  // host starts fewer; with none, the pass decodes each run as it waits).
  PhotoRuns(const ChunkRing& ring, SectorSource& disk, int workers);
  ~PhotoRuns();
  PhotoRuns(const PhotoRuns&) = delete;
  PhotoRuns& operator=(const PhotoRuns&) = delete;

  // What photos decoding in a run read their bytes again through.
  SectorSource& source() { return relay_; }
  // Runs `joiner` (in kDecoding) on from its next sector. Nullptr when
  // kMaxRuns are running.
  Run* start(std::unique_ptr<PhotoJoiner> joiner);
  // Waits until `run` has gone through the cluster at `cluster` (its next
  // one or later), decoding it on this thread when no worker has it.
  Passage wait(Run* run, uint64_t cluster);
  // The photo back from its run (ended or not: stopped where it is); the
  // run of its copy after a break, when there is one, into `copy` (else
  // nullptr).
  std::unique_ptr<PhotoJoiner> take(Run* run, Run** copy);
  // Lets `run` go, and the runs of its copies.
  void discard(Run* run);
  // The cluster the copy's run `run` took, once wait() has seen it go
  // through it; kNothingTaken until then.
  uint64_t taken(Run* run);
  // The ring holds more bytes.
  void bytes_added();

 private:
  class Relay : public SectorSource {
   public:
    explicit Relay(PhotoRuns& runs) : runs_(runs) {}
    bool read(uint64_t sector, uint32_t count, uint8_t* out) override;

   private:
    PhotoRuns& runs_;
  };
  struct Request {
    uint64_t sector = 0;
    uint32_t count = 0;
    uint8_t* out = nullptr;
    bool pending = false;  // asked, not yet answered
    bool answered = false;
    bool ok = false;
  };

  void work();
  Run* runnable_locked();
  bool can_step_locked(const Run& run) const;
  // One cluster of `run`, which the calling thread holds (executing).
  void step(Run& run, std::unique_lock<std::mutex>& lock);
  void serve_locked(std::unique_lock<std::mutex>& lock);
  // Waits, serving reads, until no thread but this one has `run`.
  void wait_idle_locked(Run& run, std::unique_lock<std::mutex>& lock);
  Run* free_run_locked();
  void free_locked(Run& run);
  bool relay_read(uint64_t sector, uint32_t count, uint8_t* out);

  const ChunkRing& ring_;
  SectorSource& disk_;
  Relay relay_{*this};
  std::thread::id pass_thread_;
  std::mutex mutex_;
  std::condition_variable work_ready_;  // workers: a run can go on, or stop
  std::condition_variable progress_;    // the pass: a run went on, or a read is asked
  std::condition_variable answered_;    // runs waiting to ask or for an answer
  std::unique_ptr<Run[]> runs_;
  Request request_;
  std::exception_ptr failure_;  // what a worker's run threw
  bool stopping_ = false;
  int copy_runs_ = 0;  // runs of copies in use
  std::unique_ptr<std::thread[]> threads_;
  int thread_count_ = 0;
};

}  // namespace sarvelt
