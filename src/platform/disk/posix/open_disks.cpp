// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/disk/posix/open_disks.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sarvelt {

namespace {

struct OpenDisk {
  int fd = -1;  // -1: a free entry
  dev_t device = 0;
  ino_t inode = 0;
  bool block = false;
  dev_t block_device = 0;  // st_rdev, for a block device
};

// At most one entry per drive; a few more for tests holding two services.
constexpr int kEntries = 32;
OpenDisk disks[kEntries];

// The whole disk that block device `device` is a partition of, from
// /sys/dev/block/MAJOR:MINOR/../dev; `device` itself when it is no
// partition or the host does not tell.
dev_t ask_whole_disk_of(dev_t device) {
  char path[80];
  std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/partition", major(device), minor(device));
  if (access(path, F_OK) != 0) return device;
  std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/../dev", major(device), minor(device));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return device;
  char text[32] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  unsigned parent_major = 0;
  unsigned parent_minor = 0;
  if (got <= 0 || std::sscanf(text, "%u:%u", &parent_major, &parent_minor) != 2) return device;
  return makedev(parent_major, parent_minor);
}

// The same, asked of the host once for each of the last few devices: the
// files of a run lie on one or two file systems, and each image file is
// checked as it is made.
dev_t whole_disk_of(dev_t device) {
  constexpr unsigned kKnown = 4;
  struct Known {
    dev_t device;
    dev_t whole;
  };
  static Known known[kKnown];
  static unsigned known_count = 0;  // invariant: known_count <= kKnown
  static unsigned next = 0;         // the entry replaced next
  for (unsigned i = 0; i < known_count; ++i)
    if (known[i].device == device) return known[i].whole;
  const dev_t whole = ask_whole_disk_of(device);
  known[next] = Known{device, whole};
  next = (next + 1) % kKnown;
  if (known_count < kKnown) ++known_count;
  return whole;
}

}  // namespace

bool remember_open_disk(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  for (OpenDisk& disk : disks) {
    if (disk.fd >= 0) continue;
    disk.fd = fd;
    disk.device = info.st_dev;
    disk.inode = info.st_ino;
    disk.block = S_ISBLK(info.st_mode);
    disk.block_device = disk.block ? info.st_rdev : 0;
    return true;
  }
  return false;
}

void forget_open_disk(int fd) {
  for (OpenDisk& disk : disks)
    if (disk.fd == fd) disk = OpenDisk{};
}

bool is_open_disk(const struct stat& file) {
  dev_t holder = 0;
  bool holder_known = false;
  for (const OpenDisk& disk : disks) {
    if (disk.fd < 0) continue;
    if (disk.device == file.st_dev && disk.inode == file.st_ino) return true;
    if (S_ISBLK(file.st_mode) && disk.block && file.st_rdev == disk.block_device) return true;
    if (!disk.block) continue;
    if (!holder_known) {
      holder = whole_disk_of(file.st_dev);
      holder_known = true;
    }
    if (file.st_dev == disk.block_device || holder == disk.block_device) return true;
  }
  return false;
}

}  // namespace sarvelt
