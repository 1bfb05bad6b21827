// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/manual_timer_tick.h"

namespace sarvelt {

ManualTimerTick::ManualTimerTick() : handler_(default_tick_handler()) {}

// Each round reads handler_ afresh, so a handler installed during one tick receives the next.
void ManualTimerTick::tick(int count) {
  for (int i = 0; i < count; ++i) handler_.routine(handler_.context);
}

}  // namespace sarvelt
