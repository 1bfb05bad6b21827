// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/memory_files.h"

#include <algorithm>

namespace sarvelt {

// Keeps each file as a string under its name and hands out streams that hold the name, not the
// bytes. Each read or write looks the name up again, so bytes one stream appends are there at once
// for another reading that name. Closing a stream only clears open_ and leaves it in streams_, so
// its pointer stays valid while its reads and writes give 0 or -1.
class MemoryFileService::MemoryStream : public Stream {
 public:
  MemoryStream(MemoryFileService& owner, std::string name, bool writing)
      : owner_(owner), name_(std::move(name)), writing_(writing) {}

  size_t write(const void* bytes, size_t count) override {
    if (!writing_ || !open_) return 0;
    size_t allowed = count;
    if (owner_.limited_) {
      // One budget for all the service's streams: with 10 bytes left, a write of 16 appends 10 and
      // returns 10, and the next returns 0.
      allowed = std::min(count, owner_.space_);
      owner_.space_ -= allowed;
    }
    owner_.files_[name_].append(static_cast<const char*>(bytes), allowed);
    return allowed;
  }
  int get() override {
    if (writing_ || !open_) return -1;
    const std::string& data = owner_.files_[name_];
    if (position_ >= data.size()) return -1;
    // Unsigned, so that a byte FF comes back as 255 and not as the -1 that means the end.
    return static_cast<unsigned char>(data[position_++]);
  }
  void unget(int byte) override {
    // Only the position moves; the value is not stored. The -1 from get() is ignored, since that
    // call did not advance.
    if (byte >= 0 && position_ > 0) --position_;
  }
  size_t read(void* bytes, size_t count) override {
    if (writing_ || !open_) return 0;
    const std::string& data = owner_.files_[name_];
    const size_t n = position_ >= data.size() ? 0 : std::min(count, data.size() - position_);
    data.copy(static_cast<char*>(bytes), n, position_);
    position_ += n;
    return n;
  }

  bool open_ = true;

 private:
  MemoryFileService& owner_;
  std::string name_;
  bool writing_;
  size_t position_ = 0;
};

// Defaulted here, where MemoryStream is complete, as destroying the owned streams requires.
MemoryFileService::MemoryFileService() = default;
MemoryFileService::~MemoryFileService() = default;

bool MemoryFileService::make_directory(const char* name) {
  if (refused_.count(name) != 0 || files_.count(name) != 0) return false;
  directories_.insert(name);
  return true;
}

Stream* MemoryFileService::create(const char* name) {
  const std::string path(name);
  if (refused_.count(path) != 0 || directories_.count(path) != 0) return nullptr;
  // A file inside a directory needs the directory.
  const size_t separator = path.rfind('\\');
  // Only the last backslash splits the path: A\B\C needs a directory made as exactly "A\B".
  if (separator != std::string::npos && directories_.count(path.substr(0, separator)) == 0)
    return nullptr;
  files_[path].clear();
  streams_.push_back(std::make_unique<MemoryStream>(*this, path, true));
  return streams_.back().get();
}

Stream* MemoryFileService::open_read(const char* name) {
  if (files_.count(name) == 0) return nullptr;
  streams_.push_back(std::make_unique<MemoryStream>(*this, name, false));
  return streams_.back().get();
}

bool MemoryFileService::remove_file(const char* name) {
  // A name with no file is still recorded and still answers true.
  files_.erase(name);
  removed_.emplace_back(name);
  return true;
}

bool MemoryFileService::close(Stream* stream) {
  for (auto& owned : streams_) {
    // A second close of the same stream finds open_ false and returns false.
    if (owned.get() == stream && owned->open_) {
      owned->open_ = false;
      return true;
    }
  }
  return false;
}

void MemoryFileService::close_all() {
  for (auto& owned : streams_) owned->open_ = false;
}

std::string MemoryFileService::contents(const std::string& name) const {
  auto found = files_.find(name);
  return found == files_.end() ? std::string() : found->second;
}

int MemoryFileService::open_streams() const {
  return static_cast<int>(std::count_if(streams_.begin(), streams_.end(),
                                        [](const auto& s) { return s->open_; }));
}

std::vector<std::string> MemoryFileService::names() const {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : files_) out.push_back(name);
  return out;
}

}  // namespace sarvelt
