// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/memory_disk.h"

#include <algorithm>
#include <cstring>

namespace sarvelt {

MemoryDiskService::MemoryDiskService(std::vector<uint8_t> image, uint8_t drive)
    : image_(std::move(image)), drive_(drive) {}

void MemoryDiskService::put(uint64_t at, const std::vector<uint8_t>& bytes) {
  if (sparse_sectors_ == 0) {
    // Any gap between the old end of the image and `at` is filled with zeros.
    if (image_.size() < at + bytes.size()) image_.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), image_.begin() + static_cast<long>(at));
    return;
  }
  // Each byte chooses its own side, so one write may begin in the image and finish in the sparse
  // sectors.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint64_t where = at + i;
    if (where < image_.size()) {
      image_[where] = bytes[i];
    } else {
      // Only a newly added sector is zeroed; a later write into the same sector keeps the bytes
      // already there.
      auto [entry, added] = sparse_.try_emplace(where / kSectorBytes);
      if (added) entry->second.fill(0);
      entry->second[where % kSectorBytes] = bytes[i];
    }
  }
}

void MemoryDiskService::make_sparse(uint64_t sectors) {
  // A trailing partial sector is dropped so that the image ends on a sector boundary. put()
  // divides image from sparse storage by byte and read() by sector, and the two agree only then.
  image_.resize(image_.size() / kSectorBytes * kSectorBytes);
  sparse_sectors_ = std::max<uint64_t>(sectors, image_.size() / kSectorBytes);
}

// read() takes any nonzero value as a failure but counts down only positive ones, so -1 never runs
// out.
void MemoryDiskService::fail_always(uint64_t sector) { failing_[sector] = -1; }

void MemoryDiskService::fail_times(uint64_t sector, int times) { failing_[sector] = times; }

uint64_t MemoryDiskService::sector_total(uint8_t drive) {
  if (drive != drive_) return 0;
  return std::max<uint64_t>(image_.size() / kSectorBytes, sparse_sectors_);
}

bool MemoryDiskService::read(uint8_t drive, uint64_t sector, uint16_t count, uint8_t* out,
                             ReadStream stream) {
  // Recorded before any test, so requests for another drive or past the end are in the log too.
  attempts_.push_back(Attempt{drive, sector, count, stream});
  const bool serviceable = drive == drive_;
  const uint64_t image_sectors = image_.size() / kSectorBytes;
  const uint64_t disk_sectors = std::max(image_sectors, sparse_sectors_);
  // The request reads on until its first sector that cannot be read.
  bool reading = serviceable;
  // The loop goes on after a failure, both to zero the rest of the buffer and to count down every
  // failing sector in the request. After fail_times(5, 2), two requests holding sector 5 fail and
  // the third reads it.
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t* destination = out + static_cast<size_t>(i) * kSectorBytes;
    const uint64_t s = sector + i;
    bool readable = serviceable && s < disk_sectors;
    if (readable) {
      auto rule = failing_.find(s);
      if (rule != failing_.end() && rule->second != 0) {
        readable = false;
        if (rule->second > 0) --rule->second;
      }
    }
    // Once false this stays false, so a readable sector behind a bad one is still returned as
    // zeros.
    reading = reading && readable;
    if (!reading) {
      std::memset(destination, 0, kSectorBytes);
    } else if (s < image_sectors) {
      std::memcpy(destination, image_.data() + s * kSectorBytes, kSectorBytes);
    } else if (auto held = sparse_.find(s); held != sparse_.end()) {
      std::memcpy(destination, held->second.data(), kSectorBytes);
    } else {
      std::memset(destination, 0, kSectorBytes);
    }
  }
  failed_once_ = failed_once_ || !reading;
  window_first_ = window_end_ = 0;
  if (reading && window_sectors_ > 0) {
    // With windows of 64 sectors, a request at sector 70 gives 70 - 6 = 64, and the window is 64
    // up to 128 or the image's end if that is nearer.
    window_first_ = sector - sector % window_sectors_;
    window_end_ = std::min(window_first_ + window_sectors_, image_sectors);
    // As a fill ends before a sector it cannot read.
    const auto failing = failing_.lower_bound(window_first_);
    if (failing != failing_.end() && failing->first < window_end_)
      window_end_ = std::max(failing->first, sector + count);
  }
  return reading;
}

DiskService::HeldSectors MemoryDiskService::held(uint8_t drive, uint64_t sector) {
  if (drive != drive_ || failed_once_ || sector < window_first_ || sector >= window_end_) return {};
  // The pointer leads into image_ itself, so growing the image can leave it dangling. The count
  // runs from `sector` to the window's end, not from the window's start.
  return {image_.data() + sector * kSectorBytes, static_cast<uint32_t>(window_end_ - sector)};
}

}  // namespace sarvelt
