// SPDX-License-Identifier: GPL-3.0-or-later
// The names a staging area is made of, the same on every host: the area's
// directory ".sarvelt-staging-XXXXXX", its lock file and the signature the
// lock holds, the suffix of a lock not yet whole, and the image files' names.
#pragma once

#include <cstddef>

namespace sarvelt {

inline constexpr char kStagingAreaPrefix[] = ".sarvelt-staging-";
inline constexpr size_t kStagingAreaSuffixLength = 6;  // the XXXXXX
inline constexpr char kStagingLockName[] = "lock";
// The lock file's contents: an area without them is not one of ours.
inline constexpr char kStagingLockSignature[] = "sarvelt staging area\n";
inline constexpr size_t kStagingLockSignatureLength = sizeof kStagingLockSignature - 1;
// The lock file while it is not whole yet: its name and this suffix.
inline constexpr char kStagingPartSuffix[] = "~";

// True when `name` is that of a staging area: the prefix and six more
// characters.
bool is_staging_area_name(const char* name);
// True when `name` is that of an image file of an output directory: eight
// upper-case hexadecimal digits and ".JPG", so that name order is the order
// of the start sectors.
bool is_image_file_name(const char* name);

}  // namespace sarvelt
