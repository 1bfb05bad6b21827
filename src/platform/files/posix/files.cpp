// SPDX-License-Identifier: GPL-3.0-or-later
// The file service's part of a POSIX host: "\" in a name becomes "/",
// directories made with mode 0777, and the rule for opening a file the
// program writes; the streams themselves are file_streams.cpp.
#include "platform/files/host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/disk/posix/open_disks.h"
#include "platform/program/posix/interrupted_calls.h"
#include "platform/program/program_end.h"

namespace sarvelt {

namespace {

// Refuses a descriptor that fails the output rule: closes it, sets errno.
int refuse(int fd, int error) {
  ::close(fd);
  errno = error;
  return -1;
}

// True when a name made at `path` would be written to a disk being read:
// the directory that would hold it lies on a file system of one. Asked
// before the name is made, as making it already writes to that file system.
bool made_on_open_disk(const char* path) {
  char directory[256] = ".";
  if (const char* slash = std::strrchr(path, '/')) {
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof directory) return false;
    std::memcpy(directory, path, length);
    directory[length] = '\0';
  }
  FileIdentity info;
  return identify(AT_FDCWD, directory, true, &info) && is_open_disk(info);
}

// What is in an output's place, as lstat tells it, and no output is opened
// as: a symbolic link (ELOOP), something that is no regular file (EEXIST);
// 0 for a regular file. Asked before the open: a device's open can have
// effects of its own.
int refusal_of(const struct stat& named) {
  if (S_ISLNK(named.st_mode)) return ELOOP;
  if (!S_ISREG(named.st_mode)) return EEXIST;
  return 0;
}

}  // namespace

int open_output_file(const char* path) {
  // The second pass makes the name afresh, after the first found a file
  // that other names share.
  for (bool fresh = false;; fresh = true) {
    struct stat named {};
    if (::lstat(path, &named) == 0) {
      if (const int error = refusal_of(named)) {
        errno = error;
        return -1;
      }
    } else if (made_on_open_disk(path)) {
      errno = EBUSY;
      return -1;
    }
    // No O_TRUNC: the file is emptied only after the checks on what was
    // opened. O_NONBLOCK so that a FIFO put in its place meanwhile is not
    // waited on.
    const int fd = open_retried(path,
                                O_WRONLY | O_CREAT | (fresh ? O_EXCL : 0) | O_NOFOLLOW |
                                    O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                0666);
    if (fd < 0) return -1;
    FileIdentity identity;
    if (!identify_open(fd, &identity)) return refuse(fd, errno);
    const struct stat& opened = identity.info;
    if (!S_ISREG(opened.st_mode)) return refuse(fd, EEXIST);
    if (is_open_disk(identity)) return refuse(fd, EBUSY);
    if (opened.st_nlink > 1) {
      // Other names share the file (hard links): emptying it would empty
      // them. This name is taken off it and made afresh; the others keep
      // their bytes.
      ::close(fd);
      if (fresh || ::unlink(path) != 0) {
        errno = EMLINK;
        return -1;
      }
      continue;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(fd, errno);
    if (::ftruncate(fd, 0) != 0) return refuse(fd, errno);
    return fd;
  }
}

size_t write_unless_held(int fd, const void* bytes, size_t count, int patience_ms) {
  const auto* at = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < count) {
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, patience_ms) <= 0 || (ready.revents & POLLOUT) == 0) break;
    // No more than a pipe or a terminal takes at once without blocking.
    const size_t chunk = count - done < 512 ? count - done : 512;
    const ssize_t written = ::write(fd, at + done, chunk);
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  return done;
}

int reopen_output_file(const char* path, uint64_t keep) {
  struct stat named {};
  if (::lstat(path, &named) != 0) return -1;
  if (const int error = refusal_of(named)) {
    errno = error;
    return -1;
  }
  const int fd = open_retried(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  FileIdentity identity;
  if (!identify_open(fd, &identity)) return refuse(fd, errno);
  const struct stat& opened = identity.info;
  if (!S_ISREG(opened.st_mode)) return refuse(fd, EEXIST);
  if (is_open_disk(identity)) return refuse(fd, EBUSY);
  if (static_cast<uint64_t>(opened.st_size) < keep) return refuse(fd, ERANGE);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, (flags & ~O_NONBLOCK) | O_APPEND) != 0)
    return refuse(fd, errno);
  if (::ftruncate(fd, static_cast<off_t>(keep)) != 0) return refuse(fd, errno);
  return fd;
}

bool replace_output_file(const char* path, const char* temporary, const void* bytes,
                         size_t count) {
  const int fd = open_output_file(temporary);
  if (fd < 0) return false;
  const bool written = write_fully(fd, bytes, count) == count;
  const int error = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temporary);
    errno = written ? EIO : error;
    return false;
  }
  return std::rename(temporary, path) == 0;
}

bool remove_output_file(const char* path) {
  struct stat named {};
  if (::lstat(path, &named) != 0) return errno == ENOENT;
  if (!S_ISREG(named.st_mode)) return false;
  return ::unlink(path) == 0 || errno == ENOENT;
}

bool describe_refusal(char* out, size_t out_size) { return describe_last_meeting(out, out_size); }

bool HostFileService::host_path(const char* name, char* out, size_t out_size) {
  const size_t length = std::strlen(name);
  if (length + 1 > out_size) return false;
  for (size_t i = 0; i <= length; ++i) out[i] = name[i] == '\\' ? '/' : name[i];
  return true;
}

bool HostFileService::make_directory(const char* name) {
  char path[256];
  if (!host_path(name, path, sizeof path)) {
    note_failure(directory_failure_, name, ENAMETOOLONG);
    return false;
  }
  // On a file system of a disk being read a directory is only used, never
  // made.
  const bool on_disk_read = made_on_open_disk(path);
  if (!on_disk_read && mkdir(path, 0777) == 0) return true;
  const int error = on_disk_read ? EBUSY : errno;
  struct stat info;
  if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return true;
  note_failure(directory_failure_, name, error);
  return false;
}

}  // namespace sarvelt
