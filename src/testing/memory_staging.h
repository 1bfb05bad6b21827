// SPDX-License-Identifier: GPL-3.0-or-later
// Staged copies in memory for tests: copies taken straight from a memory
// disk's image (not through its attempts, so that the attempt log shows only
// the program's own reads), placed as files of a memory file service, with a
// copy that fails and a byte budget for the staged copies (a full disk).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/memory_disk.h"
#include "testing/memory_files.h"
#include "platform/staging/staging_area.h"

namespace sarvelt {

class MemoryStagingArea : public StagingArea {
 public:
  MemoryStagingArea(MemoryDiskService& disk, MemoryFileService& files);

  bool open(uint8_t drive) override;
  bool stage(const char* directory, const char* file_name, uint64_t offset, uint64_t count,
             const std::atomic<bool>& cancelled) override;
  bool place(const char* directory, const char* file_name, uint64_t bytes,
             const char* path) override;
  void remove() override;
  bool holds(const char* directory, const char* file_name, uint64_t bytes) override;
  bool move_directory(const char* directory, const char* path) override;
  void reached(const char* directory, const char* file_name) override;

  // Every copy fails, as on a read or write error.
  void fail_copies() { failing_ = true; }
  // The staged copies may hold `bytes` in all; a copy that does not fit
  // fails.
  void set_space(size_t bytes) { space_ = bytes; limited_ = true; }
  // No area can be made.
  void refuse_open() { refused_ = true; }

  bool is_open() const;
  // "directory/file" of every staged copy still in the area.
  std::vector<std::string> staged_names() const;
  int copies_made() const;
  // Output directories moved into place whole.
  int directories_moved() const;

 private:
  MemoryDiskService& disk_;
  MemoryFileService& files_;
  mutable std::mutex mutex_;  // the copying thread and the main flow
  // A directory of the area: file name -> bytes.
  using Directory = std::map<std::string, std::string>;
  std::map<std::string, Directory> directories_;
  // An output directory moved into place: its files, and the last one the
  // extraction reached.
  struct Moved {
    std::string path;
    Directory files;
    std::string reached;
  };
  std::map<std::string, Moved> moved_;  // by the area's directory name
  int moved_count_ = 0;
  bool open_ = false;
  bool failing_ = false;
  bool limited_ = false;
  bool refused_ = false;
  size_t space_ = 0;
  int copies_ = 0;
};

}  // namespace sarvelt
