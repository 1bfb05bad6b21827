// SPDX-License-Identifier: GPL-3.0-or-later
// The output directory on Windows: CreateDirectory along the path,
// SetCurrentDirectory, and moves (MoveFileEx, never replacing) into the
// directory an earlier run's outputs are set aside in. The Windows check on
// the disk being read is the file itself (files_windows.cpp): a directory
// never is one.
#include <errno.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files/output_directory.h"

namespace sarvelt {

namespace {

constexpr unsigned kMostSetAside = 9999;

// `text` into `out` of `size` bytes, cut short when it does not fit.
void copy_name(char* out, size_t size, const char* text) {
  const size_t length = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

void fail(DirectoryFailure* failure, const char* name, int error) {
  copy_name(failure->name, sizeof failure->name, name);
  failure->error = error;
}

int error_of(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return ENOENT;
    case ERROR_SHARING_VIOLATION: return EBUSY;
    default: return EIO;
  }
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// True for a directory (a link or junction to one included: a directory on
// the way may be one).
bool is_directory(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool enter_output_directory(const char* path, DirectoryFailure* failure) {
  char made[MAX_PATH];
  const size_t length = std::strlen(path);
  if (length >= sizeof made) {
    fail(failure, path, ENAMETOOLONG);
    return false;
  }
  // The longest part of the path that is there already, then each missing
  // directory after it, in order: a drive ("C:") or a share ("\\server\x")
  // is never made.
  size_t there = length;
  for (;;) {
    std::snprintf(made, sizeof made, "%.*s", static_cast<int>(there), path);
    if (GetFileAttributesA(made) != INVALID_FILE_ATTRIBUTES) break;
    while (there > 0 && !is_separator(path[there - 1])) --there;
    while (there > 0 && is_separator(path[there - 1])) --there;
    if (there == 0) break;
  }
  if (there > 0 && !is_directory(made)) {
    fail(failure, made, ENOTDIR);
    return false;
  }
  for (size_t end = there + 1; end <= length; ++end) {
    if (end < length && !(is_separator(path[end]) && !is_separator(path[end - 1]))) continue;
    std::snprintf(made, sizeof made, "%.*s", static_cast<int>(end), path);
    if (is_directory(made)) continue;
    if (!CreateDirectoryA(made, nullptr) && !is_directory(made)) {
      fail(failure, made, error_of(GetLastError()));
      return false;
    }
  }
  if (!SetCurrentDirectoryA(path)) {
    fail(failure, path, is_directory(path) ? error_of(GetLastError()) : ENOTDIR);
    return false;
  }
  return true;
}

bool current_directory_on_open_disk() { return false; }

unsigned find_outputs(const char* const* names, const bool* directories, int count) {
  unsigned found = 0;
  for (int i = 0; i < count && i < 32; ++i) {
    const DWORD attributes = GetFileAttributesA(names[i]);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    if (((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directories[i]) found |= 1u << i;
  }
  return found;
}

unsigned set_aside(const char* const* names, unsigned found, int count, const char* stem,
                   DirectoryFailure* failure) {
  char into[sizeof failure->into];
  unsigned number = 1;
  for (;; ++number) {
    std::snprintf(into, sizeof into, "%s.%u", stem, number);
    if (CreateDirectoryA(into, nullptr)) break;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS || number == kMostSetAside) {
      fail(failure, into, error_of(error));
      return 0;
    }
  }
  for (int i = 0; i < count && i < 32; ++i) {
    if ((found & (1u << i)) == 0) continue;
    char moved[sizeof into + 64];
    std::snprintf(moved, sizeof moved, "%s\\%s", into, names[i]);
    if (MoveFileExA(names[i], moved, 0)) continue;
    fail(failure, names[i], error_of(GetLastError()));
    copy_name(failure->into, sizeof failure->into, into);
    // Every name goes back where it was: the run starts from what it found.
    for (int back = 0; back < i; ++back) {
      if ((found & (1u << back)) == 0) continue;
      std::snprintf(moved, sizeof moved, "%s\\%s", into, names[back]);
      MoveFileExA(moved, names[back], 0);
    }
    RemoveDirectoryA(into);
    return 0;
  }
  return number;
}

}  // namespace sarvelt
