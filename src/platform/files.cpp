#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/open_disks.h"
#include "platform/program_end.h"

namespace sarvelt {

namespace {

// Writes all `count` bytes, looping over short writes. Returns how many were
// written: fewer on a full disk, a write error, or a signal that ends the
// program (no wait for the rest; the program is on its way out).
size_t write_fully(int fd, const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t written = ::write(fd, bytes + done, count - done);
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

// Refuses a descriptor that fails the output rule: closes it, sets errno.
int refuse(int fd, int error) {
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

int open_output_file(const char* path) {
  // Something that is no regular file is refused before it is opened: a
  // device's open can have effects of its own.
  struct stat named {};
  if (::lstat(path, &named) == 0) {
    if (S_ISLNK(named.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if (!S_ISREG(named.st_mode)) {
      errno = EEXIST;
      return -1;
    }
  }
  // No O_TRUNC: the file is emptied only after the checks on what was
  // opened. O_NONBLOCK so that a FIFO put in its place meanwhile is not
  // waited on.
  int fd = -1;
  for (;;) {
    fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EINTR) break;
    end_if_signalled();
  }
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return refuse(fd, errno);
  if (!S_ISREG(opened.st_mode)) return refuse(fd, EEXIST);
  if (is_open_disk(opened)) return refuse(fd, EBUSY);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(fd, errno);
  if (::ftruncate(fd, 0) != 0) return refuse(fd, errno);
  return fd;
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
class HostFileService::ReadStream : public HostStream {
 public:
  explicit ReadStream(FILE* file) : file_(file) {}
  ~ReadStream() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  size_t write(const void*, size_t) override { return 0; }
  int get() override { return std::fgetc(file_); }
  void unget(int byte) override {
    if (byte != EOF) std::ungetc(byte, file_);
  }
  bool close() override {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
  }

 private:
  FILE* file_;
};

HostFileService::~HostFileService() { close_all(); }

bool HostFileService::host_path(const char* name, char* out, size_t out_size) {
  const size_t length = std::strlen(name);
  if (length + 1 > out_size) return false;
  for (size_t i = 0; i <= length; ++i) out[i] = name[i] == '\\' ? '/' : name[i];
  return true;
}

bool HostFileService::make_directory(const char* name) {
  char path[256];
  if (!host_path(name, path, sizeof path)) return false;
  if (mkdir(path, 0777) == 0) return true;
  struct stat info;
  return errno == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int HostFileService::free_slot() const {
  int slot = 0;
  while (slot < kMaxStreams && streams_[slot] != nullptr) ++slot;
  return slot;
}

Stream* HostFileService::create_stream(const char* name, bool buffered) {
  const int slot = free_slot();
  char path[256];
  if (slot == kMaxStreams || !host_path(name, path, sizeof path)) return nullptr;
  const int fd = open_output_file(path);
  if (fd < 0) return nullptr;
  streams_[slot] = new WriteStream(fd, buffered);
  return streams_[slot];
}

Stream* HostFileService::create(const char* name) { return create_stream(name, true); }

Stream* HostFileService::create_log(const char* name) { return create_stream(name, false); }

Stream* HostFileService::open_read(const char* name) {
  const int slot = free_slot();
  char path[256];
  if (slot == kMaxStreams || !host_path(name, path, sizeof path)) return nullptr;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  streams_[slot] = new ReadStream(file);
  return streams_[slot];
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
