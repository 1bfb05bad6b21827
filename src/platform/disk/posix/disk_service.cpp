// SPDX-License-Identifier: GPL-3.0-or-later
// The disk service's part of a POSIX host: the disks behind the drives
// (HD<n>.IMG, /sys/block), opening them, their size, pread; the reads
// themselves are disk_reads.cpp.
#include "platform/disk/host_disk_service.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/disk/posix/open_disks.h"
#include "platform/program/posix/interrupted_calls.h"
#include "platform/program/program_end.h"

namespace sarvelt {

namespace {

constexpr int kMaxHostDisks = 64;
constexpr size_t kNameBytes = 64;

bool starts_with(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Whole disks only: no partitions (those are not in /sys/block), loop, ram,
// zram or optical drives, and none of a memory card's boot areas.
bool is_whole_disk(const char* name) {
  if (starts_with(name, "sd") || starts_with(name, "vd") || starts_with(name, "xvd") ||
      starts_with(name, "hd"))
    return true;
  if (starts_with(name, "nvme")) return std::strchr(name + 4, 'n') != nullptr &&
                                        std::strchr(name + 4, 'c') == nullptr;
  if (starts_with(name, "mmcblk"))
    return std::strstr(name, "boot") == nullptr && std::strstr(name, "rpmb") == nullptr;
  return false;
}

}  // namespace

ssize_t read_disk_at(int fd, void* out, size_t count, off_t offset) {
  return pread(fd, out, count, offset);
}

// The disk's size in whole sectors, as bytes: a regular file's length or a
// block device's size (no end when the device does not tell it); 0 for
// anything else, which holds no sector.
uint64_t disk_size(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return 0;
  uint64_t bytes = 0;
  if (S_ISREG(info.st_mode)) {
    bytes = static_cast<uint64_t>(info.st_size);
  } else if (S_ISBLK(info.st_mode)) {
    if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) bytes = ~uint64_t{0};  // no end known
  }
  return bytes - bytes % kSectorBytes;
}

uint32_t device_sector_bytes(int fd) {
  struct stat info;
  int bytes = 0;
  if (fstat(fd, &info) != 0 || !S_ISBLK(info.st_mode) || ioctl(fd, BLKSSZGET, &bytes) != 0 ||
      bytes < 512 || bytes > 65536 || (bytes & (bytes - 1)) != 0)
    return 0;
  return static_cast<uint32_t>(bytes);
}

namespace {

void advise_read_ahead(int fd, uint64_t offset, uint64_t bytes) {
  posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(bytes), POSIX_FADV_WILLNEED);
}

// An image file's pages stay as the host keeps them: only a block device's
// are let go.
void release_device_pages(int fd, uint64_t offset, uint64_t bytes) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISBLK(info.st_mode)) return;
  posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(bytes), POSIX_FADV_DONTNEED);
}

}  // namespace

DiskHints host_disk_hints() { return DiskHints{fill_clock_ns, advise_read_ahead, release_device_pages}; }

uint8_t* allocate_read_ahead(size_t bytes) {
  void* memory = nullptr;
  if (posix_memalign(&memory, bytes, bytes) != 0) return nullptr;
  return static_cast<uint8_t*>(memory);
}

void free_read_ahead(uint8_t* memory) { std::free(memory); }

HostDiskService::~HostDiskService() {
  for (int fd : fds_) {
    if (fd < 0) continue;
    forget_open_disk(fd);
    close(fd);
  }
}

namespace {

const char* kind_of_file(mode_t type) {
  switch (type & S_IFMT) {
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFCHR: return "a character device";
    case S_IFDIR: return "a directory";
    default: return "no disk";
  }
}

}  // namespace

DiskFailureWords host_failure_words(const DiskOpenFailure& failure) {
  DiskFailureWords words;
  words.found = kind_of_file(failure.type);
  words.disk_is = "an image file or a block device";
  // Root's rights help only a program that lacks them; a device that denies
  // root too (EPERM: a lock, a security module) is not helped by sudo.
  if (failure.error == EACCES && !failure.as_root && S_ISBLK(failure.type))
    words.hint = " (reading a disk needs root)";
  if (failure.dangling_link) words.hint = " (a link to nothing)";
  return words;
}

void HostDiskService::disk_path(unsigned n, char* out, size_t out_size) {
  if (out_size == 0) return;
  out[0] = '\0';
  if (n >= kDrives) return;
  char image[16];
  std::snprintf(image, sizeof image, "HD%u.IMG", n);
  // The name alone decides: a link to nothing is still the disk.
  struct stat info;
  if (lstat(image, &info) == 0 || errno != ENOENT) {
    std::snprintf(out, out_size, "%s", image);
    return;
  }
  DIR* block = opendir("/sys/block");
  if (block == nullptr) return;
  char names[kMaxHostDisks][kNameBytes];
  int found = 0;
  while (const dirent* entry = readdir(block)) {
    if (found < kMaxHostDisks && is_whole_disk(entry->d_name) &&
        std::strlen(entry->d_name) < kNameBytes) {
      std::memcpy(names[found++], entry->d_name, std::strlen(entry->d_name) + 1);
    }
  }
  closedir(block);
  char* order[kMaxHostDisks];
  for (int i = 0; i < found; ++i) order[i] = names[i];
  std::sort(order, order + found, [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  if (static_cast<int>(n) < found) std::snprintf(out, out_size, "/dev/%s", order[n]);
}

// Out of line: the first read of a drive only, kept off the path of every other.
// The type is looked at before the open, so that a FIFO is never waited on,
// and again on what was opened (O_NONBLOCK, cleared afterwards), in case the
// name changed in between.
[[gnu::noinline]] void HostDiskService::open_disk(int n) {
  DiskOpenFailure& failure = start_open(n);
  if (failure.kind == DiskOpenFailure::Kind::kNoDisk) return;
  const char* path = failure.path;
  const auto not_a_disk = [&failure](mode_t mode) {
    failure.kind = DiskOpenFailure::Kind::kNotADisk;
    failure.type = mode & S_IFMT;
  };
  const auto open_failed = [&failure](int error) {
    failure.kind = DiskOpenFailure::Kind::kOpenFailed;
    failure.error = error;
    failure.as_root = geteuid() == 0;
  };
  // A link is named with where it leads (a card's device that is gone, or
  // that the user may not read).
  struct stat link {};
  if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    const ssize_t length = readlink(path, failure.target, sizeof failure.target - 1);
    failure.target[length > 0 ? length : 0] = '\0';
  }
  struct stat named {};
  if (stat(path, &named) != 0) {
    const int error = errno;
    failure.dangling_link = error == ENOENT && failure.target[0] != '\0';
    open_failed(error);
    return;
  }
  failure.type = named.st_mode & S_IFMT;
  if (!S_ISREG(named.st_mode) && !S_ISBLK(named.st_mode)) return not_a_disk(named.st_mode);
  const int fd = open_retried(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return open_failed(errno);
  struct stat opened {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &opened) != 0 || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    return open_failed(error);
  }
  if (!S_ISREG(opened.st_mode) && !S_ISBLK(opened.st_mode)) {
    close(fd);
    return not_a_disk(opened.st_mode);
  }
  if (!remember_open_disk(fd)) {
    // A disk that could not be noted could be written to through a log.
    const int error = errno;
    close(fd);
    return open_failed(error == 0 ? EMFILE : error);
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  sizes_[n] = disk_size(fd);
  device_sector_bytes_[n] = device_sector_bytes(fd);
  fds_[n] = fd;
  state_[n] = OpenState::kOpen;
}

}  // namespace sarvelt
