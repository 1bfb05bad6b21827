// SPDX-License-Identifier: GPL-3.0-or-later
// The placed file's part that is the same on every host: it is made by the
// one rule for a file the program writes.
#include "platform/files/host_placed_file.h"

#include <errno.h>

#include "platform/files/host_files.h"

namespace sarvelt {

bool HostPlacedFile::create(const char* name) {
  close();
  char path[256];
  if (!HostFileService::host_path(name, path, sizeof path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  fd_ = open_output_file(path);
  return fd_ >= 0;
}

}  // namespace sarvelt
