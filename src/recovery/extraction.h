// SPDX-License-Identifier: GPL-3.0-or-later
// The extraction: every record of one log copied from the disk into a file
// named after its start sector, inside one output directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"

namespace sarvelt {

// 0 when the log was processed; kLogFile (0x8006, ErrorState set) when it
// cannot be opened.
uint16_t extract_log(Program& program, const char* log_name, const char* directory,
                     uint32_t record_count);
// After the block at `offset` sectors into an image of `sector_count`
// sectors, whether another block of it is still to be copied (the next offset,
// 8 further on, is at most the sector count). Never wraps past 2^32.
bool block_follows(uint32_t offset, uint32_t sector_count);
// Writes `value` as 8 upper-case hexadecimal digits into name[0..7].
void hex_name(uint32_t value, char* name);
// "SSSSSSSS.JPG", the file of the image that starts at `start_sector`, into
// `name` (kImageFileNameBytes, the terminating zero included).
constexpr size_t kImageFileNameBytes = 13;
void image_file_name(uint32_t start_sector, char* name);
// "DIRECTORY\SSSSSSSS.JPG", that file in `directory` (a program name),
// into `path` (kImageFilePathBytes).
constexpr size_t kImageFilePathBytes = 32;
void image_file_path(const char* directory, uint32_t start_sector, char* path);

}  // namespace sarvelt
