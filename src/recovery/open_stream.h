// SPDX-License-Identifier: GPL-3.0-or-later
// A stream of the file service closed when its scope ends, whatever way it
// ends: for the logs read back and the image files written.
#pragma once

#include "platform/files/files.h"

namespace sarvelt {

class OpenStream {
 public:
  OpenStream(FileService& files, Stream* stream) : files_(files), stream_(stream) {}
  ~OpenStream() { close(); }
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;

  Stream* get() const { return stream_; }
  // False when a byte written could not be put in the file.
  bool close() {
    const bool flushed = stream_ == nullptr || files_.close(stream_);
    stream_ = nullptr;
    return flushed;
  }

 private:
  FileService& files_;
  Stream* stream_;
};

}  // namespace sarvelt
