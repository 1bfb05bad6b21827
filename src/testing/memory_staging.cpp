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

bool MemoryStagingArea::add_to_directory(const char* directory, const char* name,
                                         const char* file_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || staged_.count(name) == 0) return false;
  return directories_[directory].emplace(file_name, name).second;
}

bool MemoryStagingArea::holds(const char* name, const char* directory, const char* file_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = directories_.find(directory);
  if (staged_.count(name) == 0 || found == directories_.end()) return false;
  const auto second = found->second.find(file_name);
  return second != found->second.end() && second->second == name;
}

bool MemoryStagingArea::move_directory(const char* directory, const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = directories_.find(directory);
  if (found == directories_.end() || files_.directory_exists(path) || files_.exists(path))
    return false;
  // A name that could not be created keeps the moves file by file.
  for (const auto& [file, name] : found->second)
    if (files_.refused(std::string(path) + "\\" + file)) return false;
  if (!files_.make_directory(path)) return false;
  for (const auto& [file, name] : found->second)
    files_.set_contents(std::string(path) + "\\" + file, staged_.at(name));
  moved_[path] = found->second;
  directories_.erase(found);
  ++moved_count_;
  return true;
}

bool MemoryStagingArea::settle(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (staged_.erase(name) == 0) return false;
  ++placed_;
  return true;
}

void MemoryStagingArea::remove() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Files of a moved directory whose staged copy was never settled go.
  for (const auto& [path, directory] : moved_)
    for (const auto& [file, name] : directory)
      if (staged_.count(name) != 0) files_.remove(path + "\\" + file);
  moved_.clear();
  directories_.clear();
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

int MemoryStagingArea::directories_moved() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return moved_count_;
}

int MemoryStagingArea::placed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return placed_;
}

}  // namespace sarvelt
