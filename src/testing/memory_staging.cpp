// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/memory_staging.h"

namespace sarvelt {

MemoryStagingArea::MemoryStagingArea(MemoryDiskService& disk, MemoryFileService& files)
    : disk_(disk), files_(files) {}

bool MemoryStagingArea::open(uint8_t) {
  // Every public call that touches the shared records takes this lock. The mutex is not recursive,
  // so a method that has it must not call another one that locks, such as holds().
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = !refused_;
  return open_;
}

bool MemoryStagingArea::stage(const char* directory, const char* file_name, uint64_t offset,
                              uint64_t count, const std::atomic<bool>& cancelled) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the tests, so copies_made() includes the copies that fail.
  ++copies_;
  const std::vector<uint8_t>& image = disk_.image();
  // The offset is tested first so that the unsigned subtraction cannot wrap, and offset + count is
  // never formed, as it could overflow. In an image of 1000 bytes, offset 900 with count 101 fails
  // because 101 > 100.
  if (!open_ || failing_ || cancelled.load() || offset > image.size() ||
      count > image.size() - offset)
    return false;
  if (limited_) {
    if (count > space_) return false;
    space_ -= count;
  }
  // emplace() does not overwrite: a name already staged in the directory keeps its first bytes and
  // the call returns false.
  return directories_[directory]
      .emplace(file_name,
               std::string(reinterpret_cast<const char*>(image.data()) + offset, count))
      .second;
}

bool MemoryStagingArea::place(const char* directory, const char* file_name, uint64_t bytes,
                              const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto in = directories_.find(directory);
  if (in == directories_.end()) return false;
  auto found = in->second.find(file_name);
  // A copy of another size than the caller expects is refused before anything is created at
  // `path`.
  if (found == in->second.end() || found->second.size() != bytes) return false;
  Stream* file = files_.create(path);
  if (file == nullptr) return false;
  const bool whole = file->write(found->second.data(), found->second.size()) ==
                     found->second.size();
  files_.close(file);
  if (!whole) return false;
  // The staged copy goes only after the whole file was written. After a short write it stays
  // staged, and the partial file is left at `path`.
  in->second.erase(found);
  return true;
}

bool MemoryStagingArea::holds(const char* directory, const char* file_name, uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto in = directories_.find(directory);
  if (in == directories_.end()) return false;
  const auto found = in->second.find(file_name);
  return found != in->second.end() && found->second.size() == bytes;
}

bool MemoryStagingArea::move_directory(const char* directory, const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = directories_.find(directory);
  if (found == directories_.end() || files_.directory_exists(path) || files_.exists(path))
    return false;
  // A name that could not be created keeps the moves file by file.
  for (const auto& [file, bytes] : found->second)
    if (files_.refused(std::string(path) + "\\" + file)) return false;
  // All refusals come before this step, so a failed move leaves the staged directory and the file
  // service as they were.
  if (!files_.make_directory(path)) return false;
  for (const auto& [file, bytes] : found->second)
    files_.set_contents(std::string(path) + "\\" + file, bytes);
  // The file list is copied before the erase below, which invalidates `found`; remove() needs it
  // later.
  moved_[directory] = Moved{path, found->second, ""};
  directories_.erase(found);
  ++moved_count_;
  return true;
}

// The last name given counts, not the highest, so the calls should follow name order. A directory
// that was not moved is ignored.
void MemoryStagingArea::reached(const char* directory, const char* file_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = moved_.find(directory);
  if (found != moved_.end()) found->second.reached = file_name;
}

// Names are compared as strings: with "03" reached, "02" and "03" stay and "04" is deleted.
// Numbers of unequal width would go wrong, as "10" sorts before "9".
void MemoryStagingArea::remove() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Files of a moved directory past the last one reached go.
  for (const auto& [directory, moved] : moved_)
    for (const auto& [file, bytes] : moved.files)
      if (file > moved.reached) files_.remove(moved.path + "\\" + file);
  // Forgetting the moves makes a second remove() leave the placed files alone.
  moved_.clear();
  directories_.clear();
  open_ = false;
}

bool MemoryStagingArea::is_open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

std::vector<std::string> MemoryStagingArea::staged_names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [directory, files] : directories_)
    for (const auto& [file, bytes] : files) names.push_back(directory + "/" + file);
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

}  // namespace sarvelt
