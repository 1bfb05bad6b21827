// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/image_stager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/program/program_end.h"
#include "recovery/extraction.h"

namespace sarvelt {

namespace {

// Copies logged images into a staging area on background threads, then hands the finished copies
// over to their output paths. offer() queues an image, starting the threads on first use, and
// copy_loop() works the queue off; mutex_ guards the queue, busy_ and stopping_. begin() has to
// come first, or offers are refused. The first place(), holds() or move_directory() on an open
// area waits for the queue to drain and joins the threads for good, so later offers are refused
// too.
constexpr auto kSignalCheck = std::chrono::milliseconds(50);

uint64_t image_bytes(const ImageExtent& image) {
  // Widened before multiplying: 8388608 sectors are already 2^32 bytes. Three sectors and a tail
  // of 100 give 1636.
  return static_cast<uint64_t>(image.sector_count) * 512 + image.tail_bytes;
}

}  // namespace

ImageStager::ImageStager(StagingArea& area) : area_(area) {}

ImageStager::~ImageStager() { end(); }

void ImageStager::begin(uint8_t drive) {
  if (begun_) return;
  begun_ = true;
  drive_ = drive;
}

bool ImageStager::start() {
  // One attempt only: its outcome answers every later offer.
  if (tried_) return open_;
  tried_ = true;
  if (!area_.open(drive_)) return false;
  // The threads start with every signal blocked: they are the main flow's.
  // A thread the host cannot start (a limit on processes) is done without;
  // with none at all the area goes, and every image is copied from the disk.
  with_signals_blocked(
      [](void* self) {
        auto* stager = static_cast<ImageStager*>(self);
        const unsigned wanted = std::min(std::max(stager->area_.copiers(), 1u), kMaxCopiers);
        try {
          while (stager->thread_count_ < wanted) {
            stager->threads_[stager->thread_count_] = std::thread(&ImageStager::copy_loop, stager);
            // Counted only once the thread exists, so stop_threads() joins no slot whose start
            // threw.
            ++stager->thread_count_;
          }
        } catch (const std::system_error&) {
        }
      },
      this);
  if (thread_count_ == 0) {
    area_.remove();
    return false;
  }
  open_ = true;
  return true;
}

int ImageStager::directory_index(const char* directory) {
  for (int i = 0; i < kDirectories; ++i) {
    // A free slot goes to the first new name.
    if (directories_[i] == nullptr) directories_[i] = directory;
    if (std::strcmp(directories_[i], directory) == 0) return i;
  }
  return -1;
}

bool ImageStager::offer(const ImageExtent& image, const char* directory) {
  if (!begun_ || !start()) return false;
  const int index = directory_index(directory);
  if (index < 0) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both indexes only grow and are reduced on access, so their difference is the number of
    // waiting jobs. A full queue refuses the image instead of holding up the caller.
    if (stopping_ || tail_ - head_ == kQueueSlots) return false;
    queue_[tail_ % kQueueSlots] = Job{image, index};
    ++tail_;
  }
  work_.notify_one();
  return true;
}

void ImageStager::copy_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || head_ != tail_; });
    if (stopping_) break;
    const Job job = queue_[head_ % kQueueSlots];
    ++head_;
    // Raised under the lock that took the job, so finish_copies() cannot see an empty queue while
    // a copy is still under way.
    ++busy_;
    lock.unlock();
    char file_name[kImageFileNameBytes];
    image_file_name(job.image.start_sector, file_name);
    if (area_.stage(directories_[job.directory], file_name,
                    static_cast<uint64_t>(job.image.start_sector) * 512, image_bytes(job.image),
                    cancelled_))
      in_directory_[job.directory].fetch_add(1);
    lock.lock();
    --busy_;
    idle_.notify_all();
  }
}

void ImageStager::finish_copies() {
  if (thread_count_ == 0) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (head_ != tail_ || busy_ > 0) {
      // The wait is timed because a signal does not notify idle_.
      idle_.wait_for(lock, kSignalCheck);
      if (pending_signal() != 0) {
        // Released first, since end() takes the same mutex if ending the program leads there.
        lock.unlock();
        end_if_signalled();
        lock.lock();
      }
    }
    // Set under the lock that saw the queue empty, so no offer slips in between.
    stopping_ = true;
  }
  stop_threads();
}

void ImageStager::stop_threads() {
  work_.notify_all();
  for (unsigned i = 0; i < thread_count_; ++i) threads_[i].join();
  thread_count_ = 0;
}

bool ImageStager::place(const ImageExtent& image, const char* directory, const char* path) {
  if (!open_) return false;
  finish_copies();
  char file_name[kImageFileNameBytes];
  image_file_name(image.start_sector, file_name);
  return area_.place(directory, file_name, image_bytes(image), path);
}

bool ImageStager::holds(const ImageExtent& image, const char* directory) {
  if (!open_) return false;
  finish_copies();
  char file_name[kImageFileNameBytes];
  image_file_name(image.start_sector, file_name);
  return area_.holds(directory, file_name, image_bytes(image));
}

bool ImageStager::move_directory(const char* directory, uint32_t records) {
  if (!open_) return false;
  finish_copies();
  const int index = directory_index(directory);
  // Only successful copies are counted: with 5 records and 4 copies the directory stays, and
  // images are placed singly.
  return index >= 0 && in_directory_[index].load() == records &&
         area_.move_directory(directory, directory);
}

bool ImageStager::settle(const ImageExtent& image, const char* directory) {
  if (!open_) return false;
  char file_name[kImageFileNameBytes];
  image_file_name(image.start_sector, file_name);
  area_.reached(directory, file_name);
  return true;
}

void ImageStager::end() {
  if (thread_count_ > 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      // Reaches copies already running; jobs still queued are dropped, as copy_loop() checks
      // stopping_ first.
      cancelled_.store(true);
    }
    stop_threads();
  }
  if (open_) area_.remove();
  // Makes a second end(), such as the destructor's, do nothing.
  open_ = false;
}

void stage_logged_image(ImageStager* stager, const ImageExtent& image, bool read_failed,
                        const char* directory) {
  if (stager == nullptr || read_failed) return;
  stager->offer(image, directory);
}

bool place_staged_image(ImageStager* stager, const ImageExtent& image, const char* directory,
                        const char* path) {
  return stager != nullptr && stager->place(image, directory, path);
}

}  // namespace sarvelt
