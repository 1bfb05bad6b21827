// SPDX-License-Identifier: GPL-3.0-or-later
// The process's mount table (/proc/self/mountinfo): for a mount, the kind
// of file system, what it was mounted from and the file system's own
// options. For the file systems whose device number names no block device.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace sarvelt {

struct MountEntry {
  dev_t device = 0;         // the file system's device number as the table gives it
  char type[64] = "";       // "btrfs", "fuse.sshfs", "overlay", "nfs4", "tmpfs"...
  char source[512] = "";    // what it was mounted from, unescaped ("/dev/loop0p1", "host:/x")
  char options[1024] = "";  // the file system's own options, as the table gives them
};

// The mount numbered `mount_id`, or where that is 0 the first mount of
// `device`. False when the table has none (or cannot be read).
bool find_mount(uint64_t mount_id, dev_t device, MountEntry* out);

// The value of the option `name` ("upperdir") in `options`, unescaped,
// into `out`; false when the option is not there or does not fit.
bool mount_option(const char* options, const char* name, char* out, size_t out_size);

// One line of the table into `out`; false when it is no line of the form
// "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [FIELDS...] - TYPE SOURCE OPTIONS".
bool parse_mount_line(const char* line, uint64_t* mount_id, MountEntry* out);

}  // namespace sarvelt
