// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/staging/host_staging_area.h"
#include "platform/staging/staging_names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/disk/host_disk_service.h"
#include "platform/files/host_files.h"
#include "platform/disk/posix/open_disks.h"
#include "platform/program/usable_cpus.h"

namespace sarvelt {

namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;

// Calls `visit(dir_fd, name)` for every entry of the directory `dir_fd`
// but . and ..; `visit` may unlink the entry. The listing opens the
// directory afresh: a duplicate of `dir_fd` would share its place in the
// listing, and some file systems (btrfs, FUSE) list through a descriptor
// only the entries that were there when it was opened.
template <typename Visit>
void for_each_entry(int dir_fd, Visit visit) {
  const int listing_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    close(listing_fd);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    visit(dir_fd, entry->d_name);
  }
  closedir(listing);
}

// Unlinks every entry of the area's directory, then the directory. The
// output directories made in the area are emptied and removed the same way
// (they hold only staged copies); anything else that is not
// a plain file (which no run of ours makes) keeps the area.
void empty_and_remove(int parent_fd, const char* area_name, int area_fd) {
  for_each_entry(area_fd, [](int fd, const char* name) {
    if (unlinkat(fd, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    const int directory_fd = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory_fd < 0) return;
    for_each_entry(directory_fd, [](int inner, const char* file) { unlinkat(inner, file, 0); });
    close(directory_fd);
    unlinkat(fd, name, AT_REMOVEDIR);
  });
  unlinkat(parent_fd, area_name, AT_REMOVEDIR);
}

// True when `fd` is a lock file of ours: it holds the signature.
bool holds_signature(int fd) {
  char text[sizeof kStagingLockSignature] = {};
  const ssize_t got = pread(fd, text, sizeof text - 1, 0);
  return got == static_cast<ssize_t>(kStagingLockSignatureLength) &&
         std::memcmp(text, kStagingLockSignature, kStagingLockSignatureLength) == 0;
}

// The copy's blocks taken at once, which makes its writes cheaper than
// blocks found one page at a time. False only when the file system is full;
// one that cannot reserve just gets the writes.
bool reserve_blocks(int out_fd, uint64_t count) {
  if (count == 0) return true;
  int result;
  do {
    result = fallocate(out_fd, 0, 0, static_cast<off_t>(count));
  } while (result != 0 && errno == EINTR);
  return result == 0 || errno != ENOSPC;
}

// "directory/file_name": a staged copy's path in the area, into `out`
// (kStagedPathBytes). False when it does not fit.
constexpr size_t kStagedPathBytes = 64;
bool staged_path(const char* directory, const char* file_name, char* out) {
  return std::snprintf(out, kStagedPathBytes, "%s/%s", directory, file_name) <
         static_cast<int>(kStagedPathBytes);
}

// Whether the entry `name` of `dir_fd` is a plain file of this user that
// holds exactly `bytes`.
bool is_staged_copy(int dir_fd, const char* name, uint64_t bytes, struct stat& info) {
  return fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
         static_cast<uint64_t>(info.st_size) == bytes;
}

}  // namespace

HostStagingArea::HostStagingArea(HostDiskService& disk) : disk_(disk) {}

HostStagingArea::~HostStagingArea() { remove(); }

void HostStagingArea::remove_leftovers() {
  DIR* current = opendir(".");
  if (current == nullptr) return;
  const int current_fd = dirfd(current);
  while (const dirent* entry = readdir(current)) {
    if (!is_staging_area_name(entry->d_name)) continue;
    struct stat info;
    if (fstatat(current_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
      continue;
    const int area_fd =
        openat(current_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (area_fd < 0) continue;
    const int lock_fd =
        openat(area_fd, kStagingLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat lock_info;
    // Only a lock of ours, no longer held: its run has ended.
    if (lock_fd >= 0 && fstat(lock_fd, &lock_info) == 0 && S_ISREG(lock_info.st_mode) &&
        holds_signature(lock_fd) && flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      empty_and_remove(current_fd, entry->d_name, area_fd);
    }
    if (lock_fd >= 0) close(lock_fd);
    close(area_fd);
  }
  closedir(current);
}

bool HostStagingArea::open(uint8_t drive) {
  if (area_fd_ >= 0) return true;
  disk_fd_ = disk_.descriptor(drive);
  if (disk_fd_ < 0) return false;
  // Never on the disk being read: the area would be written into it.
  FileIdentity here;
  if (!identify(AT_FDCWD, ".", true, &here) || is_open_disk(here)) return false;
  // mkdtemp makes the directory with mode 0700 under a name that did not
  // exist, trying other names while one does.
  std::snprintf(area_name_, sizeof area_name_, "%sXXXXXX", kStagingAreaPrefix);
  if (mkdtemp(area_name_) == nullptr) {
    area_name_[0] = '\0';
    return false;
  }
  area_fd_ = ::open(area_name_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The lock is taken before the file gets its name, so that no start of
  // another run can see it unlocked.
  char part_name[16];
  std::snprintf(part_name, sizeof part_name, "%s%s", kStagingLockName, kStagingPartSuffix);
  if (area_fd_ >= 0)
    lock_fd_ =
        openat(area_fd_, part_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ < 0 || flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 ||
      write_fully(lock_fd_, kStagingLockSignature, kStagingLockSignatureLength) !=
          kStagingLockSignatureLength ||
      renameat(area_fd_, part_name, area_fd_, kStagingLockName) != 0) {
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
  char path[kStagedPathBytes];
  if (area_fd_ < 0 || !staged_path(directory, file_name, path)) return false;
  // The copy is made under its own name: the area's names are looked at only
  // once every copy has ended, a copy that is not whole takes its file away,
  // and the area of a run that was killed goes whole at the next start. The
  // first copy of a log makes its directory, with the mode a directory the
  // extraction makes gets (another copier may have just made it).
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int out_fd = openat(area_fd_, path, kCreate, 0666);
  if (out_fd < 0 && errno == ENOENT && (mkdirat(area_fd_, directory, 0777) == 0 || errno == EEXIST))
    out_fd = openat(area_fd_, path, kCreate, 0666);
  if (out_fd < 0) return false;
  const uint64_t others = copying_bytes_.fetch_add(count);
  bool whole = has_room(out_fd, others, count) && reserve_blocks(out_fd, count) &&
               copy_bytes(out_fd, offset, count, cancelled);
  copying_bytes_.fetch_sub(count);
  whole = (close(out_fd) == 0) && whole;
  if (whole) return true;
  unlinkat(area_fd_, path, 0);
  return false;
}

// The copy must leave room for the logs: a file system that cannot take it,
// the other copies under way (`others` bytes) and the reserve gets no copy.
// The file system is asked again only once the copies since it was last
// asked have taken half of the room it had then past the reserve.
bool HostStagingArea::has_room(int out_fd, uint64_t others, uint64_t count) {
  if (unasked_room_.fetch_sub(static_cast<int64_t>(count)) >= static_cast<int64_t>(count))
    return true;
  struct statvfs space;
  if (fstatvfs(out_fd, &space) != 0) return false;
  const uint64_t free_bytes = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  if (free_bytes < others + count + kReserveBytes) {
    unasked_room_.store(0);
    return false;
  }
  const uint64_t room = free_bytes - others - count - kReserveBytes;
  unasked_room_.store(static_cast<int64_t>(std::min<uint64_t>(room / 2, INT64_MAX)));
  return true;
}

// Copies in the kernel where it can: copy_file_range, else sendfile, else
// reads and writes through one buffer. Chunks of 1 MiB, so that the end of
// the run never waits for a whole image.
bool HostStagingArea::copy_bytes(int out_fd, uint64_t offset, uint64_t count,
                                 const std::atomic<bool>& cancelled) {
  uint64_t done = 0;
  while (done < count) {
    if (cancelled.load()) return false;
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count - done, kChunkBytes));
    ssize_t moved = -1;
    if (copy_file_range_works_) {
      loff_t from = static_cast<loff_t>(offset + done);
      moved = copy_file_range(disk_fd_, &from, out_fd, nullptr, chunk, 0);
      if (moved < 0 && (errno == EINVAL || errno == EXDEV || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EBADF)) {
        copy_file_range_works_ = false;
        continue;
      }
    } else if (sendfile_works_) {
      off_t from = static_cast<off_t>(offset + done);
      moved = sendfile(out_fd, disk_fd_, &from, chunk);
      if (moved < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        sendfile_works_ = false;
        continue;
      }
    } else {
      uint8_t buffer[kBufferBytes];
      const size_t piece = std::min(chunk, kBufferBytes);
      moved = pread(disk_fd_, buffer, piece, static_cast<off_t>(offset + done));
      if (moved > 0 &&
          write_fully(out_fd, buffer, static_cast<size_t>(moved)) != static_cast<size_t>(moved))
        return false;
    }
    if (moved < 0 && errno == EINTR) continue;
    // 0: the disk ended before the image did; < 0: a read or write failed.
    if (moved <= 0) return false;
    done += static_cast<uint64_t>(moved);
  }
  return true;
}

bool HostStagingArea::place(const char* directory, const char* file_name, uint64_t bytes,
                            const char* path) {
  char name[kStagedPathBytes];
  if (area_fd_ < 0 || !staged_path(directory, file_name, name)) return false;
  char destination[256];
  if (!HostFileService::host_path(path, destination, sizeof destination)) return false;
  // The file service's rule on what is the disk (open_disks.h) holds for
  // the staged copy, which becomes the file, as it holds for a file created.
  FileIdentity staged;
  if (!is_staged_copy(area_fd_, name, bytes, staged.info) ||
      !identify(area_fd_, name, false, &staged) || is_open_disk(staged))
    return false;

  // Where nothing has the name yet, as in a fresh directory, the move itself
  // makes sure of that. A file system that cannot be asked so is looked at
  // first, as is a name that is taken.
  if (renameat2(area_fd_, name, AT_FDCWD, destination, RENAME_NOREPLACE) == 0) return true;
  if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return false;

  // A move stands for a create only where the create would give a plain file
  // of ours: none there yet, or a regular file of this user with one name,
  // writable, that is not a disk being read. Anything else is left to the
  // create.
  FileIdentity identity;
  if (identify(AT_FDCWD, destination, false, &identity)) {
    const struct stat& existing = identity.info;
    if (!S_ISREG(existing.st_mode) || existing.st_nlink != 1 || existing.st_uid != geteuid() ||
        is_open_disk(identity))
      return false;
    const int fd = ::open(destination, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    // The replaced file's mode stays, as it does when a file is emptied.
    if (fchmodat(area_fd_, name, existing.st_mode & 07777, 0) != 0) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  // Another file system (JPEGFIND a link to a directory elsewhere) cannot
  // take a move: the create copies from the disk then.
  return renameat(area_fd_, name, AT_FDCWD, destination) == 0;
}

bool HostStagingArea::holds(const char* directory, const char* file_name, uint64_t bytes) {
  char name[kStagedPathBytes];
  struct stat staged;
  return area_fd_ >= 0 && staged_path(directory, file_name, name) &&
         is_staged_copy(area_fd_, name, bytes, staged);
}

bool HostStagingArea::move_directory(const char* directory, const char* path) {
  if (area_fd_ < 0 || moved_count_ == kMaxMoved) return false;
  Moved& moved = moved_[moved_count_];
  if (std::snprintf(moved.directory, sizeof moved.directory, "%s", directory) >=
          static_cast<int>(sizeof moved.directory) ||
      !HostFileService::host_path(path, moved.path, sizeof moved.path))
    return false;
  // Only where nothing has the name: an output directory that exists (or a
  // link, or a file of that name) keeps the moves file by file.
  if (renameat2(area_fd_, directory, AT_FDCWD, moved.path, RENAME_NOREPLACE) != 0) return false;
  moved.reached[0] = '\0';
  ++moved_count_;
  return true;
}

void HostStagingArea::reached(const char* directory, const char* file_name) {
  for (int i = 0; i < moved_count_; ++i)
    if (std::strcmp(moved_[i].directory, directory) == 0)
      std::snprintf(moved_[i].reached, sizeof moved_[i].reached, "%s", file_name);
}

void HostStagingArea::remove() {
  // An image file of a moved directory past the last one the extraction
  // reached was not reached: it goes, as it would not be there yet.
  for (int i = 0; i < moved_count_; ++i) {
    const int directory_fd =
        ::open(moved_[i].path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory_fd < 0) continue;
    const char* last = moved_[i].reached;
    for_each_entry(directory_fd, [last](int fd, const char* file) {
      struct stat info;
      if (is_image_file_name(file) && std::strcmp(file, last) > 0 &&
          fstatat(fd, file, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
          info.st_uid == geteuid())
        unlinkat(fd, file, 0);
    });
    close(directory_fd);
  }
  moved_count_ = 0;
  // The lock goes first: a FUSE file system keeps a file that is removed
  // while open under a hidden name of its own, and the area would stay.
  if (lock_fd_ >= 0) close(lock_fd_);
  lock_fd_ = -1;
  if (area_fd_ >= 0) {
    empty_and_remove(AT_FDCWD, area_name_, area_fd_);
    close(area_fd_);
    area_fd_ = -1;
  } else if (area_name_[0] != '\0') {
    unlinkat(AT_FDCWD, area_name_, AT_REMOVEDIR);
  }
  area_name_[0] = '\0';
}

}  // namespace sarvelt
