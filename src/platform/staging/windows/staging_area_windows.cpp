// SPDX-License-Identifier: GPL-3.0-or-later
// Staged copies of images on Windows; see staging_area.h.
//
// The area is a hidden directory ".sarvelt-staging-XXXXXX" made under a name
// that did not exist (CreateDirectory fails on an existing one). Its lock is
// the file "lock" held open, with the signature in it, for as long as the
// run is alive: a later start that can open it with no sharing at all knows
// that its run has ended. The copy reads the disk through the disk service's
// own host read (whole device sectors) and writes with WriteFile.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/disk/host_disk_service.h"
#include "platform/disk/windows/disk_service_windows.h"
#include "platform/files/host_files.h"
#include "platform/program/usable_cpus.h"
#include "platform/staging/host_staging_area.h"
#include "platform/staging/staging_names.h"

namespace sarvelt {

namespace {

constexpr int kNameTries = 100;

bool write_all(HANDLE file, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1 << 20));
    if (!WriteFile(file, bytes, chunk, &put, nullptr) || put == 0) return false;
    bytes += put;
    count -= put;
  }
  return true;
}

// A plain file or directory, not a link or junction.
bool is_plain(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Deletes every plain file of the area, then the area; anything else in it
// (which no run of ours makes) keeps the directory.
void empty_and_remove(const char* area) {
  char pattern[MAX_PATH];
  std::snprintf(pattern, sizeof pattern, "%s\\*", area);
  WIN32_FIND_DATAA entry;
  const HANDLE find = FindFirstFileA(pattern, &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        continue;
      char path[MAX_PATH];
      std::snprintf(path, sizeof path, "%s\\%s", area, entry.cFileName);
      DeleteFileA(path);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryA(area);
}

// True when the lock of `area` is ours and no run holds it.
bool lock_is_free(const char* area) {
  char path[MAX_PATH];
  std::snprintf(path, sizeof path, "%s\\%s", area, kStagingLockName);
  const HANDLE lock = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (lock == INVALID_HANDLE_VALUE) return false;
  char text[sizeof kStagingLockSignature] = {};
  DWORD got = 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ours = GetFileInformationByHandle(lock, &info) && is_plain(info.dwFileAttributes) &&
                    ReadFile(lock, text, sizeof text - 1, &got, nullptr) &&
                    got == kStagingLockSignatureLength &&
                    std::memcmp(text, kStagingLockSignature, got) == 0;
  CloseHandle(lock);
  return ours;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

HostStagingArea::HostStagingArea(HostDiskService& disk) : disk_(disk) {}

HostStagingArea::~HostStagingArea() { remove(); }

void HostStagingArea::remove_leftovers() {
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, "%s*", kStagingAreaPrefix);
  WIN32_FIND_DATAA entry;
  const HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!is_staging_area_name(entry.cFileName) ||
        !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !is_plain(entry.dwFileAttributes))
      continue;
    if (lock_is_free(entry.cFileName)) empty_and_remove(entry.cFileName);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

bool HostStagingArea::open(uint8_t drive) {
  if (area_fd_ >= 0) return true;
  disk_fd_ = disk_.descriptor(drive);
  if (disk_fd_ < 0) return false;
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  uint64_t seed = GetTickCount64() * 2654435761u ^ (uint64_t{GetCurrentProcessId()} << 20);
  bool made = false;
  for (int attempt = 0; attempt < kNameTries && !made; ++attempt) {
    char suffix[kStagingAreaSuffixLength + 1];
    for (size_t i = 0; i < kStagingAreaSuffixLength; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      suffix[i] = kDigits[(seed >> 33) % 36];
    }
    suffix[kStagingAreaSuffixLength] = '\0';
    std::snprintf(area_name_, sizeof area_name_, "%s%s", kStagingAreaPrefix, suffix);
    made = CreateDirectoryA(area_name_, nullptr) != 0;
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (!made) {
    area_name_[0] = '\0';
    return false;
  }
  SetFileAttributesA(area_name_, FILE_ATTRIBUTE_HIDDEN);
  area_fd_ = 0;  // the area exists; its name is area_name_
  // The lock is held before the file gets its name, so that no start of
  // another run can see it free.
  char part[MAX_PATH];
  char lock_path[MAX_PATH];
  std::snprintf(part, sizeof part, "%s\\%s%s", area_name_, kStagingLockName, kStagingPartSuffix);
  std::snprintf(lock_path, sizeof lock_path, "%s\\%s", area_name_, kStagingLockName);
  const HANDLE lock = CreateFileA(part, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lock != INVALID_HANDLE_VALUE) {
    lock_fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(lock), 0);
    if (lock_fd_ < 0) CloseHandle(lock);
  }
  if (lock_fd_ < 0 ||
      !write_all(lock, reinterpret_cast<const uint8_t*>(kStagingLockSignature),
                 kStagingLockSignatureLength) ||
      !MoveFileA(part, lock_path)) {
    remove();
    return false;
  }
  return true;
}

unsigned HostStagingArea::copiers() const {
  const int cpus = static_cast<int>(usable_cpus());
  return static_cast<unsigned>(std::clamp(cpus - 1, 1, static_cast<int>(kMaxCopiers)));
}

bool HostStagingArea::stage(const char* directory, const char* file_name, uint64_t offset,
                            uint64_t count, const std::atomic<bool>& cancelled) {
  if (area_fd_ < 0) return false;
  char part[MAX_PATH];
  char staged[MAX_PATH];
  std::snprintf(part, sizeof part, "%s\\%s-%s%s", area_name_, directory, file_name,
                kStagingPartSuffix);
  std::snprintf(staged, sizeof staged, "%s\\%s-%s", area_name_, directory, file_name);
  const HANDLE out = CreateFileA(part, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  // The copy must leave room for the logs and the other copies under way.
  const uint64_t others = copying_bytes_.fetch_add(count);
  ULARGE_INTEGER available{};
  bool whole = GetDiskFreeSpaceExA(area_name_, &available, nullptr, nullptr) &&
               available.QuadPart >= others + count + kReserveBytes;
  if (whole) {
    const int out_fd = _open_osfhandle(reinterpret_cast<intptr_t>(out), 0);
    whole = out_fd >= 0 && copy_bytes(out_fd, offset, count, cancelled);
    if (out_fd >= 0) {
      whole = (_close(out_fd) == 0) && whole;
    } else {
      CloseHandle(out);
    }
  } else {
    CloseHandle(out);
  }
  copying_bytes_.fetch_sub(count);
  if (whole && MoveFileA(part, staged)) return true;
  DeleteFileA(part);
  return false;
}

// Reads through the disk service's host read, writes with WriteFile, in
// pieces of kBufferBytes, so that the end of the run never waits long.
bool HostStagingArea::copy_bytes(int out_fd, uint64_t offset, uint64_t count,
                                 const std::atomic<bool>& cancelled) {
  const HANDLE out = handle_of(out_fd);
  uint64_t done = 0;
  while (done < count) {
    if (cancelled.load()) return false;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count - done, kBufferBytes));
    uint8_t buffer[kBufferBytes];
    const ssize_t got = read_disk_at(disk_fd_, buffer, piece, static_cast<off_t>(offset + done));
    // 0: the disk ended before the image did; < 0: a read failed.
    if (got <= 0 || !write_all(out, buffer, static_cast<size_t>(got))) return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

bool HostStagingArea::place(const char* directory, const char* file_name, uint64_t bytes,
                            const char* path) {
  if (area_fd_ < 0) return false;
  char destination[256];
  if (!HostFileService::host_path(path, destination, sizeof destination)) return false;
  char staged[MAX_PATH];
  std::snprintf(staged, sizeof staged, "%s\\%s-%s", area_name_, directory, file_name);
  WIN32_FILE_ATTRIBUTE_DATA staged_data{};
  if (!GetFileAttributesExA(staged, GetFileExInfoStandard, &staged_data) ||
      !is_plain(staged_data.dwFileAttributes) ||
      (staged_data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      ((uint64_t{staged_data.nFileSizeHigh} << 32) | staged_data.nFileSizeLow) != bytes)
    return false;

  // A move stands for a create only where the create would give a plain file
  // of ours: none there yet, or a writable regular file with one name that
  // is not the disk. Anything else is left to the create.
  const DWORD attributes = GetFileAttributesA(destination);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (!is_plain(attributes) ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
      return false;
    const HANDLE existing =
        CreateFileA(destination, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return false;
    // The file service's rule on what is the disk (disk_service_windows.h).
    BY_HANDLE_FILE_INFORMATION info{};
    const bool usable = GetFileInformationByHandle(existing, &info) &&
                        info.nNumberOfLinks == 1 && !is_open_disk_handle(existing);
    CloseHandle(existing);
    if (!usable) return false;
    return MoveFileExA(staged, destination, MOVEFILE_REPLACE_EXISTING) != 0;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  // Another volume cannot take a move: the create copies from the disk then.
  return MoveFileExA(staged, destination, 0) != 0;
}

// Windows places the staged copies file by file, from flat names in the
// area ("JPEGFIND-00000002.JPG"): no output directory is ever moved whole.
bool HostStagingArea::holds(const char*, const char*, uint64_t) { return false; }
bool HostStagingArea::move_directory(const char*, const char*) { return false; }
void HostStagingArea::reached(const char*, const char*) {}

void HostStagingArea::remove() {
  if (lock_fd_ >= 0) _close(lock_fd_);
  lock_fd_ = -1;
  if (area_name_[0] != '\0') empty_and_remove(area_name_);
  area_fd_ = -1;
  area_name_[0] = '\0';
}

}  // namespace sarvelt
