// SPDX-License-Identifier: GPL-3.0-or-later
// Where the bytes of a file system with no block device of its own are
// kept: its device number is one the kernel made up (major 0), so sysfs
// tells nothing of it. The mount table and the kernel's other files do:
// - btrfs: the devices of the file system (/sys/fs/btrfs/UUID/devices/);
// - FUSE: what it was mounted from, and the files, devices and directories
//   its server holds open (the server found by its connection, where the
//   kernel shows it, or by the user who mounted it);
// - overlay: the directories its writes go to (upperdir, workdir);
// - memory (tmpfs, ramfs, the kernel's own): nothing;
// - a network's: nothing here, unless this machine serves it.
// Anything else cannot be told.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/disk/posix/file_identity.h"

namespace sarvelt {

// Told each place a write on the file system reaches.
class GroundVisitor {
 public:
  virtual ~GroundVisitor() = default;
  // A block device its bytes are written to.
  virtual void block_device(dev_t device) = 0;
  // A file its bytes are written into (a server's image file), at `path`.
  virtual void file(const FileIdentity& file, const char* path) = 0;
  // A directory its files are written into (another file system).
  virtual void directory(const FileIdentity& directory) = 0;
};

// True when `file_system` (the identity of something on it) has a device
// number that names no block device.
bool is_anonymous(const FileIdentity& file_system);

// A network file system's server, from what it was mounted from
// ("host:/export", "//host/share", "[::1]:/export"): true when it is this
// machine (its name, localhost, a loopback address) or none is named.
bool served_by_this_machine(const char* source);

// Tells `visitor` the places a write on the file system of `file_system`
// reaches. False when that cannot be told; `why` (a phrase) says what was
// found: "the fuse.sshfs file system on 0:44: no server of it can be seen".
bool trace_anonymous(const FileIdentity& file_system, GroundVisitor& visitor, char* why,
                     size_t why_size);

}  // namespace sarvelt
