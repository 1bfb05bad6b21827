// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/disk/posix/sysfs.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace sarvelt {

// Builds the sysfs path of a block device's file from its device number and reads a line back from
// such a path.
void sysfs_path(dev_t device, const char* name, char* out, size_t out_size) {
  std::snprintf(out, out_size, "/sys/dev/block/%u:%u/%s", major(device), minor(device), name);
}

bool read_sysfs_line(const char* path, char* out, size_t out_size) {
  if (out_size == 0) return false;
  out[0] = '\0';
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One read of at most out_size - 1 bytes keeps room for the terminator; a longer line is cut
  // there.
  const ssize_t got = read(fd, out, out_size - 1);
  close(fd);
  if (got <= 0) {
    out[0] = '\0';
    return false;
  }
  out[got] = '\0';
  if (char* end = std::strchr(out, '\n')) *end = '\0';
  return out[0] != '\0';
}

}  // namespace sarvelt
