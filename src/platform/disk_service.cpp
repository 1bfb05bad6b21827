#include "platform/disk_service.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"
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
size_t read_fully(int fd, uint8_t* out, size_t count, uint64_t offset) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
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

}  // namespace

ReadAheadCache::~ReadAheadCache() { std::free(memory_); }

bool ReadAheadCache::read(int fd, uint64_t offset, size_t count, uint8_t* out) {
  Window* window = &windows_[recent_];
  if (!window->holds(fd, offset, count)) {
    window = fill(fd, offset, count, out);
    if (window == nullptr) return false;
  }
  std::memcpy(out, window->bytes + (offset - window->start), count);
  return true;
}

// The window that holds the request, refilling one from the request on when
// none does; nullptr when the bytes cannot be had.
ReadAheadCache::Window* ReadAheadCache::fill(int fd, uint64_t offset, size_t count,
                                             const uint8_t* stream) {
  if (count > kWindowBytes) return nullptr;
  if (memory_ == nullptr) {
    // Aligned to its own size, so that the kernel can back both windows with
    // one huge page where it offers them: one fault instead of 512.
    constexpr size_t kMemoryBytes = kWindowBytes * kWindows;
    void* memory = nullptr;
    if (posix_memalign(&memory, kMemoryBytes, kMemoryBytes) != 0) return nullptr;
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
    if (w.stream == stream && (streams_oldest < 0 || w.last_use < windows_[streams_oldest].last_use))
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
    // At least the whole request, in whole alignment units.
    const uint64_t needed = (offset - w.start + count + kWindowAlignment - 1) / kWindowAlignment *
                            kWindowAlignment;
    w.fill_bytes = std::min<uint64_t>(std::max(grown, needed), kWindowBytes);
    w.stream = stream;
    w.length = read_fully(fd, w.bytes, w.fill_bytes, w.start);
    if (!w.holds(fd, offset, count)) {
      w.length = 0;
      return nullptr;
    }
  }
  recent_ = chosen;
  return &windows_[chosen];
}

HostDiskService::HostDiskService() {
  for (int i = 0; i < kDrives; ++i) {
    fds_[i] = -1;
    state_[i] = OpenState::kNotTried;
  }
}

HostDiskService::~HostDiskService() {
  for (int fd : fds_)
    if (fd >= 0) close(fd);
}

void HostDiskService::disk_path(unsigned n, char* out, size_t out_size) {
  if (out_size == 0) return;
  out[0] = '\0';
  if (n >= kDrives) return;
  char image[16];
  std::snprintf(image, sizeof image, "HD%u.IMG", n);
  struct stat info;
  if (stat(image, &info) == 0) {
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
[[gnu::noinline]] void HostDiskService::open_disk(int n) {
  char path[128];
  disk_path(static_cast<unsigned>(n), path, sizeof path);
  int fd = -1;
  if (path[0] != '\0') {
    do {
      fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd >= 0) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fds_[n] = fd;
    state_[n] = OpenState::kOpen;
  } else {
    state_[n] = OpenState::kFailed;
  }
}

bool HostDiskService::extended_read(uint16_t service_word, uint8_t drive,
                                    const DiskAddressPacket& packet) {
  end_if_signalled();
  const uint16_t count = load_le16(packet.bytes + 2);
  const uint64_t sector =
      load_le32(packet.bytes + 8) | (static_cast<uint64_t>(load_le32(packet.bytes + 12)) << 32);
  uint8_t* out = packet.transfer_buffer;
  const size_t total = static_cast<size_t>(count) * kSectorBytes;
  const int fd = (service_word >> 8) == kExtendedReadFunction && packet.bytes[0] == 0x10
                     ? descriptor_for(drive)
                     : -1;
  if (fd < 0) {
    std::memset(out, 0, total);
    return false;
  }
  if (cache_.read(fd, sector * kSectorBytes, total, out)) return true;
  return read_uncached(fd, count, sector, out);
}

// Out of line too: the reads past the end of the disk and the failing ones.
[[gnu::noinline]] bool HostDiskService::read_uncached(int fd, uint16_t count, uint64_t sector,
                                                      uint8_t* out) {
  const size_t total = static_cast<size_t>(count) * kSectorBytes;
  const size_t got = read_fully(fd, out, total, sector * kSectorBytes);
  if (got == total) return true;
  // Keep every whole sector that could be read, one by one, and zero the
  // others: no byte of an earlier read stays behind.
  for (size_t s = got / kSectorBytes; s < count; ++s) {
    uint8_t* destination = out + s * kSectorBytes;
    if (read_fully(fd, destination, kSectorBytes, (sector + s) * kSectorBytes) != kSectorBytes)
      std::memset(destination, 0, kSectorBytes);
  }
  return false;
}

}  // namespace sarvelt
