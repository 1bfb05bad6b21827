#include "platform/files.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace sarvelt {

// One stdio stream in binary mode.
class HostFileService::HostStream : public Stream {
 public:
  // An image is written in whole blocks; a large buffer makes one system
  // call of many of them.
  static constexpr size_t kBufferBytes = size_t{128} << 10;

  explicit HostStream(FILE* file) : file_(file) {
    std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
  }
  size_t write(const void* bytes, size_t count) override {
    return count == 0 ? 0 : std::fwrite(bytes, 1, count, file_);
  }
  int get() override { return std::fgetc(file_); }
  void unget(int byte) override {
    if (byte != EOF) std::ungetc(byte, file_);
  }
  // Returns false when buffered bytes could not be written.
  bool close() {
    const bool flushed = std::fflush(file_) == 0;
    return (std::fclose(file_) == 0) && flushed;
  }

 private:
  FILE* file_;
  char buffer_[kBufferBytes];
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

Stream* HostFileService::open(const char* name, const char* mode) {
  int slot = 0;
  while (slot < kMaxStreams && streams_[slot] != nullptr) ++slot;
  char path[256];
  if (slot == kMaxStreams || !host_path(name, path, sizeof path)) return nullptr;
  FILE* file = std::fopen(path, mode);
  if (file == nullptr) return nullptr;
  streams_[slot] = new HostStream(file);
  return streams_[slot];
}

Stream* HostFileService::create(const char* name) { return open(name, "wb"); }

Stream* HostFileService::open_read(const char* name) { return open(name, "rb"); }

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
