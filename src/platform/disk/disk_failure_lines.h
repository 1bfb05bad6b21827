// SPDX-License-Identifier: GPL-3.0-or-later
// Why a drive could not be read, as the disk service records it and as one
// line for standard error tells it. The line's shape is the same on every
// host; the host's disk service supplies its own words (what the thing that
// is no disk is, what a disk is there, a hint after the system's error).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarvelt {

// Why the first read of a drive found no disk to read.
struct DiskOpenFailure {
  enum class Kind : uint8_t {
    kNone,        // not tried yet, or opened
    kNoDisk,      // no HD<n>.IMG and no host disk n
    kNotADisk,    // `path` is a FIFO, socket, character device or directory
    kOpenFailed,  // `path` could not be opened: `error`
  };
  Kind kind = Kind::kNone;
  char path[128] = "";
  int error = 0;               // errno, for kOpenFailed
  uint32_t type = 0;           // the S_IFMT bits of `path` (its mode_t), when known
  bool dangling_link = false;  // HD<n>.IMG is a link to nothing
  char target[128] = "";       // where `path` leads when it is a symbolic link, else ""
  bool as_root = false;        // the program ran with root's rights when the open failed
};

// The latest request of an open disk that did not read whole.
struct DiskReadFailure {
  bool failed = false;    // false: every request so far read whole
  uint64_t sector = 0;    // the first sector the request did not get
  int error = 0;          // errno of the read; 0: the sector lies past the end
  uint64_t disk_bytes = 0;  // the disk's size as known then
  char path[128] = "";      // the disk's path
};

// The host's words for an open failure (each "" where it has none):
// `found`, what `path` is for kNotADisk ("a FIFO"); `disk_is`, what a disk
// is on this host; `hint`, said after the system's error for kOpenFailed,
// with its leading space (root's rights are named only to a program that
// lacks them, for a device it was denied). Defined by the host's disk
// service.
struct DiskFailureWords {
  const char* found = "";
  const char* disk_is = "";
  const char* hint = "";
};
DiskFailureWords host_failure_words(const DiskOpenFailure& failure);

// What went wrong, without the drive and the path: "Permission denied
// (reading a disk needs root)", "a FIFO, not a disk (...)", "no HD1.IMG
// here and the host has no disk 1" (drive 0x80 + n). Empty for kNone.
void describe_open_problem(unsigned n, const DiskOpenFailure& failure, char* out,
                           size_t out_size);
// The same for a request that did not read whole: "sector 0 cannot be
// read: Input/output error". Empty when nothing failed.
void describe_read_problem(const DiskReadFailure& failure, char* out, size_t out_size);

// The one line for standard error (no line end) that tells the user why
// drive 0x80 + n could not be read, e.g.
// "sarvelt: hd1: /dev/sdb: Permission denied (reading a disk needs root)";
// a link is named with where it leads: "sarvelt: hd1: HD1.IMG -> /dev/sdb:
// Permission denied (reading a disk needs root)". Empty when failure.kind
// is kNone.
void describe_open_failure(unsigned n, const DiskOpenFailure& failure, char* out,
                           size_t out_size);

// The same for a disk that opened but could not be read, e.g.
// "sarvelt: hd0: HD0.IMG: sector 0 cannot be read: Input/output error" or
// "sarvelt: hd0: HD0.IMG: sector 0 is past the end of the disk (0 bytes)".
// Empty when nothing failed.
void describe_read_failure(unsigned n, const DiskReadFailure& failure, char* out,
                           size_t out_size);

}  // namespace sarvelt
