// SPDX-License-Identifier: GPL-3.0-or-later
// What the host tells of a disk besides its bytes, for the list of disks:
// what a link stands for, the size (also of a disk this user may not read),
// the model, whether the medium is removable. And whether a command-line
// argument names a disk. Nothing here opens a disk for reading.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarvelt {

struct DiskFacts {
  char target[128] = "";  // where a symbolic link leads; "" for no link
  char model[96] = "";    // vendor and model, or what the device is; "" untold
  uint64_t sectors = 0;   // the size in 512-byte sectors; 0 untold
  int removable = -1;     // 1 removable medium, 0 fixed, -1 untold
  bool image_file = false;  // a regular file, not a device
};

// The facts of the disk at `path` (HD<n>.IMG, a device, an image file).
DiskFacts host_disk_facts(const char* path);

// What an argument on the command line names.
enum class DiskArgument : uint8_t {
  kDisk,      // an image file or a block device (a physical drive)
  kNotADisk,  // something that is there but is neither (a directory, a FIFO)
  kNothing,   // it looks like a path (it holds a separator) and names nothing
  kNoPath,    // no separator and nothing of that name: not a path at all
};
DiskArgument classify_disk_argument(const char* argument);

}  // namespace sarvelt
