// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows disk service's part for the others: its read of a device in
// whole sectors (open to the tests, which read an image file as a device of
// 512- or 4,096-byte sectors would be read), and the identity of the disks
// it has open.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarvelt {

// Reads up to `count` bytes at `offset` of the disk behind `handle` (a
// HANDLE) of `size` bytes, asking only for whole `unit`-byte sectors (1 for
// an image file, at most 64 KiB); a request that is not in whole sectors
// goes through a bounce buffer. Returns the bytes read before the end of
// the disk or an I/O error.
size_t read_disk_span(void* handle, uint64_t size, uint32_t unit, uint8_t* out, size_t count,
                      uint64_t offset);

// True when `handle` (a HANDLE) is a file that is a disk being read: the
// image itself or a hard link to it. The files service asks, so that it
// never writes to one.
bool is_open_disk_handle(void* handle);

}  // namespace sarvelt
