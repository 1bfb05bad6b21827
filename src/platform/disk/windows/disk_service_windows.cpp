// SPDX-License-Identifier: GPL-3.0-or-later
// The disk service's part of the Windows host: the disks behind the drives
// (HD<n>.IMG, \\.\PhysicalDrive<n>), opening them for reading only while
// others may go on reading and writing them, and reading them in whole
// device sectors; the reads themselves are disk_reads.cpp.
//
// A physical drive is read only at offsets and in lengths that are whole
// sectors of the device (512 or 4,096 bytes): a request that is not is read
// through a bounce buffer of the enclosing sectors. A read is never asked
// for past the disk's end (the size comes from the open), so a request that
// runs past it returns the bytes before it, as pread does.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sys/stat.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/disk/host_disk_service.h"
#include "platform/disk/windows/disk_service_windows.h"

namespace sarvelt {

namespace {

// What the host knows of one open disk, by its C runtime descriptor.
struct OpenDisk {
  int fd = -1;
  HANDLE handle = INVALID_HANDLE_VALUE;
  uint64_t size = 0;
  uint32_t sector_bytes = 1;  // the unit of every read: 1 for an image file
};

constexpr int kMaxOpenDisks = 64;
OpenDisk open_disks[kMaxOpenDisks];

// The enclosing sectors of a request that is not in whole sectors.
constexpr size_t kBounceBytes = size_t{64} << 10;
// One per thread: the staging copy reads the disk beside the scan.
thread_local uint8_t bounce[kBounceBytes];

OpenDisk* find_disk(int fd) {
  for (OpenDisk& disk : open_disks)
    if (disk.fd == fd && fd >= 0) return &disk;
  return nullptr;
}

// Reads `count` bytes at `offset`, both whole sectors of the disk. Returns
// the bytes read before the end or an I/O error.
size_t read_sectors(HANDLE handle, uint8_t* out, size_t count, uint64_t offset) {
  constexpr size_t kMostPerCall = size_t{1} << 20;
  size_t done = 0;
  while (done < count) {
    OVERLAPPED at{};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD wanted = static_cast<DWORD>(std::min(count - done, kMostPerCall));
    DWORD got = 0;
    if (!ReadFile(handle, out + done, wanted, &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}

// The size of a disk or image in bytes, and the unit its reads must come in.
void measure(HANDLE handle, uint64_t* size, uint32_t* sector_bytes) {
  *size = 0;
  *sector_bytes = 1;
  DWORD returned = 0;
  GET_LENGTH_INFORMATION length{};
  if (!DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                       &returned, nullptr)) {
    LARGE_INTEGER file_size{};  // an image file: any offset, any length
    if (GetFileSizeEx(handle, &file_size)) *size = static_cast<uint64_t>(file_size.QuadPart);
    return;
  }
  *size = static_cast<uint64_t>(length.Length.QuadPart);
  *sector_bytes = 512;
  DISK_GEOMETRY geometry{};
  if (DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                      sizeof geometry, &returned, nullptr) &&
      geometry.BytesPerSector >= 512 && geometry.BytesPerSector <= kBounceBytes &&
      (geometry.BytesPerSector & (geometry.BytesPerSector - 1)) == 0) {
    *sector_bytes = geometry.BytesPerSector;
  }
}

}  // namespace

size_t read_disk_span(void* handle_pointer, uint64_t size, uint32_t unit, uint8_t* out,
                      size_t count, uint64_t offset) {
  const HANDLE handle = static_cast<HANDLE>(handle_pointer);
  if (offset >= size || unit == 0 || unit > kBounceBytes) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
  if (offset % unit == 0 && count % unit == 0) return read_sectors(handle, out, count, offset);
  // Through the bounce buffer, one span of whole sectors at a time.
  size_t done = 0;
  while (done < count) {
    const uint64_t position = offset + done;
    const uint64_t span_start = position - position % unit;
    const size_t skip = static_cast<size_t>(position - span_start);
    const uint64_t span_end =
        std::min<uint64_t>((position + (count - done) + unit - 1) / unit * unit, size);
    const size_t span =
        static_cast<size_t>(std::min<uint64_t>(span_end - span_start, kBounceBytes));
    const size_t got = read_sectors(handle, bounce, span, span_start);
    if (got <= skip) break;
    const size_t take = std::min(got - skip, count - done);
    std::memcpy(out + done, bounce + skip, take);
    done += take;
    if (got < span) break;
  }
  return done;
}

ssize_t read_disk_at(int fd, void* out, size_t count, off_t offset) {
  const OpenDisk* disk = find_disk(fd);
  if (disk == nullptr || offset < 0) {
    errno = EBADF;
    return -1;
  }
  const auto at = static_cast<uint64_t>(offset);
  if (at >= disk->size) return 0;
  const size_t got =
      read_disk_span(disk->handle, disk->size, disk->sector_bytes, static_cast<uint8_t*>(out),
                     count, at);
  if (got == 0) {
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(got);
}

uint64_t disk_size(int fd) {
  const OpenDisk* disk = find_disk(fd);
  return disk == nullptr ? 0 : disk->size - disk->size % kSectorBytes;
}

uint32_t device_sector_bytes(int fd) {
  const OpenDisk* disk = find_disk(fd);
  // An image file's reads come in any unit (1).
  return disk == nullptr || disk->sector_bytes < 512 ? 0 : disk->sector_bytes;
}

namespace {

// The sequential-scan flag of the open already tells Windows how the disk
// is read; there is nothing more to hint.
void no_hint(int, uint64_t, uint64_t) {}

}  // namespace

DiskHints host_disk_hints() { return DiskHints{fill_clock_ns, no_hint, no_hint}; }

uint8_t* allocate_read_ahead(size_t bytes) {
  return static_cast<uint8_t*>(_aligned_malloc(bytes, bytes));
}

void free_read_ahead(uint8_t* memory) { _aligned_free(memory); }

HostDiskService::~HostDiskService() {
  for (int fd : fds_) {
    if (fd < 0) continue;
    if (OpenDisk* disk = find_disk(fd)) *disk = OpenDisk{};
    _close(fd);  // closes the handle too
  }
}

void HostDiskService::disk_path(unsigned n, char* out, size_t out_size) {
  if (out_size == 0) return;
  out[0] = '\0';
  if (n >= kDrives) return;
  char image[16];
  std::snprintf(image, sizeof image, "HD%u.IMG", n);
  // Present as a name, even as a link to nothing, the image is the disk.
  if (GetFileAttributesA(image) != INVALID_FILE_ATTRIBUTES ||
      (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)) {
    std::snprintf(out, out_size, "%s", image);
    return;
  }
  char drive[32];
  std::snprintf(drive, sizeof drive, "\\\\.\\PhysicalDrive%u", n);
  // Asking for no access at all tells whether the drive exists, also to a
  // user who may not read it.
  const HANDLE probe = CreateFileA(drive, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return;
  CloseHandle(probe);
  std::snprintf(out, out_size, "%s", drive);
}

// The open's error as errno tells it, for the line on standard error.
int error_of(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

[[gnu::noinline]] void HostDiskService::open_disk(int n) {
  DiskOpenFailure& failure = start_open(n);
  if (failure.kind == DiskOpenFailure::Kind::kNoDisk) return;
  const char* path = failure.path;
  OpenDisk* slot = nullptr;
  for (OpenDisk& disk : open_disks) {
    if (disk.fd < 0) {
      slot = &disk;
      break;
    }
  }
  const auto open_failed = [&failure](int error) {
    failure.kind = DiskOpenFailure::Kind::kOpenFailed;
    failure.error = error;
  };
  if (slot == nullptr) return open_failed(EMFILE);
  const HANDLE handle =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_failed(error_of(GetLastError()));
  // A disk is an image file or a device; a pipe or a console is none.
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    CloseHandle(handle);
    failure.kind = DiskOpenFailure::Kind::kNotADisk;
    failure.type = type == FILE_TYPE_PIPE ? _S_IFIFO : _S_IFCHR;
    return;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return open_failed(EMFILE);
  }
  slot->fd = fd;
  slot->handle = handle;
  measure(handle, &slot->size, &slot->sector_bytes);
  sizes_[n] = disk_size(fd);
  device_sector_bytes_[n] = device_sector_bytes(fd);
  fds_[n] = fd;
  state_[n] = OpenState::kOpen;
}

DiskFailureWords host_failure_words(const DiskOpenFailure& failure) {
  DiskFailureWords words;
  words.found = failure.type == _S_IFIFO ? "a pipe" : "a device";
  words.disk_is = "an image file or a drive";
  const bool drive = std::strncmp(failure.path, "\\\\.\\", 4) == 0;
  if (failure.error == EACCES && drive)
    words.hint = " (reading a physical drive needs an Administrator prompt)";
  return words;
}

bool is_open_disk_handle(void* handle) {
  BY_HANDLE_FILE_INFORMATION file{};
  if (!GetFileInformationByHandle(static_cast<HANDLE>(handle), &file)) return false;
  for (const OpenDisk& disk : open_disks) {
    BY_HANDLE_FILE_INFORMATION open{};
    if (disk.fd >= 0 && GetFileInformationByHandle(disk.handle, &open) &&
        open.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
        open.nFileIndexHigh == file.nFileIndexHigh && open.nFileIndexLow == file.nFileIndexLow)
      return true;
  }
  return false;
}

}  // namespace sarvelt
