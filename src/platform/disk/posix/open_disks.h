// SPDX-License-Identifier: GPL-3.0-or-later
// The disks this process has open for reading, by identity: the host file
// service asks here so that it never opens one of them for writing. The
// host disk service is the only writer of the list: it adds a disk when it
// opens it and takes it out when it closes it. Main thread only.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "platform/disk/posix/file_identity.h"

namespace sarvelt {

// Notes the disk open on `fd` (its fstat identity). Returns false when it
// cannot be noted (no fstat, no room): the caller then must not read it.
bool remember_open_disk(int fd);
// Takes the disk open on `fd` out of the list, before `fd` is closed.
void forget_open_disk(int fd);

// True when writing to the file `file` (identify or identify_open) would
// write to a disk being read: it is one of them (same device and inode: the
// image itself, a hard link to it, a loop device's backing file being read),
// or what a write on its file system reaches meets the disk's own bytes: the
// disk's device or a partition of it, a loop device over the image or over
// a loop device of it (any number of levels, either way), a mapped device
// (device-mapper, LVM, dm-crypt, md) made of it or that it is made of.
// Also true when the file lies on a file system whose ground cannot be told
// (anonymous_file_systems.h), while any disk is open.
bool is_open_disk(const FileIdentity& file);
// What the last is_open_disk that said true found, in words: "the file
// system on /dev/loop1 reaches /data/card.img", "the file system on
// /dev/sdb1" (the disk, or its whole disk, itself), "it is /data/card.img".
// False when it could not be told where the write would go; the words then
// say what was found ("the fuse.sshfs file system mounted from h:/x: its
// server cannot be seen").
bool describe_last_meeting(char* out, size_t out_size);

}  // namespace sarvelt
