// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows host's side of how the program ends: the console's control
// events (Ctrl-C, Ctrl-Break, the window closed) only set the pending
// "signal" and set an event that the program's waits wait on beside their
// own handle, so that a wait is broken as a signal breaks one on POSIX.
#pragma once

namespace sarvelt {

// The manual-reset event set when the program is asked to end (a HANDLE);
// null before install_signal_flags().
void* end_requested_event();

// Waits up to timeout_ms (-1: for ever) for `handle` to be signalled, ending
// the program when it is asked to end meanwhile. True when the handle is
// signalled, false on time-out or when it cannot be waited on.
bool wait_for_handle(void* handle, int timeout_ms);

}  // namespace sarvelt
