// SPDX-License-Identifier: GPL-3.0-or-later
// The host's file service: streams on the real file system, the rule for
// opening a file the program writes, and the first failures kept for the
// end of the run. Streams are file_streams.cpp; the host's own part is
// posix/files.cpp or windows/files_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/files.h"

namespace sarvelt {

// Writes all `count` bytes to `fd`, looping over short writes and EINTR.
// Returns how many were written: fewer on a full disk, a write error, or a
// pending signal that ends the program (no wait for the rest; the program is
// on its way out). Safe on every thread.
size_t write_fully(int fd, const void* bytes, size_t count);

// write_fully for the lines a signal's end leaves: gives up where `fd`
// takes no byte within `patience_ms` (a terminal whose output is held with
// Ctrl-S, a pipe no one reads), so that nothing holds the end.
size_t write_unless_held(int fd, const void* bytes, size_t count, int patience_ms);

// The one rule for opening a file the program writes, on the host: `path`
// (a host path) is opened without following a symbolic link in its last
// component, only as a regular file, and never when it is a disk being read
// (open_disks.h: the image itself, a hard link to it, or a file on the block
// device being read). A directory on the way may be a link to a directory.
// The file is emptied only once it has passed these checks, so a refused
// file is never truncated; a FIFO in its place is never waited on. A file
// that other names share (hard links) is never emptied: this name is taken
// off it and made afresh, the other names keep their bytes. A file
// that is not there yet is not made in a directory on such a device.
// Returns the descriptor (write-only, close-on-exec, blocking), or -1 with
// errno: ELOOP (a symbolic link), EEXIST (something that is no regular
// file), EBUSY (a disk being read), EMLINK (a shared file whose name could
// not be taken off it), or the error of open or ftruncate.
// A pending signal ends the program (end_if_signalled) while open is retried.
int open_output_file(const char* path);

// A file the program wrote before, opened again to go on: the rule of
// open_output_file, but the file must be there, a regular file of at least
// `keep` bytes; it is cut to `keep` bytes and written on from there.
// Returns the descriptor, or -1 with errno (ENOENT, ELOOP, EEXIST, EBUSY,
// ERANGE for a file shorter than `keep`, or the system's).
int reopen_output_file(const char* path, uint64_t keep);

// Writes `count` bytes as the whole new content of `path`, at once: into
// `temporary` (by the rule of open_output_file), then renamed over `path`,
// so that `path` always holds either its old bytes or all the new ones,
// also when the program is killed. False with errno when it could not.
bool replace_output_file(const char* path, const char* temporary, const void* bytes,
                         size_t count);
// Removes the regular file `path` (a link of that name stays); true when
// none is there afterwards.
bool remove_output_file(const char* path);

// A name the host file service could not make or open, and the system's
// error for it.
struct FileFailure {
  char name[32] = "";  // as the program gave it; "" while nothing failed
  int error = 0;       // errno
  // For EBUSY, what was found of the disk being read ("the file system on
  // /dev/loop1 reaches /data/card.img"); "" where the host does not tell.
  char detail[320] = "";
  // For EBUSY: where the file would lie could not be told, and `detail`
  // says what was found of its file system instead.
  bool undecided = false;
};

// What the last output refused as lying on the disk being read found, in
// words (posix/files.cpp; "" on a host that does not tell). False when it
// was refused because where it would lie could not be told.
bool describe_refusal(char* out, size_t out_size);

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
  Stream* reopen_log(const char* name, uint64_t keep) override;
  Stream* open_read(const char* name) override;
  bool remove_file(const char* name) override;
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
  class FileReader;
  int free_slot() const;  // kMaxStreams when none is free
  Stream* create_stream(const char* name, bool buffered);
  HostStream* streams_[kMaxStreams] = {};
  FileFailure file_failure_;
  FileFailure directory_failure_;
};

}  // namespace sarvelt
