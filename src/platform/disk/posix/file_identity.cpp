// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/disk/posix/file_identity.h"

#include <fcntl.h>

namespace sarvelt {

namespace {

// The mount of what `dir_fd` and `path` name, where the kernel tells it.
uint64_t mount_of(int dir_fd, const char* path, int flags) {
  struct statx extended {};
  if (statx(dir_fd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &extended) != 0 ||
      (extended.stx_mask & STATX_MNT_ID) == 0)
    return 0;
  return extended.stx_mnt_id;
}

}  // namespace

bool identify(int dir_fd, const char* path, bool follow, FileIdentity* out) {
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (fstatat(dir_fd, path, &out->info, flags) != 0) return false;
  out->mount_id = mount_of(dir_fd, path, flags);
  return true;
}

bool identify_open(int fd, FileIdentity* out) {
  if (fstat(fd, &out->info) != 0) return false;
  out->mount_id = mount_of(fd, "", AT_EMPTY_PATH);
  return true;
}

}  // namespace sarvelt
