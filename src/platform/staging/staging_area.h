// SPDX-License-Identifier: GPL-3.0-or-later
// Staged copies of images: the bytes of an image copied from the disk, while
// they are still in the page cache from the scan, into a private area in the
// current directory's file system, and later moved into place as the image's
// file. The disk is only ever read here.
//
// The area is a hidden directory of its own (mode 0700, a name no other run
// has), holding a lock for as long as its run is alive, so that a later start
// can tell an area left by a killed run (its lock can be taken) from the area
// of a run still going. Nothing outside such an area is ever removed, but
// the files not yet reached of an output directory that came out of it
// (reached()).
//
// Implementations: HostStagingArea (host_staging_area.h: the real file
// system, the host disk's descriptor) and MemoryStagingArea (tests).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sarvelt {

class StagingArea {
 public:
  // The most copies an area is ever asked to make at once.
  static constexpr unsigned kMaxCopiers = 4;

  virtual ~StagingArea() = default;
  // How many copying threads may call stage() at once (1 to kMaxCopiers).
  virtual unsigned copiers() const { return 1; }
  // Makes the area for copies of `drive`, whose disk is already open. False
  // when there can be none; nothing is then staged. Main flow only.
  virtual bool open(uint8_t drive) = 0;
  // Copies `count` bytes from byte `offset` of the drive into the staged copy
  // `file_name` of the area's `directory` (named like the output directory
  // its log's images go to). True only when every byte is in the copy;
  // otherwise (a read or a write that failed, a file system too full,
  // `cancelled` set) no copy of that name is left. The copying threads only,
  // with distinct names.
  virtual bool stage(const char* directory, const char* file_name, uint64_t offset,
                     uint64_t count, const std::atomic<bool>& cancelled) = 0;
  // Moves the staged copy `file_name` of `directory`, when it holds exactly
  // `bytes`, to the output file `path` (a program name, "\" as separator).
  // True when it is there now; false when there is no such copy or the move
  // cannot stand for a create of `path` exactly (the caller then copies
  // from the disk, and the file service's rules apply). Main flow only.
  virtual bool place(const char* directory, const char* file_name, uint64_t bytes,
                     const char* path) = 0;
  // Removes every staged copy and the area itself. Main flow, with the
  // copying threads stopped.
  virtual void remove() = 0;

  // An output directory made whole in the area: the staged copies of one
  // log are the files of the area's directory of that name, so that a log
  // read back as it was written moves into place in one step instead of a
  // move for every file. An area that cannot do it (the default) keeps the
  // moves file by file.
  //
  // Whether the staged copy `file_name` of `directory` is there and holds
  // exactly `bytes`. Main flow only.
  virtual bool holds(const char* directory, const char* file_name, uint64_t bytes) {
    (void)directory, (void)file_name, (void)bytes;
    return false;
  }
  // Moves the area's `directory` to the output directory `path` (a program
  // name), which must not exist yet. True when it is there now. Main flow.
  virtual bool move_directory(const char* directory, const char* path) {
    (void)directory, (void)path;
    return false;
  }
  // After a move: the extraction has reached the file `file_name` of the
  // moved `directory`, and so every file before it in name order (the order
  // of its log). The files past the last one reached count as not yet
  // placed: remove() takes them out of the directory again, so that a run
  // that ends early leaves the files it reached, as file-by-file moves do.
  // Main flow only.
  virtual void reached(const char* directory, const char* file_name) {
    (void)directory, (void)file_name;
  }
};

}  // namespace sarvelt
