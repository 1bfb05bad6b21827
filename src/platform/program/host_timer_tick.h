// SPDX-License-Identifier: GPL-3.0-or-later
// The host's timer tick: a ticker thread calls the installed handler every
// 65,536 / 1,193,182 s while a handler other than the default is installed,
// as the firmware's interrupt would.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/program/timer_tick.h"

namespace sarvelt {

// 65,536 / 1,193,182 s between ticks, on a thread of its own.
class HostTimerTick : public TimerTick {
 public:
  HostTimerTick();
  ~HostTimerTick() override;
  HostTimerTick(const HostTimerTick&) = delete;
  HostTimerTick& operator=(const HostTimerTick&) = delete;

  TickHandler current() override;
  void install(TickHandler handler) override;
  // Puts the default handler back and joins the ticker (end of program).
  void stop();

 private:
  void ticker_loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  TickHandler handler_;   // guarded by mutex_
  bool running_ = false;  // guarded by mutex_: a ticker thread exists
  std::thread ticker_;
};

}  // namespace sarvelt
