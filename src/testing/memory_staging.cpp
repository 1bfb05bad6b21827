// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/memory_staging.h"

namespace sarvelt {

MemoryStagingArea::MemoryStagingArea(MemoryDiskService& disk, MemoryFileService& files)
    : disk_(disk), files_(files) {}

bool MemoryStagingArea::open(uint8_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = !refused_;
  return open_;
}

bool MemoryStagingArea::stage(const char* name, uint64_t offset, uint64_t count,
                              const std::atomic<bool>& cancelled) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++copies_;
  const std::vector<uint8_t>& image = disk_.image();
  if (!open_ || failing_ || cancelled.load() || offset > image.size() ||
      count > image.size() - offset)
    return false;
  if (limited_) {
    if (count > space_) return false;
    space_ -= count;
  }
  staged_[name].assign(reinterpret_cast<const char*>(image.data()) + offset, count);
  return true;
}

bool MemoryStagingArea::place(const char* name, const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = staged_.find(name);
  if (found == staged_.end()) return false;
  Stream* file = files_.create(path);
  if (file == nullptr) return false;
  const bool whole = file->write(found->second.data(), found->second.size()) ==
                     found->second.size();
  files_.close(file);
  if (!whole) return false;
  staged_.erase(found);
  ++placed_;
  return true;
}

void MemoryStagingArea::remove() {
  std::lock_guard<std::mutex> lock(mutex_);
  staged_.clear();
  open_ = false;
}

bool MemoryStagingArea::is_open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

std::vector<std::string> MemoryStagingArea::staged_names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : staged_) names.push_back(name);
  return names;
}

int MemoryStagingArea::copies_made() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return copies_;
}

int MemoryStagingArea::placed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return placed_;
}

}  // namespace sarvelt
