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
#include "platform/files/output_directory_host.h"

namespace sarvelt {

namespace {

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
    note_directory_failure(failure, path, ENAMETOOLONG);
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
    note_directory_failure(failure, made, ENOTDIR);
    return false;
  }
  for (size_t end = there + 1; end <= length; ++end) {
    if (end < length && !(is_separator(path[end]) && !is_separator(path[end - 1]))) continue;
    std::snprintf(made, sizeof made, "%.*s", static_cast<int>(end), path);
    if (is_directory(made)) continue;
    if (!CreateDirectoryA(made, nullptr) && !is_directory(made)) {
      note_directory_failure(failure, made, error_of(GetLastError()));
      return false;
    }
  }
  if (!SetCurrentDirectoryA(path)) {
    note_directory_failure(failure, path, is_directory(path) ? error_of(GetLastError()) : ENOTDIR);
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

const char kNameSeparator[] = "\\";

int make_new_directory(const char* name) {
  return CreateDirectoryA(name, nullptr) ? 0 : error_of(GetLastError());
}

int move_name(const char* from, const char* to) {
  return MoveFileExA(from, to, 0) ? 0 : error_of(GetLastError());
}

void remove_empty_directory(const char* name) { RemoveDirectoryA(name); }

}  // namespace sarvelt
