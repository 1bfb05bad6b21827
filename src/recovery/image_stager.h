// SPDX-License-Identifier: GPL-3.0-or-later
// Images copied while their bytes are fresh. As soon as the scan has logged
// an image, a copying thread takes its bytes from the disk into a staged copy
// (the bytes are still in the page cache from the search); there are as many
// such threads as the area can feed at once, each taking the next image
// queued, so that copying keeps up with a scan of a disk full of photos.
// The extraction,
// when it reads that record back, moves the staged copy into place instead of
// reading the disk a second time, and prints what it always prints.
//
// Only exact matches are used: a staged copy is the file of its record's
// start sector in the area's directory of its log, and is used only for a
// record of that log whose byte count it holds (what the copy from the
// disk would write is the same bytes, from the same sector). An
// image with a read that failed during the scan is never staged (the copy
// from the disk gives it another chance at the medium), and every copy that
// is not whole leaves nothing staged. Whatever finds no staged copy is copied
// from the disk as before.
//
// When every record of a log reads back with a staged copy, in the order of
// their start sectors, and the area's directory of that log holds exactly
// those copies, and the output directory does not exist yet, the extraction
// moves the whole directory into place in one step and then only prints;
// anything else is placed file by file as before.
//
// Memory is fixed: a ring of kQueueSlots extents waiting for the threads.
// When the ring is full the scan does not wait; that image is simply copied
// from the disk later.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/records.h"
#include "platform/staging/staging_area.h"

namespace sarvelt {

class ImageStager {
 public:
  static constexpr uint32_t kQueueSlots = 1024;
  static constexpr unsigned kMaxCopiers = StagingArea::kMaxCopiers;

  explicit ImageStager(StagingArea& area);
  ~ImageStager();
  ImageStager(const ImageStager&) = delete;
  ImageStager& operator=(const ImageStager&) = delete;

  // The scan of `drive` begins. The area and the copying threads (which
  // block every signal) are made when the first image is offered, so that a
  // scan that finds none touches nothing. Without an area nothing is staged.
  void begin(uint8_t drive);
  // Queues a copy of `image`, a record of the log whose output directory is
  // `directory` (a name that lives as long as the program). False when
  // nothing will be staged for it.
  bool offer(const ImageExtent& image, const char* directory);
  // Moves the staged copy of exactly `image`, a record of the log whose
  // output directory is `directory`, to `path`. Waits first for the
  // copying threads to finish what was queued (a pending signal ends the
  // program meanwhile). False when there is none; the caller copies from
  // the disk.
  bool place(const ImageExtent& image, const char* directory, const char* path);
  // Whether `image` has a staged copy in the area's directory of
  // `directory`, once the copies have finished.
  bool holds(const ImageExtent& image, const char* directory);
  // Moves the area's directory of `directory` into place as `directory`
  // when it holds exactly `records` copies: the caller has found a staged
  // copy for each of the log's `records` records. False when nothing moved.
  bool move_directory(const char* directory, uint32_t records);
  // After a move of `directory`: `image`, a record of its log, is its file
  // now, as is every image before it in the log. False when no area is open
  // (the caller then copies it from the disk).
  bool settle(const ImageExtent& image, const char* directory);
  // Stops the threads, giving up the copies under way, and removes the area with
  // every staged copy in it. Safe to call more than once.
  void end();

 private:
  static constexpr int kDirectories = 2;  // the found and the failed images
  struct Job {
    ImageExtent image;
    int directory;  // index into directories_
  };
  // The index of `directory` in directories_, taken on first sight; -1 when
  // there is no room. Main flow only.
  int directory_index(const char* directory);

  // Makes the area and starts the threads, the first time only. False when
  // there is no area. Main flow only.
  bool start();
  void copy_loop();
  void finish_copies();
  void stop_threads();

  StagingArea& area_;
  std::thread threads_[kMaxCopiers];
  unsigned thread_count_ = 0;  // threads_[0 .. thread_count_) are running
  std::mutex mutex_;
  std::condition_variable work_;  // a job queued, or the end
  std::condition_variable idle_;  // a job done
  Job queue_[kQueueSlots];
  const char* directories_[kDirectories] = {};
  // Staged copies made in each directory.
  std::atomic<uint32_t> in_directory_[kDirectories] = {};
  uint32_t head_ = 0;  // next job to copy; invariant: head_ <= tail_
  uint32_t tail_ = 0;  // next free slot; invariant: tail_ - head_ <= kQueueSlots
  unsigned busy_ = 0;  // jobs taken off the ring and not yet done
  bool stopping_ = false;
  bool begun_ = false;  // the scan has begun: the area may be made
  bool tried_ = false;  // start() has run
  uint8_t drive_ = 0;   // the drive the scan reads, once begun_
  // The area exists and copies: start() sets it only once a thread runs,
  // end() clears it once the threads are stopped (invariant: open_ implies
  // thread_count_ > 0, but inside end()).
  bool open_ = false;
  std::atomic<bool> cancelled_{false};
};

// The scan's hook: stages the image just logged, a record of the log whose
// output directory is `directory`, unless one of its reads failed
// (`read_failed`). Does nothing without a stager (nullptr: the
// program stages nothing).
void stage_logged_image(ImageStager* stager, const ImageExtent& image, bool read_failed,
                        const char* directory);
// The extraction's hook: true when the staged copy of `image` (a record of
// the log whose output directory is `directory`) is now the file at `path`;
// false without a stager.
bool place_staged_image(ImageStager* stager, const ImageExtent& image, const char* directory,
                        const char* path);

}  // namespace sarvelt
