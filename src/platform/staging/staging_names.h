// SPDX-License-Identifier: GPL-3.0-or-later
// The names a staging area is made of, the same on every host: the area's
// directory ".sarvelt-staging-XXXXXX", its lock file and the signature the
// lock holds, and the suffix of a copy not yet whole.
#pragma once

#include <cstddef>

namespace sarvelt {

inline constexpr char kStagingAreaPrefix[] = ".sarvelt-staging-";
inline constexpr size_t kStagingAreaSuffixLength = 6;  // the XXXXXX
inline constexpr char kStagingLockName[] = "lock";
// The lock file's contents: an area without them is not one of ours.
inline constexpr char kStagingLockSignature[] = "sarvelt staging area\n";
inline constexpr size_t kStagingLockSignatureLength = sizeof kStagingLockSignature - 1;
// A file of the area that is not whole yet: its name and this suffix.
inline constexpr char kStagingPartSuffix[] = "~";

// True when `name` is that of a staging area: the prefix and six more
// characters.
bool is_staging_area_name(const char* name);

}  // namespace sarvelt
