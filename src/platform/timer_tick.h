// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware's user timer-tick vector: one handler, read and replaced by
// the program, called about 18.2 times a second.
//
// HostTimerTick runs a ticker thread while a handler other than the default
// is installed (tests use testing/manual_timer_tick.h instead).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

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
};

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
