// SPDX-License-Identifier: GPL-3.0-or-later
// The file service's part of the Windows host: names keep their "\" (the
// native separator), directories are made with the folder's inherited
// rights, and the rule for opening a file the program writes; the streams
// themselves are file_streams.cpp (C runtime descriptors in binary).
//
// A file the program writes is opened on the name itself, never through a
// reparse point (a symbolic link or a junction), only as a regular file, and
// never when it is a disk being read (the image or a hard link to it). Only
// then is it emptied; a file that other names share (hard links) is made
// afresh under its name instead. Others may read it while it is written.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

#include "platform/disk/windows/disk_service_windows.h"
#include "platform/files/host_files.h"

namespace sarvelt {

namespace {

int refuse(HANDLE handle, int error) {
  CloseHandle(handle);
  errno = error;
  return -1;
}

// What is in an output's place, by its attributes, and no output is opened
// as: a reparse point (a link: ELOOP), a directory (EEXIST); 0 otherwise.
int refusal_of(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ELOOP;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EEXIST;
  return 0;
}

}  // namespace

int open_output_file(const char* path) {
  // The second pass makes the name afresh, after the first found a file
  // that other names share.
  for (bool fresh = false;; fresh = true) {
    // Something that is no regular file is refused before it is opened.
    const DWORD named = GetFileAttributesA(path);
    if (named != INVALID_FILE_ATTRIBUTES) {
      if (const int error = refusal_of(named)) {
        errno = error;
        return -1;
      }
    }
    const HANDLE handle =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, fresh ? CREATE_NEW : OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
      return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info))
      return refuse(handle, EEXIST);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return refuse(handle, ELOOP);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return refuse(handle, EEXIST);
    if (is_open_disk_handle(handle)) return refuse(handle, EBUSY);
    if (info.nNumberOfLinks > 1) {
      // Other names share the file (hard links): emptying it would empty
      // them. This name is taken off it and made afresh; the others keep
      // their bytes.
      CloseHandle(handle);
      if (fresh || !DeleteFileA(path)) {
        errno = EMLINK;
        return -1;
      }
      continue;
    }
    if (!SetEndOfFile(handle)) return refuse(handle, EIO);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) return refuse(handle, EMFILE);
    return fd;
  }
}

// A console or a pipe of this host does not hold its writer as a stopped
// terminal does.
size_t write_unless_held(int fd, const void* bytes, size_t count, int) {
  return write_fully(fd, bytes, count);
}

int reopen_output_file(const char* path, uint64_t keep) {
  const DWORD named = GetFileAttributesA(path);
  if (named == INVALID_FILE_ATTRIBUTES) {
    errno = ENOENT;
    return -1;
  }
  if (const int error = refusal_of(named)) {
    errno = error;
    return -1;
  }
  const HANDLE handle =
      CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info))
    return refuse(handle, EEXIST);
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
    return refuse(handle, EEXIST);
  if (is_open_disk_handle(handle)) return refuse(handle, EBUSY);
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size < keep) return refuse(handle, ERANGE);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(keep);
  if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
    return refuse(handle, EIO);
  const int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY | _O_APPEND);
  if (fd < 0) return refuse(handle, EMFILE);
  return fd;
}

bool replace_output_file(const char* path, const char* temporary, const void* bytes,
                         size_t count) {
  const int fd = open_output_file(temporary);
  if (fd < 0) return false;
  const bool written = write_fully(fd, bytes, count) == count;
  const bool closed = _close(fd) == 0;
  if (!written || !closed) {
    DeleteFileA(temporary);
    errno = EIO;
    return false;
  }
  if (MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

bool remove_output_file(const char* path) {
  const DWORD named = GetFileAttributesA(path);
  if (named == INVALID_FILE_ATTRIBUTES) return true;
  if (named & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
  return DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// The Windows check is the same file only: nothing more to tell.
bool describe_refusal(char* out, size_t out_size) {
  if (out_size > 0) out[0] = '\0';
  return true;
}

bool HostFileService::host_path(const char* name, char* out, size_t out_size) {
  const size_t length = std::strlen(name);
  if (length + 1 > out_size) return false;
  std::memcpy(out, name, length + 1);
  return true;
}

bool HostFileService::make_directory(const char* name) {
  char path[256];
  if (!host_path(name, path, sizeof path)) {
    note_failure(directory_failure_, name, ENAMETOOLONG);
    return false;
  }
  if (CreateDirectoryA(path, nullptr)) return true;
  const DWORD made_error = GetLastError();
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return true;
  note_failure(directory_failure_, name,
               made_error == ERROR_ACCESS_DENIED ? EACCES
               : made_error == ERROR_ALREADY_EXISTS ? EEXIST
                                                    : EIO);
  return false;
}

}  // namespace sarvelt
