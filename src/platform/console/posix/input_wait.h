// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting on an input descriptor as every wait of the program waits: a
// signal that ends the program breaks it (end_if_signalled), any other
// interruption is retried, and a non-blocking descriptor inherited from the
// shell is waited on instead of spun on.
#pragma once

#include <cstddef>

namespace sarvelt {

// Waits up to timeout_ms (-1: for ever) for `fd` to be readable. Returns the
// poll events (POLLIN, POLLHUP, ...), 0 on time-out, POLLERR when the
// descriptor cannot be polled.
short wait_readable(int fd, int timeout_ms);

// Reads what `fd` has, waiting for it. Returns the byte count; 0 at end of
// input or on a read error.
size_t read_waiting(int fd, void* out, size_t capacity);

}  // namespace sarvelt
