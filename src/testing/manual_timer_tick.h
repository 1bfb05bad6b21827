// SPDX-License-Identifier: GPL-3.0-or-later
// A timer tick that ticks only when a test says so, so that "elapsed
// seconds becomes 1 on the 19th tick" is checked exactly, without sleeping.
#pragma once

#include "platform/program/timer_tick.h"

namespace sarvelt {

class ManualTimerTick : public TimerTick {
 public:
  ManualTimerTick();
  TickHandler current() override { return handler_; }
  void install(TickHandler handler) override { handler_ = handler; }
  // Calls the installed handler `count` times.
  void tick(int count = 1);

 private:
  TickHandler handler_;
};

}  // namespace sarvelt
