#include "platform/disk_service.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/open_disks.h"
#include "platform/program_end.h"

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

// Reads up to `count` bytes at `offset`, looping over short reads and
// EINTR. Returns the bytes read before the end of the disk or an I/O error.
size_t read_fully(ReadAt read_at, int fd, uint8_t* out, size_t count, uint64_t offset) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = read_at(fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      end_if_signalled();
    } else {
      break;  // 0: end of disk; otherwise an I/O error
    }
  }
  return done;
}

constexpr uint64_t kWindowAlignment = 4096;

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

}  // namespace

ReadAheadCache::~ReadAheadCache() { std::free(memory_); }

ReadAheadCache::Served ReadAheadCache::read(int fd, uint64_t offset, size_t count, uint64_t limit,
                                            uint8_t* out, ReadStream stream) {
  const Window& window = windows_[recent_];
  if (window.holds(fd, offset, count)) {
    std::memcpy(out, window.bytes + (offset - window.start), count);
    return {count, false};
  }
  return fill(fd, offset, count, limit, out, stream);
}

// Serves the request from the window that holds it, refilling one from the
// request on when none does.
ReadAheadCache::Served ReadAheadCache::fill(int fd, uint64_t offset, size_t count, uint64_t limit,
                                            uint8_t* out, ReadStream stream) {
  const int wanted_stream = static_cast<int>(stream);
  if (count > kWindowBytes) return {0, false};
  if (memory_ == nullptr) {
    // Aligned to its own size, so that the kernel can back both windows with
    // one huge page where it offers them: one fault instead of 512.
    constexpr size_t kMemoryBytes = kWindowBytes * kWindows;
    void* memory = nullptr;
    if (posix_memalign(&memory, kMemoryBytes, kMemoryBytes) != 0) return {0, false};
#ifdef MADV_HUGEPAGE
    madvise(memory, kMemoryBytes, MADV_HUGEPAGE);
#endif
    memory_ = static_cast<uint8_t*>(memory);
    for (int i = 0; i < kWindows; ++i) windows_[i].bytes = memory_ + i * kWindowBytes;
  }
  // The window that served the last request is about to be left: note when.
  windows_[recent_].last_use = ++clock_;

  int chosen = -1;
  int oldest = -1;          // the least recently used window
  int streams_oldest = -1;  // the same among those this stream filled
  uint64_t grown = kFirstFillBytes;
  for (int i = 0; i < kWindows; ++i) {
    const Window& w = windows_[i];
    if (w.holds(fd, offset, count)) chosen = i;
    if (oldest < 0 || w.last_use < windows_[oldest].last_use) oldest = i;
    if (w.stream == wanted_stream && (streams_oldest < 0 || w.last_use < windows_[streams_oldest].last_use))
      streams_oldest = i;
    // A request that starts in a window or right behind it goes on reading
    // the disk in order: read ahead further.
    if (w.fd == fd && w.length > 0 && offset - w.start <= w.length)
      grown = std::max<uint64_t>(grown, std::min<uint64_t>(2 * w.fill_bytes, kWindowBytes));
  }
  if (chosen < 0) {
    chosen = streams_oldest >= 0 ? streams_oldest : oldest;
    Window& w = windows_[chosen];
    w.fd = fd;
    w.start = offset - offset % kWindowAlignment;
    // At least the whole request, in whole alignment units, and nothing at
    // or past the limit.
    const uint64_t needed = (offset - w.start + count + kWindowAlignment - 1) / kWindowAlignment *
                            kWindowAlignment;
    w.fill_bytes = std::min<uint64_t>({std::max(grown, needed), kWindowBytes, limit - w.start});
    w.stream = wanted_stream;
    ssize_t got;
    do {
      got = read_at_(fd, w.bytes, w.fill_bytes, static_cast<off_t>(w.start));
    } while (got < 0 && errno == EINTR && (end_if_signalled(), true));
    w.length = got > 0 ? static_cast<uint64_t>(got) : 0;
    if (got < 0) {
      // The read for the request's first sector failed: that was the attempt.
      recent_ = chosen;
      return {0, true};
    }
  }
  recent_ = chosen;
  const Window& w = windows_[chosen];
  const uint64_t skip = offset - w.start;
  if (skip >= w.length) return {0, false};
  const size_t bytes = static_cast<size_t>(std::min<uint64_t>(count, w.length - skip));
  std::memcpy(out, w.bytes + skip, bytes);
  return {bytes, false};
}

HostDiskService::HostDiskService(ReadAt read_at) : read_at_(read_at), cache_(read_at) {
  for (int i = 0; i < kDrives; ++i) {
    fds_[i] = -1;
    state_[i] = OpenState::kNotTried;
    sizes_[i] = 0;
    end_checked_[i] = false;
    failure_[i] = kNoFailure;
  }
}

HostDiskService::~HostDiskService() {
  for (int fd : fds_) {
    if (fd < 0) continue;
    forget_open_disk(fd);
    close(fd);
  }
}

DiskOpenFailure HostDiskService::open_failure(uint8_t drive) const {
  if (drive < 0x80 || drive >= 0x80 + kDrives) return DiskOpenFailure{};
  return failures_[drive - 0x80];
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

void describe_open_failure(unsigned n, const DiskOpenFailure& failure, char* out,
                           size_t out_size) {
  if (out_size == 0) return;
  out[0] = '\0';
  switch (failure.kind) {
    case DiskOpenFailure::Kind::kNone:
      return;
    case DiskOpenFailure::Kind::kNoDisk:
      std::snprintf(out, out_size, "sarvelt: hd%u: no HD%u.IMG here and the host has no disk %u",
                    n, n, n);
      return;
    case DiskOpenFailure::Kind::kNotADisk:
      std::snprintf(out, out_size,
                    "sarvelt: hd%u: %s: %s, not a disk (a disk is an image file or a block device)",
                    n, failure.path, kind_of_file(failure.type));
      return;
    case DiskOpenFailure::Kind::kOpenFailed: {
      const bool denied = failure.error == EACCES || failure.error == EPERM;
      const char* hint = "";
      if (denied && S_ISBLK(failure.type)) hint = " (reading a disk needs root)";
      if (failure.dangling_link) hint = " (a link to nothing)";
      std::snprintf(out, out_size, "sarvelt: hd%u: %s: %s%s", n, failure.path,
                    std::strerror(failure.error), hint);
      return;
    }
  }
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

int HostDiskService::descriptor_for(uint8_t drive) {
  if (drive < 0x80 || drive >= 0x80 + kDrives) return -1;
  const int n = drive - 0x80;
  if (state_[n] == OpenState::kNotTried) open_disk(n);
  return fds_[n];
}

// Out of line: the first read of a drive only, kept off the path of every other.
// The type is looked at before the open, so that a FIFO is never waited on,
// and again on what was opened (O_NONBLOCK, cleared afterwards), in case the
// name changed in between.
[[gnu::noinline]] void HostDiskService::open_disk(int n) {
  DiskOpenFailure& failure = failures_[n];
  failure = DiskOpenFailure{};
  state_[n] = OpenState::kFailed;
  char* path = failure.path;
  disk_path(static_cast<unsigned>(n), path, sizeof failure.path);
  if (path[0] == '\0') {
    failure.kind = DiskOpenFailure::Kind::kNoDisk;
    return;
  }
  const auto not_a_disk = [&failure](mode_t mode) {
    failure.kind = DiskOpenFailure::Kind::kNotADisk;
    failure.type = mode & S_IFMT;
  };
  const auto open_failed = [&failure](int error) {
    failure.kind = DiskOpenFailure::Kind::kOpenFailed;
    failure.error = error;
  };
  struct stat named {};
  if (stat(path, &named) != 0) {
    struct stat link {};
    failure.dangling_link = errno == ENOENT && lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
    open_failed(errno);
    return;
  }
  failure.type = named.st_mode & S_IFMT;
  if (!S_ISREG(named.st_mode) && !S_ISBLK(named.st_mode)) return not_a_disk(named.st_mode);
  int fd = -1;
  for (;;) {
    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
    end_if_signalled();
  }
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
  fds_[n] = fd;
  state_[n] = OpenState::kOpen;
}

bool HostDiskService::read(uint8_t drive, uint64_t sector, uint16_t count, uint8_t* out,
                           ReadStream stream) {
  end_if_signalled();
  const size_t total = static_cast<size_t>(count) * kSectorBytes;
  const int fd = descriptor_for(drive);
  size_t done = 0;
  if (fd >= 0 && sector < (~uint64_t{0} >> 9)) {
    const int n = drive - 0x80;
    const uint64_t offset = sector * kSectorBytes;
    const uint64_t size = sizes_[n];
    const size_t available =
        offset <= size && total <= size - offset ? total : bytes_before_end(n, offset, total);
    if (available > 0) done = read_request(n, offset, available, out, stream);
  }
  std::memset(out + done, 0, total - done);
  return done == total;
}

// Out of line: a request that reaches past the known end of the disk. Only
// the first one takes the size again, with a system call.
[[gnu::noinline]] size_t HostDiskService::bytes_before_end(int n, uint64_t offset, size_t count) {
  if (!end_checked_[n]) {
    const uint64_t now = disk_size(fds_[n]);
    // A disk that grew is read to its new end, and taken again there.
    if (now > sizes_[n])
      sizes_[n] = now;
    else
      end_checked_[n] = true;
  }
  if (offset >= sizes_[n]) return 0;
  return static_cast<size_t>(std::min<uint64_t>(count, sizes_[n] - offset));
}

size_t HostDiskService::read_request(int n, uint64_t offset, size_t count, uint8_t* out,
                                     ReadStream stream) {
  const int fd = fds_[n];
  const uint64_t failure = failure_[n];
  const bool known_failure = failure != kNoFailure;
  // Near a sector that failed (just behind it, or inside the request), a
  // request is read as itself: read-ahead there would only meet the damage
  // again. Elsewhere no fill reaches the failed sector.
  const bool near_failure =
      known_failure && (failure <= offset ? offset - failure < kNearFailureBytes
                                          : failure - offset < count);
  size_t done = 0;
  bool failed = false;
  if (!near_failure) {
    const uint64_t limit =
        known_failure && failure > offset ? std::min(failure, sizes_[n]) : sizes_[n];
    const ReadAheadCache::Served served = cache_.read(fd, offset, count, limit, out, stream);
    done = served.bytes;
    failed = served.failed;
  }
  if (!failed && done < count)
    done += read_fully(read_at_, fd, out + done, count - done, offset + done);
  // Whole sectors only: the one where the read stopped is zeros, and it is
  // where the next request meets the failure.
  done -= done % kSectorBytes;
  if (done < count) failure_[n] = offset + done;
  return done;
}

}  // namespace sarvelt
