// SPDX-License-Identifier: GPL-3.0-or-later
// The disk service's reads, the same on every host: the read-ahead cache,
// the disk's end and its failed sectors. What a disk is and how its bytes
// are read is the host's (disk_service.cpp on POSIX hosts,
// disk_service_windows.cpp on Windows).
#include <errno.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/disk/host_disk_service.h"
#include "platform/program/program_end.h"

namespace sarvelt {

namespace {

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

}  // namespace

uint64_t fill_clock_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

ReadAheadCache::~ReadAheadCache() { free_read_ahead(memory_); }

void ReadAheadCache::keep_behind(uint64_t bytes) {
  kept_behind_ = std::max(kKeptBehindBytes, bytes + kKeptBeyondTheLookBack);
}

void HostDiskService::keep_behind(uint64_t bytes) { cache_.keep_behind(bytes); }

void ReadAheadCache::end_reads_at(int fd, uint64_t offset) {
  reads_end_fd_ = fd;
  reads_end_ = offset;
}

void HostDiskService::reads_end_at(uint8_t drive, uint64_t sector) {
  const int n = drive_index(drive);
  if (n < 0 || state_[n] != OpenState::kOpen) return;
  cache_.end_reads_at(fds_[n], sector * kSectorBytes);
}

ReadAheadCache::Served ReadAheadCache::read(int fd, uint64_t offset, size_t count, uint64_t limit,
                                            bool damaged, uint8_t* out, ReadStream stream) {
  const Window& window = windows_[recent_];
  if (window.holds(fd, offset, count)) {
    std::memcpy(out, window.bytes + (offset - window.start), count);
    return {count, false};
  }
  return fill(fd, offset, count, limit, damaged, out, stream);
}

ReadAheadCache::Held ReadAheadCache::held(int fd, uint64_t offset, uint64_t limit) const {
  const Window& w = windows_[recent_];
  if (w.fd != fd || offset - w.start >= w.length || offset >= limit) return {nullptr, 0};
  const uint64_t end = std::min(w.start + w.length, limit);
  return {w.bytes + (offset - w.start), end - offset};
}

// Serves the request from the window that holds it, refilling one from the
// request on when none does.
ReadAheadCache::Served ReadAheadCache::fill(int fd, uint64_t offset, size_t count, uint64_t limit,
                                            bool damaged, uint8_t* out, ReadStream stream) {
  const int wanted_stream = static_cast<int>(stream);
  if (count > kWindowBytes) return {0, false};
  // Reads that go no further than a sector: neither the fill nor the
  // read-ahead passes it.
  if (fd == reads_end_fd_ && offset < reads_end_)
    limit = std::min(limit, std::max<uint64_t>(reads_end_, offset + count));
  if (memory_ == nullptr) {
    memory_ = allocate_read_ahead(kWindowBytes * kWindows);
    if (memory_ == nullptr) return {0, false};
    for (int i = 0; i < kWindows; ++i) windows_[i].bytes = memory_ + static_cast<size_t>(i) * kWindowBytes;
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
    const uint64_t began = hints_.now_ns();
    do {
      got = read_at_(fd, w.bytes, w.fill_bytes, static_cast<off_t>(w.start));
    } while (got < 0 && errno == EINTR && (end_if_signalled(), true));
    w.length = got > 0 ? static_cast<uint64_t>(got) : 0;
    if (got > 0 && !damaged)
      follow_device(fd, w.start, w.length, limit, hints_.now_ns() - began, stream);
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

void ReadAheadCache::follow_device(int fd, uint64_t start, uint64_t length, uint64_t limit,
                                   uint64_t nanos, ReadStream stream) {
  // Faster than a device gives it: from the page cache, nothing to hint. A
  // first fill of 64 KiB is not timed: the first touch of the windows'
  // memory can cost it more than reading it does.
  if (length <= kFirstFillBytes || length * 1'000'000'000 / kDeviceBytesPerSecond > nanos) return;
  const uint64_t end = start + length;
  // Another disk, or blocks read again from far behind where the hints went
  // (a second pass over the disk, once the first is done): the hints follow
  // that pass from here. The scan's blocks never lie so far behind its
  // searches.
  if (fd != followed_fd_ ||
      (stream == ReadStream::kBlocks && ahead_ > end + kept_behind_ + kLeadBytes)) {
    followed_fd_ = fd;
    ahead_ = 0;
    released_ = 0;
  }
  const uint64_t from = std::max(ahead_, end);
  const uint64_t to = std::min(end + kLeadBytes, limit);
  if (to > from) {
    hints_.read_ahead(fd, from, to - from);
    ahead_ = to;
  }
  if (start >= kept_behind_ && start - kept_behind_ >= released_ + kReleaseStepBytes) {
    hints_.release(fd, released_, start - kept_behind_ - released_);
    released_ = start - kept_behind_;
  }
}

HostDiskService::HostDiskService(ReadAt read_at, DiskHints hints)
    : read_at_(read_at), cache_(read_at, hints) {
  for (int i = 0; i < kDrives; ++i) {
    named_[i][0] = '\0';
    fds_[i] = -1;
    state_[i] = OpenState::kNotTried;
    sizes_[i] = 0;
    device_sector_bytes_[i] = 0;
    end_checked_[i] = false;
    failure_[i] = kNoFailure;
  }
}

DiskOpenFailure HostDiskService::open_failure(uint8_t drive) const {
  const int n = drive_index(drive);
  return n < 0 ? DiskOpenFailure{} : failures_[n];
}

DiskOpenFailure& HostDiskService::start_open(int n) {
  DiskOpenFailure& failure = failures_[n];
  failure = DiskOpenFailure{};
  state_[n] = OpenState::kFailed;
  path_of(static_cast<uint8_t>(0x80 + n), failure.path, sizeof failure.path);
  if (failure.path[0] == '\0') failure.kind = DiskOpenFailure::Kind::kNoDisk;
  return failure;
}

void HostDiskService::name_disk(uint8_t drive, const char* path) {
  const int n = drive_index(drive);
  if (n >= 0) std::snprintf(named_[n], sizeof named_[0], "%s", path);
}

void HostDiskService::path_of(uint8_t drive, char* out, size_t out_size) const {
  if (out_size == 0) return;
  out[0] = '\0';
  const int n = drive_index(drive);
  if (n < 0) return;
  if (named_[n][0] != '\0') {
    std::snprintf(out, out_size, "%s", named_[n]);
    return;
  }
  disk_path(static_cast<unsigned>(n), out, out_size);
}

uint64_t HostDiskService::sector_total(uint8_t drive) {
  const int fd = descriptor_for(drive);
  if (fd < 0) return 0;
  const int n = drive - 0x80;
  if (sizes_[n] == (~uint64_t{0} / kSectorBytes) * kSectorBytes) return kNoEnd;
  return sizes_[n] / kSectorBytes;
}

uint32_t HostDiskService::table_sector_bytes(uint8_t drive) {
  if (descriptor_for(drive) < 0) return 512;
  const uint32_t told = device_sector_bytes_[drive - 0x80];
  return told != 0 ? told : image_sector_bytes_;
}

DiskService::HeldSectors HostDiskService::held(uint8_t drive, uint64_t sector) {
  end_if_signalled();
  const int n = drive_index(drive);
  // A disk that has shown an error is read request by request: its five
  // attempts and the sectors kept around the damage stay the reader's.
  if (n < 0 || state_[n] != OpenState::kOpen || failure_[n] != kNoFailure ||
      sector >= sizes_[n] / kSectorBytes)
    return {};
  const ReadAheadCache::Held in_window = cache_.held(fds_[n], sector * kSectorBytes, sizes_[n]);
  const uint64_t sectors = std::min<uint64_t>(in_window.length / kSectorBytes, UINT32_MAX);
  if (sectors == 0) return {};
  return {in_window.bytes, static_cast<uint32_t>(sectors)};
}

DiskReadFailure HostDiskService::read_failure(uint8_t drive) const {
  const int n = drive_index(drive);
  return n < 0 ? DiskReadFailure{} : read_failures_[n];
}

int HostDiskService::descriptor_for(uint8_t drive) {
  const int n = drive_index(drive);
  if (n < 0) return -1;
  if (state_[n] == OpenState::kNotTried) open_disk(n);
  return fds_[n];
}


bool HostDiskService::read(uint8_t drive, uint64_t sector, uint16_t count, uint8_t* out,
                           ReadStream stream) {
  end_if_signalled();
  const size_t total = static_cast<size_t>(count) * kSectorBytes;
  const int fd = descriptor_for(drive);
  size_t done = 0;
  size_t available = 0;
  int error = 0;
  if (fd >= 0 && sector < (~uint64_t{0} >> 9)) {
    const int n = drive - 0x80;
    const uint64_t offset = sector * kSectorBytes;
    const uint64_t size = sizes_[n];
    available =
        offset <= size && total <= size - offset ? total : bytes_before_end(n, offset, total);
    errno = 0;
    if (available > 0) done = read_request(n, offset, available, out, stream);
    error = errno;
  }
  if (done == total) return true;
  std::memset(out + done, 0, total - done);
  // A read that stopped with no error (the disk shrank) is an end as well.
  if (fd >= 0) note_read_failure(drive - 0x80, sector + done / kSectorBytes,
                                 done < available ? error : 0);
  return false;
}

// Out of line: failed requests only.
[[gnu::noinline]] void HostDiskService::note_read_failure(int n, uint64_t sector, int error) {
  DiskReadFailure& failure = read_failures_[n];
  failure.failed = true;
  failure.sector = sector;
  failure.error = error;
  failure.disk_bytes = sizes_[n];
  std::memcpy(failure.path, failures_[n].path, sizeof failure.path);
}

// Out of line: a request that reaches past the known end of the disk. Only
// the first one takes the size again, with a system call.
[[gnu::noinline]] size_t HostDiskService::bytes_before_end(int n, uint64_t offset, size_t count) {
  take_size_again(n);
  if (offset >= sizes_[n]) return 0;
  return static_cast<size_t>(std::min<uint64_t>(count, sizes_[n] - offset));
}

void HostDiskService::take_size_again(int n) {
  if (end_checked_[n]) return;
  const uint64_t now = disk_size(fds_[n]);
  if (now > sizes_[n])
    sizes_[n] = now;
  else
    end_checked_[n] = true;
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
    const ReadAheadCache::Served served =
        cache_.read(fd, offset, count, limit, known_failure, out, stream);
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
