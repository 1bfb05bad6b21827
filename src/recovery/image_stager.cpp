// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/image_stager.h"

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
  // The thread starts with every signal blocked: they are the main flow's.
  with_signals_blocked(
      [](void* self) {
        auto* stager = static_cast<ImageStager*>(self);
        stager->thread_ = std::thread(&ImageStager::copy_loop, stager);
      },
      this);
}

bool ImageStager::offer(const ImageExtent& image) {
  if (!thread_.joinable()) return false;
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
    busy_ = true;
    lock.unlock();
    char name[kStagedNameBytes];
    staged_name(image, name);
    area_.stage(name, static_cast<uint64_t>(image.start_sector) * 512, image_bytes(image),
                cancelled_);
    lock.lock();
    ++head_;
    busy_ = false;
    idle_.notify_all();
  }
}

void ImageStager::finish_copies() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (head_ != tail_ || busy_) {
      idle_.wait_for(lock, kSignalCheck);
      if (pending_signal() != 0) {
        lock.unlock();
        end_if_signalled();
      }
    }
    stopping_ = true;
  }
  work_.notify_all();
  thread_.join();
}

bool ImageStager::place(const ImageExtent& image, const char* path) {
  if (!open_) return false;
  finish_copies();
  char name[kStagedNameBytes];
  staged_name(image, name);
  return area_.place(name, path);
}

void ImageStager::end() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      cancelled_.store(true);
    }
    work_.notify_all();
    thread_.join();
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
