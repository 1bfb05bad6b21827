// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/staging/staging_names.h"

#include <cstring>

namespace sarvelt {

// Judges names by their form alone, without touching the file system; callers check what the entry
// is before removing it.
bool is_staging_area_name(const char* name) {
  const size_t prefix = sizeof kStagingAreaPrefix - 1;
  return std::strncmp(name, kStagingAreaPrefix, prefix) == 0 &&
         std::strlen(name) == prefix + kStagingAreaSuffixLength;
}

bool is_image_file_name(const char* name) {
  // A shorter name fails at its terminating NUL, so name + 8 below stays inside the string.
  for (int i = 0; i < 8; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return std::strcmp(name + 8, ".JPG") == 0;
}

}  // namespace sarvelt
