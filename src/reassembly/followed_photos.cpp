// SPDX-License-Identifier: GPL-3.0-or-later
#include "reassembly/followed_photos.h"

#include <algorithm>
#include <utility>

namespace sarvelt {

namespace {

constexpr uint32_t kChunkSectors = DiskChunks::kChunkSectors;
constexpr uint32_t kHeaderSectors = DiskChunks::kHeaderSectors;
// Photos are started this far ahead of the pass (their headers in the ring).
constexpr uint64_t kStartAheadSectors =
    uint64_t{DiskChunks::kRingChunks - DiskChunks::kKeptChunks - 2} * kChunkSectors;
// A run for every photo followed, started ahead or copied ahead.
static_assert(PhotoRuns::kMaxRuns >=
              FollowedPhotos::kMaxJoiners + FollowedPhotos::kMaxAhead + PhotoRuns::kMaxCopies);

}  // namespace

FollowedPhotos::FollowedPhotos(PhotoRuns& runs, DiskChunks& chunks, PhotoStarts& starts,
                               JoinOutput& output, std::span<uint8_t> header,
                               JoinOutcome& outcome)
    : runs_(runs),
      chunks_(chunks),
      ring_(chunks.ring()),
      starts_(starts),
      output_(output),
      header_(header),
      outcome_(outcome) {}

FollowedPhotos::Ahead FollowedPhotos::make_photo(const LoggedImage& image) {
  const uint32_t start = image.extent.start_sector;
  // The header from the photo's start on; past the disk's end it reads as
  // zeros, which no header holds.
  chunks_.read_header(start, header_.data());
  auto photo = std::make_unique<PhotoJoiner>(
      start, std::span<const uint8_t>(header_.data(), size_t{kHeaderSectors} * kSectorBytes),
      runs_.source());
  photo->set_log(image.log);
  Ahead made{start, nullptr, photo->width(),
             start + (uint64_t{photo->header_bytes()} + kSectorBytes - 1) / kSectorBytes};
  if (photo->phase() == PhotoJoiner::Phase::kLost) return made;
  // Of photos that start in one cluster, only the last one's data go on
  // past it.
  uint32_t next;
  if (starts_.peek(&next) && ring_.cluster_of(next) == ring_.cluster_of(start))
    photo->shares_first_cluster();
  made.run = runs_.start(std::move(photo));
  return made;
}

void FollowedPhotos::start_ahead(uint64_t cluster) {
  LoggedImage image;
  while (ahead_count_ < kMaxAhead && starts_.peek_image(&image)) {
    const uint32_t start = image.extent.start_sector;
    const bool header_held = uint64_t{start} + kHeaderSectors <= ring_.held_end() ||
                             ring_.held_end() == ring_.end_sector();
    if (start < cluster || start >= cluster + kStartAheadSectors || !header_held) break;
    starts_.pop();
    ahead_[(ahead_first_ + ahead_count_) % kMaxAhead] = make_photo(image);
    ++ahead_count_;
  }
}

void FollowedPhotos::hold_header(const Ahead& photo) {
  headers_held_to_ = std::max(headers_held_to_, photo.header_end);
}

void FollowedPhotos::reach(const Ahead& photo, Runs& reached) {
  if (followed_ >= kMaxJoiners) {
    ++outcome_.not_tried;
    drop(photo.run);
    hold_header(photo);
    return;
  }
  if (photo.too_wide > 0) {
    ++outcome_.too_wide;
    outcome_.widest = std::max(outcome_.widest, photo.too_wide);
    hold_header(photo);
    return;
  }
  if (photo.run == nullptr) {
    ++outcome_.unsupported;
    hold_header(photo);
    return;
  }
  ++followed_;
  reached.add(photo.run);
}

void FollowedPhotos::drop(PhotoRuns::Run* run) {
  if (run == nullptr) return;
  PhotoRuns::Run* copy;
  runs_.take(run, &copy);
  runs_.discard(copy);
}

void FollowedPhotos::end_run(PhotoRuns::Run* run) {
  PhotoRuns::Run* copy;
  std::unique_ptr<PhotoJoiner> photo = runs_.take(run, &copy);
  ended(std::move(photo), copy);
}

void FollowedPhotos::ended(std::unique_ptr<PhotoJoiner> photo, PhotoRuns::Run* copy) {
  if (photo->phase() == PhotoJoiner::Phase::kSearching && searching_count_ < kMaxJoiners) {
    searching_copy_[searching_count_] = copy;
    searching_[searching_count_++] = std::move(photo);
    return;
  }
  runs_.discard(copy);
  // A run taken back before its data stopped: it goes no further.
  photo->end_of_disk();
  finished_[finished_count_++] = std::move(photo);
}

bool FollowedPhotos::reach_starts(uint64_t cluster, uint64_t end, Runs& reached) {
  bool any = false;
  // Those started ahead come first: they are the earliest.
  while (ahead_count_ > 0 && ahead_[ahead_first_].start < end) {
    reach(ahead_[ahead_first_], reached);
    ahead_first_ = (ahead_first_ + 1) % kMaxAhead;
    --ahead_count_;
    any = true;
  }
  LoggedImage image;
  while (starts_.peek_image(&image) && image.extent.start_sector < end) {
    starts_.pop();
    if (image.extent.start_sector < cluster) continue;
    reach(make_photo(image), reached);
    any = true;
  }
  return any;
}

bool FollowedPhotos::follow_runs(uint64_t cluster, const Runs& reached, Runs& going_on) {
  bool claimed = false;
  for (int k = 0; k < reached.count + decoding_.count; ++k) {
    PhotoRuns::Run* run = k < reached.count ? reached.runs[k] : decoding_.runs[k - reached.count];
    const PhotoRuns::Passage passage = runs_.wait(run, cluster);
    if (!passage.ended) {
      claimed = true;
      going_on.add(run);
      continue;
    }
    if (passage.held) claimed = true;
    end_run(run);
  }
  return claimed;
}

void FollowedPhotos::try_searchers(uint64_t cluster, uint32_t sectors, int searching,
                                   bool claimed, Runs& going_on) {
  // The copies trying ahead have tried this cluster too: one that took it
  // stands as its photo would, had the photo taken it.
  for (int i = 0; i < searching; ++i)
    if (searching_copy_[i] != nullptr) runs_.wait(searching_copy_[i], cluster);
  int taker = -1;
  if (!claimed) {
    const std::span<const uint8_t> bytes = ring_.bytes(cluster, sectors);
    for (int i = 0; i < searching && taker < 0; ++i) {
      PhotoJoiner& photo = *searching_[i];
      const uint64_t before = photo.trials();
      // No photo starts in a cluster no photo holds.
      if (photo.come_to(cluster, bytes, false).outcome != PhotoJoiner::Outcome::kPassedOver)
        taker = i;
      outcome_.clusters_tried += photo.trials() - before;
    }
  }
  // A copy that took this cluster goes on in its photo's place when its
  // photo took it too; else it is let go, as is every other copy that took it.
  PhotoRuns::Run* taker_copy = nullptr;
  for (int i = 0; i < searching; ++i) {
    PhotoRuns::Run*& copy = searching_copy_[i];
    if (copy == nullptr || runs_.taken(copy) != cluster) continue;
    if (i == taker) {
      taker_copy = copy;
    } else {
      runs_.discard(copy);
    }
    copy = nullptr;
  }
  if (taker < 0) return;
  std::unique_ptr<PhotoJoiner> found = std::move(searching_[taker]);
  runs_.discard(searching_copy_[taker]);
  std::move(searching_ + taker + 1, searching_ + searching_count_, searching_ + taker);
  std::copy(searching_copy_ + taker + 1, searching_copy_ + searching_count_,
            searching_copy_ + taker);
  --searching_count_;
  searching_copy_[searching_count_] = nullptr;
  if (taker_copy != nullptr) {
    // Done within this cluster, as its photo would be: settled with it.
    if (runs_.wait(taker_copy, cluster).ended) {
      end_run(taker_copy);
    } else {
      going_on.add(taker_copy);
    }
  } else if (found->phase() == PhotoJoiner::Phase::kDecoding) {
    going_on.add(runs_.start(std::move(found)));
  } else {
    finished_[finished_count_++] = std::move(found);
  }
}

void FollowedPhotos::go_through(uint64_t cluster, uint32_t sectors) {
  // Photos that start here take the cluster (one whose data ran up to it
  // then ends its piece there, in its run).
  Runs reached;
  bool claimed = reach_starts(cluster, cluster + sectors, reached);
  // The photos whose data go on here: the ones that start here, then the
  // one whose last cluster was the one before. One whose data stop
  // decoding right at the cluster's start did not hold it: it is free for
  // the others. The photos whose data stop here do not try it.
  const int searching = searching_count_;
  Runs going_on;
  claimed = follow_runs(cluster, reached, going_on) || claimed;
  // The header of a photo not followed: no other photo's piece.
  claimed = claimed || cluster < headers_held_to_;
  // A cluster no photo holds: the photos looking for their next piece try
  // it, the one that broke first first.
  try_searchers(cluster, sectors, searching, claimed, going_on);
  decoding_ = going_on;
  settle_finished();
}

void FollowedPhotos::settle_finished() {
  for (int i = 0; i < finished_count_; ++i) {
    const std::unique_ptr<PhotoJoiner> photo = std::move(finished_[i]);
    --followed_;
    output_.settle(*photo);
  }
  finished_count_ = 0;
}

bool FollowedPhotos::none_left() const {
  uint32_t next;
  return followed_ == 0 && ahead_count_ == 0 && !starts_.peek(&next);
}

void FollowedPhotos::end_all() {
  // Photos started ahead that the pass never came to were never followed.
  for (; ahead_count_ > 0; --ahead_count_, ahead_first_ = (ahead_first_ + 1) % kMaxAhead)
    drop(ahead_[ahead_first_].run);
  for (int i = 0; i < decoding_.count; ++i) end_run(decoding_.runs[i]);
  decoding_ = Runs{};
  for (int i = 0; i < searching_count_; ++i) {
    runs_.discard(searching_copy_[i]);
    searching_copy_[i] = nullptr;
    searching_[i]->end_of_disk();
    finished_[finished_count_++] = std::move(searching_[i]);
  }
  searching_count_ = 0;
  settle_finished();
}

}  // namespace sarvelt
