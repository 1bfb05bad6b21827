// SPDX-License-Identifier: GPL-3.0-or-later
// The placed file on a POSIX host: pwrite(2) at the offset, over short
// writes and EINTR.
#include <errno.h>
#include <unistd.h>

#include "platform/files/host_placed_file.h"

namespace sarvelt {

bool HostPlacedFile::write_at(uint64_t offset, const void* bytes, size_t count) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t written = ::pwrite(fd_, p, count, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    p += written;
    count -= static_cast<size_t>(written);
    offset += static_cast<uint64_t>(written);
  }
  return true;
}

void HostPlacedFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace sarvelt
