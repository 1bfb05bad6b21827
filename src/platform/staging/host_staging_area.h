// SPDX-License-Identifier: GPL-3.0-or-later
// The host's staging area, in the current directory's file system, fed
// from the host disk's read-only descriptor: posix/staging_area.cpp and
// windows/staging_area_windows.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/staging/staging_area.h"

namespace sarvelt {

class HostDiskService;

// The host's area: ".sarvelt-staging-XXXXXX" in the current directory.
class HostStagingArea : public StagingArea {
 public:
  // Free space left over after any staged copy, so that the logs can always
  // be written.
  static constexpr uint64_t kReserveBytes = uint64_t{16} << 20;
  static constexpr size_t kBufferBytes = size_t{64} << 10;

  explicit HostStagingArea(HostDiskService& disk);
  ~HostStagingArea() override;
  HostStagingArea(const HostStagingArea&) = delete;
  HostStagingArea& operator=(const HostStagingArea&) = delete;

  // One copier for each core the program may run on beyond the scan's own,
  // at least one, at most kMaxCopiers.
  unsigned copiers() const override;
  bool open(uint8_t drive) override;
  bool stage(const char* directory, const char* file_name, uint64_t offset, uint64_t count,
             const std::atomic<bool>& cancelled) override;
  bool place(const char* directory, const char* file_name, uint64_t bytes,
             const char* path) override;
  void remove() override;
  bool holds(const char* directory, const char* file_name, uint64_t bytes) override;
  bool move_directory(const char* directory, const char* path) override;
  void reached(const char* directory, const char* file_name) override;

  // Removes the areas in the current directory whose run has ended (their
  // lock can be taken). Areas of live runs and anything else are left alone.
  static void remove_leftovers();

 private:
  HostDiskService& disk_;
  int disk_fd_ = -1;
  int area_fd_ = -1;  // the area's directory
  int lock_fd_ = -1;  // held locked while the area exists
  char area_name_[32] = {};
  // The output directories moved out of the area: their names in the area,
  // their host paths, and the last file of each the extraction reached
  // ("" for none yet); remove() takes the files past it out.
  static constexpr int kMaxMoved = 2;
  struct Moved {
    char directory[16];
    char path[256];
    char reached[16];
  };
  Moved moved_[kMaxMoved] = {};
  int moved_count_ = 0;  // invariant: 0 <= moved_count_ <= kMaxMoved
  // Bytes of the copies under way: the free space each copy counts on is
  // what is left after them.
  std::atomic<uint64_t> copying_bytes_{0};
  // Bytes the copies may still take before the file system is asked for its
  // free space again: at most half of the room past the reserve it had when
  // last asked, less what was staged since (below 0 once used up).
  std::atomic<int64_t> unasked_room_{0};
  std::atomic<bool> copy_file_range_works_{true};
  std::atomic<bool> sendfile_works_{true};

  bool has_room(int out_fd, uint64_t others, uint64_t count);
  bool copy_bytes(int out_fd, uint64_t offset, uint64_t count,
                  const std::atomic<bool>& cancelled);
};

}  // namespace sarvelt
