// SPDX-License-Identifier: GPL-3.0-or-later
// Tests only: forget a signal the program's handlers caught, so that one
// test's Ctrl-C does not end the next test's program.
#pragma once

namespace sarvelt {

void clear_pending_signal();

}  // namespace sarvelt
