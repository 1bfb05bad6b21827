// SPDX-License-Identifier: GPL-3.0-or-later
// The output directory on a POSIX host: mkdir along the path, chdir, and
// renames into the directory an earlier run's outputs are set aside in;
// each directory asked first whether a name made in it would be written to a
// disk being read (open_disks.h).
#include "platform/files/output_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/disk/posix/open_disks.h"
#include "platform/files/host_files.h"
#include "platform/files/output_directory_host.h"

namespace sarvelt {

namespace {

// True when writing into the directory `path` would write to a disk being
// read.
bool on_open_disk(const char* path) {
  FileIdentity info;
  return identify(AT_FDCWD, path, true, &info) && is_open_disk(info);
}

// The directory that holds `path` (at `length` bytes of it): "." for a
// relative name, "/" for one under the root.
void parent_of(const char* path, size_t length, char* out, size_t out_size) {
  size_t end = length;
  while (end > 0 && path[end - 1] != '/') --end;   // the last component
  while (end > 1 && path[end - 1] == '/') --end;   // the separators before it
  if (end == 0)
    std::snprintf(out, out_size, ".");
  else
    std::snprintf(out, out_size, "%.*s", static_cast<int>(end), path);
}

}  // namespace

bool enter_output_directory(const char* path, DirectoryFailure* failure) {
  char made[256];
  const size_t length = std::strlen(path);
  if (length >= sizeof made) {
    note_directory_failure(failure, path, ENAMETOOLONG);
    return false;
  }
  // Each component in turn, from the first: an existing one must be a
  // directory, a missing one is made, unless its parent is on the disk.
  for (size_t end = 1; end <= length; ++end) {
    if (end < length && !(path[end] == '/' && path[end - 1] != '/')) continue;
    std::snprintf(made, sizeof made, "%.*s", static_cast<int>(end), path);
    struct stat info;
    if (stat(made, &info) == 0) {
      if (!S_ISDIR(info.st_mode)) {
        note_directory_failure(failure, made, ENOTDIR);
        return false;
      }
      continue;
    }
    if (errno != ENOENT) {
      note_directory_failure(failure, made, errno);
      return false;
    }
    char parent[256];
    parent_of(made, end, parent, sizeof parent);
    if (on_open_disk(parent)) {
      note_directory_failure(failure, made, EBUSY);
      return false;
    }
    // Something may have taken the name meanwhile: a directory made by
    // another is used, anything else (a link to nothing) is refused.
    if (mkdir(made, 0777) != 0 && (errno != EEXIST || stat(made, &info) != 0 ||
                                   !S_ISDIR(info.st_mode))) {
      note_directory_failure(failure, made, errno == ENOENT ? EEXIST : errno);
      return false;
    }
  }
  if (on_open_disk(path)) {
    note_directory_failure(failure, path, EBUSY);
    return false;
  }
  if (chdir(path) != 0) {
    note_directory_failure(failure, path, errno);
    return false;
  }
  return true;
}

bool current_directory_on_open_disk() { return on_open_disk("."); }

unsigned find_outputs(const char* const* names, const bool* directories, int count) {
  unsigned found = 0;
  for (int i = 0; i < count && i < 32; ++i) {
    struct stat info;
    if (lstat(names[i], &info) != 0) continue;
    if (directories[i] ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) found |= 1u << i;
  }
  return found;
}

const char kNameSeparator[] = "/";

int make_new_directory(const char* name) { return mkdir(name, 0777) == 0 ? 0 : errno; }

int move_name(const char* from, const char* to) {
  // The name inside the new directory is free: nothing is replaced.
  return rename(from, to) == 0 ? 0 : errno;
}

void remove_empty_directory(const char* name) { rmdir(name); }

}  // namespace sarvelt
