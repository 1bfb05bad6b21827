// SPDX-License-Identifier: GPL-3.0-or-later
// What the kernel tells of a block device in /sys/dev/block/MAJOR:MINOR:
// the path of one of its files, and the first line of such a file. For the
// disk facts and for what counts as the disk being read.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace sarvelt {

// "/sys/dev/block/M:m/<name>" into `out`.
void sysfs_path(dev_t device, const char* name, char* out, size_t out_size);

// The first line of a small file of the kernel's, its line end cut, into
// `out`; false (and `out` empty) when there is none or it is empty.
bool read_sysfs_line(const char* path, char* out, size_t out_size);

}  // namespace sarvelt
