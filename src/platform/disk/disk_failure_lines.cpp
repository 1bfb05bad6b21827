// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/disk/disk_failure_lines.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace sarvelt {

// Turns the records of failed opens and reads into text in the caller's buffer, cut to fit it. The
// two problem functions write only the reason; the two failure functions call them and put the
// drive, and where there is one the path, in front. An empty reason is how the first pair tells
// the second that there is nothing to report.
void describe_open_problem(unsigned n, const DiskOpenFailure& failure, char* out,
                           size_t out_size) {
  if (out_size == 0) return;
  // Cleared first, so that kNone, which returns without writing, leaves an empty string and not
  // the buffer's old bytes.
  out[0] = '\0';
  const DiskFailureWords words = host_failure_words(failure);
  switch (failure.kind) {
    case DiskOpenFailure::Kind::kNone:
      return;
    case DiskOpenFailure::Kind::kNoDisk:
      std::snprintf(out, out_size, "no HD%u.IMG here and the host has no disk %u", n, n);
      return;
    case DiskOpenFailure::Kind::kNotADisk:
      std::snprintf(out, out_size, "%s, not a disk (a disk is %s)", words.found, words.disk_is);
      return;
    case DiskOpenFailure::Kind::kOpenFailed:
      std::snprintf(out, out_size, "%s%s", std::strerror(failure.error), words.hint);
      return;
  }
}

void describe_read_problem(const DiskReadFailure& failure, char* out, size_t out_size) {
  if (out_size == 0) return;
  out[0] = '\0';
  if (!failure.failed) return;
  if (failure.error == 0) {
    // On a disk of 1024 bytes, a request for two sectors from sector 1 gets one of them, and the
    // line names sector 2.
    std::snprintf(out, out_size,
                  "sector %" PRIu64 " is past the end of the disk (%" PRIu64 " bytes)",
                  failure.sector, failure.disk_bytes);
  } else {
    std::snprintf(out, out_size, "sector %" PRIu64 " cannot be read: %s", failure.sector,
                  std::strerror(failure.error));
  }
}

void describe_open_failure(unsigned n, const DiskOpenFailure& failure, char* out,
                           size_t out_size) {
  if (out_size == 0) return;
  // A longer reason is cut to 255 characters here, whatever the size of `out`.
  char problem[256];
  describe_open_problem(n, failure, problem, sizeof problem);
  if (problem[0] == '\0') {
    out[0] = '\0';
  } else if (failure.kind == DiskOpenFailure::Kind::kNoDisk) {
    // No path is printed: start_open sets this kind only when the path is empty.
    std::snprintf(out, out_size, "sarvelt: hd%u: %s", n, problem);
  } else if (failure.target[0] != '\0') {
    std::snprintf(out, out_size, "sarvelt: hd%u: %s -> %s: %s", n, failure.path, failure.target,
                  problem);
  } else {
    std::snprintf(out, out_size, "sarvelt: hd%u: %s: %s", n, failure.path, problem);
  }
}

void describe_read_failure(unsigned n, const DiskReadFailure& failure, char* out,
                           size_t out_size) {
  if (out_size == 0) return;
  char problem[256];
  describe_read_problem(failure, problem, sizeof problem);
  // Empty when `failed` is false, so a path alone is never printed as a failure.
  if (problem[0] == '\0')
    out[0] = '\0';
  else
    std::snprintf(out, out_size, "sarvelt: hd%u: %s: %s", n, failure.path, problem);
}

}  // namespace sarvelt
