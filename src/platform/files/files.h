// SPDX-License-Identifier: GPL-3.0-or-later
// The file services: binary streams in the current directory, created
// (an existing file is emptied) or opened for reading, bytes passing
// unchanged in both directions. Names come as the program gives them,
// with "\" as separator (JPEGFIND\0001A2B0.JPG); the host service turns it
// into "/". The service keeps a list of the streams it opened so that close
// all and the end of the program can flush and close them.
//
// Implementations: HostFileService (host_files.h: the real file system) and
// MemoryFileService (tests: files in memory, creations and writes that fail).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarvelt {

class Stream {
 public:
  virtual ~Stream() = default;
  // Appends bytes; returns how many were written (a full disk writes fewer).
  virtual size_t write(const void* bytes, size_t count) = 0;
  // The next byte, or -1 at the end of the file.
  virtual int get() = 0;
  // Puts back the byte get() just returned, for the next get().
  virtual void unget(int byte) = 0;
  // The next `count` bytes into `bytes`; returns how many there were
  // (fewer at the end of the file or on a read error).
  virtual size_t read(void* bytes, size_t count) = 0;
};

class FileService {
 public:
  virtual ~FileService() = default;
  // Mode 0777 (the umask applies); an existing directory is simply used.
  // Returns false when the directory does not exist afterwards.
  virtual bool make_directory(const char* name) = 0;
  // nullptr when the file cannot be created. Writes may be held in a buffer
  // until the stream is closed (an image file).
  virtual Stream* create(const char* name) = 0;
  // The same for a log of records: each write reaches the file at once, so
  // a run that is killed keeps every record written.
  virtual Stream* create_log(const char* name) = 0;
  // A log written before, opened to go on after its first `keep` bytes (a
  // scan that carries on): whatever follows them is cut off, and each write
  // reaches the file at once. nullptr when it is not there, holds fewer
  // bytes or cannot be opened; a service that keeps no file from one run to
  // the next (in memory) has none.
  virtual Stream* reopen_log(const char* name, uint64_t keep) {
    (void)name;
    (void)keep;
    return nullptr;
  }
  // nullptr when the file cannot be opened.
  virtual Stream* open_read(const char* name) = 0;
  // Removes the file `name` the program wrote (closed), as a file that
  // could not be written whole is taken back; true when none of that name
  // is there afterwards.
  virtual bool remove_file(const char* name) = 0;
  // Flushes and closes one stream; every byte written is then in the file.
  // Returns false when a buffered byte could not be written.
  virtual bool close(Stream* stream) = 0;
  // Closes every stream that is still open.
  virtual void close_all() = 0;
};

}  // namespace sarvelt
