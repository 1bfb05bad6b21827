// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/photo_runs.h"

#include <system_error>
#include <utility>

#include "platform/program/program_end.h"

namespace sarvelt {

// Everything but the photo is the mutex's; the photo is the thread's that
// holds the run (executing), or nobody's while it waits for bytes.
struct PhotoRuns::Run {
  std::unique_ptr<PhotoJoiner> joiner;
  uint64_t next = 0;         // where the photo's data go on, or its next cluster to try
  uint64_t through = 0;      // the end of the last cluster gone through
  uint64_t end_cluster = 0;  // when ended: the cluster it ended in
  bool in_use = false;
  bool executing = false;
  bool cancelled = false;
  bool ended = false;
  bool held = false;  // when ended: its data held end_cluster
  // A copy after a break: it tries the clusters from next on (the photo in
  // kSearching), until it takes one (taken_cluster) and decodes on from there.
  bool trying = false;
  uint64_t taken_cluster = kNothingTaken;
  bool is_copy = false;
  Run* copy = nullptr;  // the run of this one's copy after its break
};

bool PhotoRuns::Relay::read(uint64_t sector, uint32_t count, uint8_t* out) {
  return runs_.relay_read(sector, count, out);
}

PhotoRuns::PhotoRuns(const ChunkRing& ring, SectorSource& disk, int workers)
    : ring_(ring),
      disk_(disk),
      pass_thread_(std::this_thread::get_id()),
      runs_(std::make_unique<Run[]>(kMaxRuns)) {
  if (workers <= 0) return;
  threads_ = std::make_unique<std::thread[]>(static_cast<size_t>(workers));
  struct Start {
    PhotoRuns* runs;
    int wanted;
  } start{this, workers};
  // The threads start with every signal blocked: signals reach the pass.
  with_signals_blocked(
      [](void* context) {
        auto* s = static_cast<Start*>(context);
        PhotoRuns& runs = *s->runs;
        for (int i = 0; i < s->wanted; ++i) {
          try {
            runs.threads_[static_cast<size_t>(i)] = std::thread(&PhotoRuns::work, &runs);
          } catch (const std::system_error&) {
            // The host starts no more threads: the ones started do the work.
            break;
          }
          ++runs.thread_count_;
        }
      },
      &start);
}

PhotoRuns::~PhotoRuns() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  answered_.notify_all();
  for (int i = 0; i < thread_count_; ++i) threads_[static_cast<size_t>(i)].join();
}

PhotoRuns::Run* PhotoRuns::start(std::unique_ptr<PhotoJoiner> joiner) {
  std::lock_guard<std::mutex> lock(mutex_);
  Run* run = free_run_locked();
  if (run == nullptr) return nullptr;
  run->next = joiner->next_sector();
  run->joiner = std::move(joiner);
  work_ready_.notify_one();
  return run;
}

PhotoRuns::Run* PhotoRuns::free_run_locked() {
  for (int i = 0; i < kMaxRuns; ++i) {
    Run& run = runs_[static_cast<size_t>(i)];
    if (run.in_use) continue;
    run = Run{};
    run.in_use = true;
    return &run;
  }
  return nullptr;
}

void PhotoRuns::bytes_added() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  work_ready_.notify_all();
}

bool PhotoRuns::can_step_locked(const Run& run) const {
  if (!run.in_use || run.ended || run.executing || run.cancelled) return false;
  const uint64_t cluster = ring_.cluster_of(run.next);
  return cluster < ring_.end_sector() &&
         cluster + ring_.cluster_length(cluster) <= ring_.held_end();
}

PhotoRuns::Run* PhotoRuns::runnable_locked() {
  // The run nearest the pass first: the pass waits for it soonest.
  Run* best = nullptr;
  for (int i = 0; i < kMaxRuns; ++i) {
    Run& run = runs_[static_cast<size_t>(i)];
    if (can_step_locked(run) && (best == nullptr || run.next < best->next)) best = &run;
  }
  return best;
}

void PhotoRuns::step(Run& run, std::unique_lock<std::mutex>& lock) {
  const uint64_t cluster = ring_.cluster_of(run.next);
  const uint32_t length = ring_.cluster_length(cluster);
  lock.unlock();
  PhotoJoiner& photo = *run.joiner;
  const PhotoJoiner::ClusterAnswer answer = photo.come_to(
      cluster, ring_.bytes(cluster, length), ring_.starts_within(cluster, length));
  using Outcome = PhotoJoiner::Outcome;
  const bool ended = answer.outcome == Outcome::kEnded;
  // A break: the photo goes to the pass as it stands, a copy tries on.
  std::unique_ptr<PhotoJoiner> copy;
  bool room = false;
  if (ended && photo.phase() == PhotoJoiner::Phase::kSearching) {
    lock.lock();
    room = copy_runs_ < kMaxCopies;
    if (room) ++copy_runs_;
    lock.unlock();
  }
  if (room) copy = std::make_unique<PhotoJoiner>(photo);
  const uint64_t after = photo.next_sector();
  lock.lock();
  // While the piece may have ended at the suspect cluster, the pass goes
  // no further than it.
  run.through = answer.outcome == Outcome::kSuspect ? answer.cluster : cluster + length;
  const bool passed_over = answer.outcome == Outcome::kPassedOver;
  run.next = passed_over ? cluster + length : after;
  if (run.trying && !passed_over) {
    run.trying = false;
    run.taken_cluster = cluster;
  }
  if (ended) {
    run.ended = true;
    run.end_cluster = answer.cluster;
    run.held = answer.held;
  }
  if (room) {
    Run* copy_run = free_run_locked();
    if (copy_run == nullptr) {
      --copy_runs_;
    } else {
      copy_run->joiner = std::move(copy);
      copy_run->is_copy = true;
      copy_run->trying = true;
      copy_run->next = run.end_cluster + ring_.cluster_length(run.end_cluster);
      run.copy = copy_run;
      work_ready_.notify_one();
    }
  }
}

void PhotoRuns::work() {
  keep_signals_off_this_thread();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return;
    Run* run = runnable_locked();
    if (run == nullptr) {
      work_ready_.wait(lock);
      continue;
    }
    run->executing = true;
    try {
      step(*run, lock);
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      if (!failure_) failure_ = std::current_exception();
      run->ended = true;
    }
    run->executing = false;
    progress_.notify_all();
  }
}

void PhotoRuns::serve_locked(std::unique_lock<std::mutex>& lock) {
  if (!request_.pending || request_.answered) return;
  const Request asked = request_;
  lock.unlock();
  bool ok = false;
  try {
    ok = disk_.read(asked.sector, asked.count, asked.out);
  } catch (...) {
    // The run that asked gets no bytes; the pass ends as the read tells.
    lock.lock();
    request_.answered = true;
    request_.ok = false;
    answered_.notify_all();
    throw;
  }
  lock.lock();
  request_.answered = true;
  request_.ok = ok;
  answered_.notify_all();
}

bool PhotoRuns::relay_read(uint64_t sector, uint32_t count, uint8_t* out) {
  if (std::this_thread::get_id() == pass_thread_) return disk_.read(sector, count, out);
  std::unique_lock<std::mutex> lock(mutex_);
  answered_.wait(lock, [&] { return stopping_ || !request_.pending; });
  if (stopping_) return false;
  request_ = Request{sector, count, out, true, false, false};
  progress_.notify_all();
  answered_.wait(lock, [&] { return stopping_ || request_.answered; });
  const bool ok = request_.answered && request_.ok;
  request_ = Request{};
  answered_.notify_all();
  return ok;
}

PhotoRuns::Passage PhotoRuns::wait(Run* run, uint64_t cluster) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (failure_) std::rethrow_exception(failure_);
    if (run->ended && run->end_cluster <= cluster) return Passage{true, run->held};
    if (run->through > cluster) return Passage{};
    serve_locked(lock);
    if (can_step_locked(*run)) {
      // No worker has it: this thread decodes its cluster.
      run->executing = true;
      step(*run, lock);
      run->executing = false;
      continue;
    }
    if (request_.pending && !request_.answered) continue;
    if (!run->executing && !run->ended) {
      // Idle with no bytes to go on with: it never gets to the cluster the
      // pass is at (which the ring holds). Taken back as it stands.
      return Passage{true, run->joiner->holds_when_stopped(cluster)};
    }
    progress_.wait(lock);
  }
}

void PhotoRuns::wait_idle_locked(Run& run, std::unique_lock<std::mutex>& lock) {
  run.cancelled = true;
  while (run.executing) {
    if (failure_) std::rethrow_exception(failure_);
    serve_locked(lock);
    if (!run.executing) break;
    if (request_.pending && !request_.answered) continue;
    progress_.wait(lock);
  }
}

std::unique_ptr<PhotoJoiner> PhotoRuns::take(Run* run, Run** copy) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A photo whose run threw stands as no decoding left it: what was thrown
  // ends the pass first.
  if (failure_) std::rethrow_exception(failure_);
  wait_idle_locked(*run, lock);
  std::unique_ptr<PhotoJoiner> photo = std::move(run->joiner);
  // Taken back before its data told whether the piece ended where its
  // rows stopped joining: it did.
  if (photo) photo->stop();
  *copy = run->copy;
  free_locked(*run);
  return photo;
}

void PhotoRuns::discard(Run* run) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (run != nullptr) {
    wait_idle_locked(*run, lock);
    Run* copy = run->copy;
    free_locked(*run);
    run = copy;
  }
}

void PhotoRuns::free_locked(Run& run) {
  if (run.is_copy) --copy_runs_;
  run = Run{};
}

uint64_t PhotoRuns::taken(Run* run) {
  std::lock_guard<std::mutex> lock(mutex_);
  return run->taken_cluster;
}

}  // namespace sarvelt
