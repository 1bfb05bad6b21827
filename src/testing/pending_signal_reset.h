// SPDX-License-Identifier: GPL-3.0-or-later
// Tests only: forget a signal the program's handlers caught, so that one
// test's Ctrl-C does not end the next test's program; or note one as its
// handler would, without a signal sent.
#pragma once

namespace sarvelt {

void clear_pending_signal();
void note_pending_signal(int signal_number);

}  // namespace sarvelt
