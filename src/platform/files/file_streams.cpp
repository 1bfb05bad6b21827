// SPDX-License-Identifier: GPL-3.0-or-later
// The host file service's streams and their list, the same on every host;
// see files.h. What a file the program writes may be is the host's
// open_output_file (files.cpp on POSIX hosts, files_windows.cpp on
// Windows).
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files/host_files.h"
#include "platform/program/program_end.h"

namespace sarvelt {

size_t write_fully(int fd, const void* data, size_t count) {
  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < count) {
    // At most 1 GiB a write: the Windows C library counts in unsigned int.
    const size_t chunk = std::min<size_t>(count - done, size_t{1} << 30);
    const auto written = ::write(fd, bytes + done, static_cast<unsigned>(chunk));
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR && pending_signal() == 0) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

// One open stream of the service.
class HostFileService::HostStream : public Stream {
 public:
  // Flushes and closes; false when held bytes could not be written.
  virtual bool close() = 0;
};

// A file written through open_output_file: with a large buffer (an image is
// written in whole blocks, the buffer makes one system call of many of
// them), or without one (a log: one write per record).
class HostFileService::WriteStream : public HostStream {
 public:
  static constexpr size_t kBufferBytes = size_t{128} << 10;

  WriteStream(int fd, bool buffered) : fd_(fd), buffered_(buffered) {}
  ~WriteStream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  size_t write(const void* bytes, size_t count) override {
    if (count == 0 || failed_) return 0;
    const char* in = static_cast<const char*>(bytes);
    if (!buffered_) return note(write_fully(fd_, in, count), count);
    if (count > kBufferBytes - used_ && !write_held()) return 0;
    if (count >= kBufferBytes) return note(write_fully(fd_, in, count), count);
    std::memcpy(buffer_ + used_, in, count);
    used_ += count;
    return count;
  }
  int get() override { return -1; }
  void unget(int) override {}
  size_t read(void*, size_t) override { return 0; }
  bool close() override {
    const bool flushed = write_held() && !failed_;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return flushed && closed;
  }

 private:
  // A short write (a full disk) leaves the file without its end: nothing
  // more is written to it.
  size_t note(size_t written, size_t wanted) {
    if (written != wanted) failed_ = true;
    return written;
  }
  bool write_held() {
    const size_t count = used_;
    used_ = 0;
    return count == 0 || note(write_fully(fd_, buffer_, count), count) == count;
  }

  int fd_;
  bool buffered_;
  bool failed_ = false;
  size_t used_ = 0;  // invariant: used_ <= kBufferBytes, 0 when !buffered_
  char buffer_[kBufferBytes];
};

// A file opened for reading (stdio, binary).
class HostFileService::FileReader : public HostStream {
 public:
  explicit FileReader(FILE* file) : file_(file) {}
  ~FileReader() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  size_t write(const void*, size_t) override { return 0; }
  int get() override { return std::fgetc(file_); }
  void unget(int byte) override {
    if (byte != EOF) std::ungetc(byte, file_);
  }
  size_t read(void* bytes, size_t count) override { return std::fread(bytes, 1, count, file_); }
  bool close() override {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
  }

 private:
  FILE* file_;
};

HostFileService::~HostFileService() { close_all(); }

int HostFileService::free_slot() const {
  int slot = 0;
  while (slot < kMaxStreams && streams_[slot] != nullptr) ++slot;
  return slot;
}

void HostFileService::note_failure(FileFailure& failure, const char* name, int error) {
  if (failure.name[0] != '\0') return;  // the first failure is the one told
  std::snprintf(failure.name, sizeof failure.name, "%s", name);
  failure.error = error;
  if (error == EBUSY) failure.undecided = !describe_refusal(failure.detail, sizeof failure.detail);
}

Stream* HostFileService::create_stream(const char* name, bool buffered) {
  const int slot = free_slot();
  char path[256];
  if (slot == kMaxStreams || !host_path(name, path, sizeof path)) {
    note_failure(file_failure_, name, slot == kMaxStreams ? EMFILE : ENAMETOOLONG);
    return nullptr;
  }
  const int fd = open_output_file(path);
  if (fd < 0) {
    note_failure(file_failure_, name, errno);
    return nullptr;
  }
  streams_[slot] = new WriteStream(fd, buffered);
  return streams_[slot];
}

Stream* HostFileService::create(const char* name) { return create_stream(name, true); }

Stream* HostFileService::create_log(const char* name) { return create_stream(name, false); }

Stream* HostFileService::reopen_log(const char* name, uint64_t keep) {
  const int slot = free_slot();
  char path[256];
  if (slot == kMaxStreams || !host_path(name, path, sizeof path)) {
    note_failure(file_failure_, name, slot == kMaxStreams ? EMFILE : ENAMETOOLONG);
    return nullptr;
  }
  const int fd = reopen_output_file(path, keep);
  if (fd < 0) {
    note_failure(file_failure_, name, errno);
    return nullptr;
  }
  streams_[slot] = new WriteStream(fd, false);
  return streams_[slot];
}

Stream* HostFileService::open_read(const char* name) {
  const int slot = free_slot();
  char path[256];
  if (slot == kMaxStreams || !host_path(name, path, sizeof path)) {
    note_failure(file_failure_, name, slot == kMaxStreams ? EMFILE : ENAMETOOLONG);
    return nullptr;
  }
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    note_failure(file_failure_, name, errno);
    return nullptr;
  }
  streams_[slot] = new FileReader(file);
  return streams_[slot];
}

bool HostFileService::remove_file(const char* name) {
  char path[256];
  return host_path(name, path, sizeof path) && remove_output_file(path);
}

bool HostFileService::close(Stream* stream) {
  for (HostStream*& slot : streams_) {
    if (slot != nullptr && slot == stream) {
      const bool ok = slot->close();
      delete slot;
      slot = nullptr;
      return ok;
    }
  }
  return false;
}

void HostFileService::close_all() {
  for (HostStream* slot : streams_)
    if (slot != nullptr) close(slot);
}

}  // namespace sarvelt
