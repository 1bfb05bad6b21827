// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/disk_failure_lines.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace sarvelt {

// Turns the record of a failed open or read into one line of text without a line end, leaving the
// buffer empty when there is nothing to report. The open's wording that differs between hosts
// comes from host_failure_words, so the sentences themselves are shared.
void describe_open_failure(unsigned n, const DiskOpenFailure& failure, char* out,
                           size_t out_size) {
  if (out_size == 0) return;
  out[0] = '\0';
  const DiskFailureWords words = host_failure_words(failure);
  switch (failure.kind) {
    case DiskOpenFailure::Kind::kNone:
      return;
    case DiskOpenFailure::Kind::kNoDisk:
      std::snprintf(out, out_size, "sarvelt: hd%u: no HD%u.IMG here and the host has no disk %u",
                    n, n, n);
      return;
    case DiskOpenFailure::Kind::kNotADisk:
      std::snprintf(out, out_size, "sarvelt: hd%u: %s: %s, not a disk (a disk is %s)", n,
                    failure.path, words.found, words.disk_is);
      return;
    case DiskOpenFailure::Kind::kOpenFailed:
      // The hint follows the error text directly, so it must bring its own leading blank.
      std::snprintf(out, out_size, "sarvelt: hd%u: %s: %s%s", n, failure.path,
                    std::strerror(failure.error), words.hint);
      return;
  }
}

void describe_read_failure(unsigned n, const DiskReadFailure& failure, char* out,
                           size_t out_size) {
  if (out_size == 0) return;
  out[0] = '\0';
  if (!failure.failed) return;
  // Error 0 in a failed read means the system reported none: the sector lies past the end, so the
  // disk's size is printed in place of an error text.
  if (failure.error == 0) {
    std::snprintf(out, out_size,
                  "sarvelt: hd%u: %s: sector %" PRIu64 " is past the end of the disk (%" PRIu64
                  " bytes)",
                  n, failure.path, failure.sector, failure.disk_bytes);
  } else {
    std::snprintf(out, out_size, "sarvelt: hd%u: %s: sector %" PRIu64 " cannot be read: %s", n,
                  failure.path, failure.sector, std::strerror(failure.error));
  }
}

}  // namespace sarvelt
