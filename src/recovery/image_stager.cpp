// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/image_stager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/program_end.h"

namespace sarvelt {

namespace {

constexpr auto kSignalCheck = std::chrono::milliseconds(50);

uint64_t image_bytes(const ImageExtent& image) {
  return static_cast<uint64_t>(image.sector_count) * 512 + image.tail_bytes;
}

}  // namespace

void staged_name(const ImageExtent& image, char* name) {
  std::snprintf(name, kStagedNameBytes, "%08lX-%08lX-%04X",
                static_cast<unsigned long>(image.start_sector),
                static_cast<unsigned long>(image.sector_count),
                static_cast<unsigned>(image.tail_bytes));
}

ImageStager::ImageStager(StagingArea& area) : area_(area) {}

ImageStager::~ImageStager() { end(); }

void ImageStager::begin(uint8_t drive) {
  if (open_ || !area_.open(drive)) return;
  open_ = true;
  // The threads start with every signal blocked: they are the main flow's.
  with_signals_blocked(
      [](void* self) {
        auto* stager = static_cast<ImageStager*>(self);
        const unsigned wanted = std::min(std::max(stager->area_.copiers(), 1u), kMaxCopiers);
        while (stager->thread_count_ < wanted) {
          stager->threads_[stager->thread_count_] = std::thread(&ImageStager::copy_loop, stager);
          ++stager->thread_count_;
        }
      },
      this);
}

bool ImageStager::offer(const ImageExtent& image) {
  if (thread_count_ == 0) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || tail_ - head_ == kQueueSlots) return false;
    queue_[tail_ % kQueueSlots] = image;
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
    const ImageExtent image = queue_[head_ % kQueueSlots];
    ++head_;
    ++busy_;
    lock.unlock();
    char name[kStagedNameBytes];
    staged_name(image, name);
    area_.stage(name, static_cast<uint64_t>(image.start_sector) * 512, image_bytes(image),
                cancelled_);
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
      idle_.wait_for(lock, kSignalCheck);
      if (pending_signal() != 0) {
        lock.unlock();
        end_if_signalled();
        lock.lock();
      }
    }
    stopping_ = true;
  }
  stop_threads();
}

void ImageStager::stop_threads() {
  work_.notify_all();
  for (unsigned i = 0; i < thread_count_; ++i) threads_[i].join();
  thread_count_ = 0;
}

bool ImageStager::place(const ImageExtent& image, const char* path) {
  if (!open_) return false;
  finish_copies();
  char name[kStagedNameBytes];
  staged_name(image, name);
  return area_.place(name, path);
}

void ImageStager::end() {
  if (thread_count_ > 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      cancelled_.store(true);
    }
    stop_threads();
  }
  if (open_) area_.remove();
  open_ = false;
}

void stage_logged_image(ImageStager* stager, const ImageExtent& image, bool read_failed) {
  if (stager == nullptr || read_failed) return;
  stager->offer(image);
}

bool place_staged_image(ImageStager* stager, const ImageExtent& image, const char* path) {
  return stager != nullptr && stager->place(image, path);
}

}  // namespace sarvelt
