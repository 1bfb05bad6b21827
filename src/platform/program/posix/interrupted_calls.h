// SPDX-License-Identifier: GPL-3.0-or-later
// System calls that a signal can interrupt, retried the one way the
// program's waits are: a signal that ends the program ends it
// (end_if_signalled), any other interruption is tried again.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>

#include "platform/program/program_end.h"

namespace sarvelt {

// open(2) of `path`: the descriptor, or -1 with errno.
inline int open_retried(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    end_if_signalled();
  }
}

}  // namespace sarvelt
