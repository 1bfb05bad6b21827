// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware's user timer-tick vector: one handler, read and replaced by
// the program, called about 18.2 times a second.
// The host's is HostTimerTick (host_timer_tick.h); tests use
// testing/manual_timer_tick.h.
#pragma once

#include <cstdint>

namespace sarvelt {

// A tick handler: a routine and the context it works on.
struct TickHandler {
  void (*routine)(void* context);
  void* context;
  bool operator==(const TickHandler&) const = default;
};

// The handler in place when the program starts; it does nothing.
TickHandler default_tick_handler();

class TimerTick {
 public:
  virtual ~TimerTick() = default;
  virtual TickHandler current() = 0;
  virtual void install(TickHandler handler) = 0;
  // The main flow's chance to let ticks happen: a tick source that has no
  // thread of its own calls the handler here for every tick that has come
  // due. The program calls it as often as it looks at the time.
  virtual void poll() {}
};

}  // namespace sarvelt
