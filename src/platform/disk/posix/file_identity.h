// SPDX-License-Identifier: GPL-3.0-or-later
// What a name or an open descriptor is, for the checks on where a write
// lands: its stat identity and the mount it was reached through. The mount
// tells a file system that has no block device of its own (btrfs, FUSE,
// overlay, a network's, memory) apart from another: on btrfs the device
// number of a file is its subvolume's, which the mount table never shows.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace sarvelt {

struct FileIdentity {
  struct stat info {};
  uint64_t mount_id = 0;  // the mount's number in /proc/self/mountinfo; 0: not told
};

// `path` under `dir_fd` (AT_FDCWD for the current directory), the link
// itself when `follow` is false. False when it cannot be looked at.
bool identify(int dir_fd, const char* path, bool follow, FileIdentity* out);
// The file open on `fd`.
bool identify_open(int fd, FileIdentity* out);

}  // namespace sarvelt
