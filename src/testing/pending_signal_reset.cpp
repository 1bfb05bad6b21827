// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/pending_signal_reset.h"

#include "platform/program/signal_flag.h"

namespace sarvelt {

// Stores a number in the pending-signal flag, or zeroes that flag together with the stop and
// continue flags.
void note_pending_signal(int signal_number) { pending_signal_flag.store(signal_number); }

void clear_pending_signal() {
  pending_signal_flag.store(0);
  stop_flag.store(0);
  continue_flag.store(0);
}

}  // namespace sarvelt
