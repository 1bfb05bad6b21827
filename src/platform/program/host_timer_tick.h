// SPDX-License-Identifier: GPL-3.0-or-later
// The host's timer tick: a ticker thread calls the installed handler every
// 65,536 / 1,193,182 s while a handler other than the default is installed,
// as the firmware's interrupt would.
#pragma once

#include <chrono>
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
  // Without a ticker thread (the host would not start one): the ticks that
  // have come due since the handler went in, called here, on the main flow.
  void poll() override;
  // Puts the default handler back and joins the ticker (end of program).
  void stop();

 private:
  void ticker_loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  TickHandler handler_;   // guarded by mutex_
  bool running_ = false;  // guarded by mutex_: a ticker thread exists
  std::thread ticker_;
  // No thread could be started: poll() ticks on the main flow, the next
  // tick due at next_tick_ (invariant: polled_ only while running_ is false).
  bool polled_ = false;
  std::chrono::steady_clock::time_point next_tick_;
};

}  // namespace sarvelt
