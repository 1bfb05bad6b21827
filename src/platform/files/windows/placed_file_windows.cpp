// SPDX-License-Identifier: GPL-3.0-or-later
// The placed file on Windows: WriteFile at the offset an OVERLAPPED gives,
// on the handle beneath the C runtime's descriptor.
#include <io.h>
#include <windows.h>

#include "platform/files/host_placed_file.h"

namespace sarvelt {

bool HostPlacedFile::write_at(uint64_t offset, const void* bytes, size_t count) {
  if (fd_ < 0) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (handle == INVALID_HANDLE_VALUE) return false;
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD ask = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(handle, p, ask, &written, &at) || written == 0) return false;
    p += written;
    count -= written;
    offset += written;
  }
  return true;
}

void HostPlacedFile::close() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
}

}  // namespace sarvelt
