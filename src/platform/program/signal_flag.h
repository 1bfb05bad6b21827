// SPDX-License-Identifier: GPL-3.0-or-later
// The flags the program's signal handlers set. Read through pending_signal()
// and end_if_signalled(); only the test library writes them outside the
// handlers, to forget a signal between tests. Lock-free atomics: safe to set
// in a handler and to read from every thread (the console's writer thread
// looks at the pending signal too).
#pragma once

#include <atomic>

namespace sarvelt {

// The number of the last signal that ends the program, 0 when none.
extern std::atomic<int> pending_signal_flag;
// Ctrl-Z (SIGTSTP) caught and not yet handled.
extern std::atomic<int> stop_flag;
// A continue (SIGCONT) caught and not yet handled.
extern std::atomic<int> continue_flag;

}  // namespace sarvelt
