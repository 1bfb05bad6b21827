// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/staging/staging_names.h"

#include <cstring>

namespace sarvelt {

bool is_staging_area_name(const char* name) {
  const size_t prefix = sizeof kStagingAreaPrefix - 1;
  return std::strncmp(name, kStagingAreaPrefix, prefix) == 0 &&
         std::strlen(name) == prefix + kStagingAreaSuffixLength;
}

}  // namespace sarvelt
