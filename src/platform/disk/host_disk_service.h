// SPDX-License-Identifier: GPL-3.0-or-later
// The host's disk service: the disks behind the drives, opened read-only,
// read through a read-around cache of large windows, with what their opens
// and reads found kept for the end of the run. The same on every host but
// for the host's own part (posix/disk_service.cpp, windows/
// disk_service_windows.cpp); the reads are disk_reads.cpp.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/disk/disk_failure_lines.h"
#include "platform/disk/disk_service.h"

namespace sarvelt {

// Large sequential reads that serve many small requests: two windows of up
// to 512 KiB, allocated once, each filled by one aligned read. Every request
// it serves returns exactly the disk's bytes. Against 128 KiB windows a scan
// of bytes in the page cache makes a quarter of the system calls; against
// 1 MiB windows it is faster still, as a window then stays in the core's
// own cache while the kernel copies into it and the blocks are copied out.
// A device is read as fast as cat reads it, the kernel's own read-ahead
// keeping it busy while a fill is copied out.
//
// Each request names its stream (ReadStream). A request is tried
// against the window that served the one before (a stream of blocks nearly
// always hits it), then against the others. On a miss the stream refills the
// window it filled last, or else the least recently used one, so that a
// search leaves the scan's window alone and the scan, coming after it over
// the same image, still finds the image's last window. A fill goes on from
// where a window ends at twice that window's size, up to 512 KiB; anywhere
// else it reads only 64 KiB, enough for a partition table or a small image.
//
// Read-ahead stops at an error: a fill is one read, and a window holds what
// that read gave. A disk's read ends short before a sector it cannot read,
// so the window ends there and the request that holds that sector meets the
// error once, as its own attempt, not once per block around it.
//
// A fill past the first 64 KiB that came slower than the page cache gives
// (kDeviceBytesPerSecond) waited for the device itself: a memory card, a
// disk behind USB. Then the host is told to read the next kLeadBytes in the
// background, so that the device is never idle while the blocks just read
// are examined, and to let go of its cached pages more than kKeptBehindBytes
// behind the furthest fill (a block device's only: the kernel drops them at
// the device's last close anyway, and letting them go as the scan passes
// leaves nothing to drop at the end). A second pass over the disk's blocks,
// from far behind the first's end, is followed the same way. Every image the scan is still
// measuring or copying lies within that distance. A disk that has shown a
// read error gets no such hints: reading ahead would only meet the damage
// without the program. Nothing is hinted for a disk read from the page
// cache.

// The system call that reads a disk: pread, or a test's stand-in for it.
using ReadAt = ssize_t (*)(int fd, void* out, size_t count, off_t offset);

// What the read-ahead tells the host about a disk it reads from the device;
// neither hint changes a byte that is read. The host's (host_disk_hints), or
// a test's stand-ins.
struct DiskHints {
  // A clock in nanoseconds, to time the fills.
  uint64_t (*now_ns)();
  // `bytes` at `offset` read into the host's cache now, without waiting.
  void (*read_ahead)(int fd, uint64_t offset, uint64_t bytes);
  // The host's cached pages of those bytes let go, for a block device.
  void (*release)(int fd, uint64_t offset, uint64_t bytes);
};
DiskHints host_disk_hints();
// The steady clock in nanoseconds: the host's clock for the fills.
uint64_t fill_clock_ns();

// The host's part of the disk service (disk_service.cpp on POSIX hosts,
// disk_service_windows.cpp on Windows); the reads themselves, the same on
// every host, are disk_reads.cpp. `fd` is a disk HostDiskService opened.
// The host's read, as pread: the bytes read, 0 at the end, -1 on an error.
ssize_t read_disk_at(int fd, void* out, size_t count, off_t offset);
// The disk's size in whole sectors, as bytes (~0 rounded down when the
// device tells no end; 0 for what holds no sector).
uint64_t disk_size(int fd);
// The logical sector size a block device tells; 0 for an image file or a
// device that does not tell.
uint32_t device_sector_bytes(int fd);
// Memory for the read-ahead windows, aligned to its own size where the host
// can; nullptr when there is none. Given back with free_read_ahead.
uint8_t* allocate_read_ahead(size_t bytes);
void free_read_ahead(uint8_t* memory);

class ReadAheadCache {
 public:
  static constexpr size_t kWindowBytes = size_t{512} << 10;
  static constexpr size_t kFirstFillBytes = size_t{64} << 10;
  static constexpr int kWindows = 2;

  static constexpr uint64_t kDeviceBytesPerSecond = uint64_t{256} << 20;
  static constexpr uint64_t kLeadBytes = uint64_t{8} << 20;
  static constexpr uint64_t kKeptBehindBytes = uint64_t{64} << 20;
  // Kept beyond a look-back the caller asks for: a fill's own length and
  // the read-ahead before it.
  static constexpr uint64_t kKeptBeyondTheLookBack = uint64_t{16} << 20;
  static constexpr uint64_t kReleaseStepBytes = uint64_t{4} << 20;

  ReadAheadCache(ReadAt read_at, DiskHints hints) : read_at_(read_at), hints_(hints) {}
  ~ReadAheadCache();
  ReadAheadCache(const ReadAheadCache&) = delete;
  ReadAheadCache& operator=(const ReadAheadCache&) = delete;

  struct Served {
    size_t bytes;  // the request's first bytes, copied to `out`
    bool failed;   // a fill's read failed at out + bytes: the disk was asked
  };
  // Copies the first bytes of the `count` at `offset` of `fd` that a window
  // holds or that one fill gets into `out`. A fill reads nothing at or past
  // `limit` (the disk's end, a sector known to fail), which lies at or past
  // offset + count. The caller reads the rest itself unless `failed`.
  // `damaged`: the disk has shown a read error (no hints for it).
  Served read(int fd, uint64_t offset, size_t count, uint64_t limit, bool damaged, uint8_t* out,
              ReadStream stream);
  // The bytes from `offset` of `fd` on that the window which served the
  // last request holds, in place, below `limit`; none when it holds no
  // byte there. Changes nothing: the next request finds the windows as the
  // last one left them, as after a request the same window served.
  struct Held {
    const uint8_t* bytes;
    uint64_t length;
  };
  Held held(int fd, uint64_t offset, uint64_t limit) const;
  // The program reads again up to `bytes` behind its furthest read (an
  // image's search limit): pages are let go only beyond that, and beyond
  // kKeptBehindBytes at the least.
  void keep_behind(uint64_t bytes);
  // The requests of `fd` below `offset` go on in order no further than it:
  // their fills and read-ahead stop there (a request that reaches past it
  // is still read whole). Until the next call.
  void end_reads_at(int fd, uint64_t offset);

 private:
  static constexpr int kNoStream = -1;
  struct Window {
    int fd = -1;
    uint64_t start = 0;
    uint64_t length = 0;      // bytes of the disk held from start
    uint64_t fill_bytes = 0;  // bytes asked for at the last fill
    uint64_t last_use = 0;
    int stream = kNoStream;  // the ReadStream whose request filled it
    uint8_t* bytes = nullptr;

    bool holds(int wanted_fd, uint64_t offset, size_t count) const {
      // offset - start wraps to a huge value below the window.
      return fd == wanted_fd && offset - start < length && count <= length - (offset - start);
    }
  };
  Served fill(int fd, uint64_t offset, size_t count, uint64_t limit, bool damaged,
              uint8_t* out, ReadStream stream);
  // After a fill of `length` bytes at `start` that took `nanos`: the hints,
  // when it waited for the device.
  void follow_device(int fd, uint64_t start, uint64_t length, uint64_t limit, uint64_t nanos,
                     ReadStream stream);

  ReadAt read_at_;
  DiskHints hints_;
  uint64_t kept_behind_ = kKeptBehindBytes;  // at least kKeptBehindBytes
  // The disk the hints follow, and how far they went: read ahead up to
  // ahead_, let go below released_ (invariant: released_ is at least
  // kept_behind_ below the furthest fill the hints followed).
  int followed_fd_ = -1;
  uint64_t ahead_ = 0;
  uint64_t released_ = 0;
  // Where the requests of reads_end_fd_ below it end (end_reads_at).
  int reads_end_fd_ = -1;
  uint64_t reads_end_ = 0;
  uint8_t* memory_ = nullptr;  // kWindows x kWindowBytes, allocated on first use
  Window windows_[kWindows];
  int recent_ = 0;  // the window that served the last request
  uint64_t clock_ = 0;
};

// The host's disks, as the header comment describes.
class HostDiskService : public DiskService {
 public:
  // `read_at` reads the disks (tests hand in one that fails chosen bytes).
  // `hints` go to the host's cache (tests hand in stand-ins that record them).
  explicit HostDiskService(ReadAt read_at = read_disk_at, DiskHints hints = host_disk_hints());
  ~HostDiskService() override;
  HostDiskService(const HostDiskService&) = delete;
  HostDiskService& operator=(const HostDiskService&) = delete;

  bool read(uint8_t drive, uint64_t sector, uint16_t count, uint8_t* out,
            ReadStream stream) override;
  // The size known from the open (taken again when a request first reaches
  // past it: a disk that grew). It never shrinks, so a card pulled from its
  // reader keeps the size it had.
  uint64_t sector_total(uint8_t drive) override;
  uint32_t table_sector_bytes(uint8_t drive) override;
  // The table sector size of the image files (512 unless set): a block
  // device tells its own.
  void set_image_sector_bytes(uint32_t bytes) { image_sector_bytes_ = bytes; }
  // What the window of the last request holds from `sector` on, before the
  // disk's end, on a disk with no read error.
  HeldSectors held(uint8_t drive, uint64_t sector) override;
  // Fills and read-ahead stop at `sector` for the requests below it.
  void reads_end_at(uint8_t drive, uint64_t sector) override;

  // Drive 0x80 + n is the disk at `path` (an image file or a block device
  // the user named) instead of HD<n>.IMG or the host's n-th disk. Before
  // the drive's first read.
  void name_disk(uint8_t drive, const char* path);
  // Pages of a disk read from the device are let go only `bytes` and more
  // behind the furthest read (ReadAheadCache::keep_behind).
  void keep_behind(uint64_t bytes);
  // The path drive 0x80 + n stands for now: the named one, or disk_path.
  void path_of(uint8_t drive, char* out, size_t out_size) const;

  // The path that drive 0x80 + n stands for, written into `out` (empty when
  // there is no disk behind it). Exposed for the tests and the README.
  static void disk_path(unsigned n, char* out, size_t out_size);

  // The read-only descriptor of the drive's disk, opened on first use; -1
  // when there is none. For copies of the disk's bytes made in the kernel.
  int descriptor(uint8_t drive) { return descriptor_for(drive); }

  // What the open of `drive` found (kind kNone while it was not tried, when
  // it succeeded, or for a drive outside 0x80..0x89).
  DiskOpenFailure open_failure(uint8_t drive) const;
  // The latest request of `drive` that did not read whole, on a disk that
  // opened (failed false while there was none).
  DiskReadFailure read_failure(uint8_t drive) const;

 private:
  static constexpr int kDrives = 10;
  // Requests that start this close after a sector that failed go to the disk
  // as themselves, without read-ahead.
  static constexpr uint64_t kNearFailureBytes = ReadAheadCache::kFirstFillBytes;
  static constexpr uint64_t kNoFailure = ~uint64_t{0};
  enum class OpenState : uint8_t { kNotTried, kOpen, kFailed };
  int fds_[kDrives];
  OpenState state_[kDrives];
  // The disk's size in bytes, taken at the open and once more when a request
  // first reaches past it (a disk that grows); a request is read only up to
  // it, so a read past the end costs no system call.
  uint64_t sizes_[kDrives];
  uint32_t device_sector_bytes_[kDrives];  // 0: an image file, or untold
  uint32_t image_sector_bytes_ = 512;
  bool end_checked_[kDrives];  // the size was taken again at its end
  uint64_t failure_[kDrives];  // byte offset of the latest read error, or kNoFailure
  ReadAt read_at_;
  DiskOpenFailure failures_[kDrives];
  char named_[kDrives][sizeof DiskOpenFailure::path];  // "" where none was named
  DiskReadFailure read_failures_[kDrives];
  ReadAheadCache cache_;

  // Drive 0x80 + n's n, or -1 for a drive outside 0x80 .. 0x80 + kDrives - 1.
  static int drive_index(uint8_t drive) {
    return drive >= 0x80 && drive < 0x80 + kDrives ? drive - 0x80 : -1;
  }
  int descriptor_for(uint8_t drive);
  void open_disk(int n);  // the first read of drive 0x80 + n
  // The start of open_disk, the same on every host: the drive counts as
  // failed until the open succeeds, and its record holds the disk's path,
  // or kind kNoDisk when there is none.
  DiskOpenFailure& start_open(int n);
  // Records that a request of drive 0x80 + n did not get `sector` (`error`
  // errno, 0 past the end of the disk).
  void note_read_failure(int n, uint64_t sector, int error);
  // The bytes of a request of `count` at `offset` that lie before the end
  // of the disk, for a request that crosses the known end: the size is
  // taken again the first time one does.
  size_t bytes_before_end(int n, uint64_t offset, size_t count);
  // Takes the disk's size again, the first time only: a disk that grew is
  // read to its new end (and taken again there).
  void take_size_again(int n);
  // A request read from the disk; returns the bytes read from its start.
  size_t read_request(int n, uint64_t offset, size_t count, uint8_t* out, ReadStream stream);
};

}  // namespace sarvelt
