// SPDX-License-Identifier: GPL-3.0-or-later
// The file services: binary streams in the current directory, created
// (an existing file is emptied) or opened for reading, bytes passing
// unchanged in both directions. Names come as the program gives them,
// with "\" as separator (JPEGFIND\0001A2B0.JPG); the host service turns it
// into "/". The service keeps a list of the streams it opened so that close
// all and the end of the program can flush and close them.
//
// Implementations: HostFileService (the real file system) and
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
  // nullptr when the file cannot be opened.
  virtual Stream* open_read(const char* name) = 0;
  // Flushes and closes one stream; every byte written is then in the file.
  // Returns false when a buffered byte could not be written.
  virtual bool close(Stream* stream) = 0;
  // Closes every stream that is still open.
  virtual void close_all() = 0;
};

// The one rule for opening a file the program writes, on the host: `path`
// (a host path) is opened without following a symbolic link in its last
// component, only as a regular file, and never when it is a disk being read
// (open_disks.h: the image itself, a hard link to it, or a file on the block
// device being read). A directory on the way may be a link to a directory.
// The file is emptied only once it has passed these checks, so a refused
// file is never truncated; a FIFO in its place is never waited on. A file
// that is not there yet is not made in a directory on such a device.
// Returns the descriptor (write-only, close-on-exec, blocking), or -1 with
// errno: ELOOP (a symbolic link), EEXIST (something that is no regular
// file), EBUSY (a disk being read), or the error of open or ftruncate.
// A pending signal ends the program (end_if_signalled) while open is retried.
int open_output_file(const char* path);

// A name the host file service could not make or open, and the system's
// error for it.
struct FileFailure {
  char name[32] = "";  // as the program gave it; "" while nothing failed
  int error = 0;       // errno
};

// Streams on the host's file system (binary). Files written go through
// open_output_file; image files keep a large buffer, logs write each record
// with one write(2). At most kMaxStreams are open at once.
class HostFileService : public FileService {
 public:
  static constexpr int kMaxStreams = 8;

  HostFileService() = default;
  ~HostFileService() override;
  HostFileService(const HostFileService&) = delete;
  HostFileService& operator=(const HostFileService&) = delete;

  bool make_directory(const char* name) override;
  Stream* create(const char* name) override;
  Stream* create_log(const char* name) override;
  Stream* open_read(const char* name) override;
  bool close(Stream* stream) override;
  void close_all() override;

  // The host path for a program name: "\" becomes "/". Returns false when it
  // does not fit.
  static bool host_path(const char* name, char* out, size_t out_size);

  // The first file that could not be created or opened, and the first
  // directory that could not be made, for the lines at the end of the run.
  const FileFailure& file_failure() const { return file_failure_; }
  const FileFailure& directory_failure() const { return directory_failure_; }

 private:
  static void note_failure(FileFailure& failure, const char* name, int error);
  class HostStream;
  class WriteStream;
  class ReadStream;
  int free_slot() const;  // kMaxStreams when none is free
  Stream* create_stream(const char* name, bool buffered);
  HostStream* streams_[kMaxStreams] = {};
  FileFailure file_failure_;
  FileFailure directory_failure_;
};

}  // namespace sarvelt
