// The flag the program's signal handlers set: the number of the last
// signal caught, 0 when none. Read through pending_signal(); only the test
// library writes it outside the handlers, to forget a signal between tests.
#pragma once

#include <signal.h>

namespace sarvelt {

extern volatile sig_atomic_t pending_signal_flag;

}  // namespace sarvelt
