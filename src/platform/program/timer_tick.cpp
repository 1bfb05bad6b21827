// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/program/host_timer_tick.h"

#include <chrono>
#include <system_error>

#include "platform/program/program_end.h"

namespace sarvelt {

namespace {

void do_nothing(void*) {}

// 65,536 / 1,193,182 s, the firmware's tick, in nanoseconds.
constexpr auto kTickPeriod = std::chrono::nanoseconds(54'925'439);

}  // namespace

TickHandler default_tick_handler() { return TickHandler{do_nothing, nullptr}; }

HostTimerTick::HostTimerTick() : handler_(default_tick_handler()) {}

HostTimerTick::~HostTimerTick() { stop(); }

TickHandler HostTimerTick::current() {
  std::lock_guard<std::mutex> lock(mutex_);
  return handler_;
}

void HostTimerTick::install(TickHandler handler) {
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = handler;
    const bool wanted = !(handler == default_tick_handler());
    if (wanted && !running_ && !polled_) {
      if (ticker_.joinable()) finished = std::move(ticker_);
      running_ = true;
      try {
        ticker_ = std::thread(&HostTimerTick::ticker_loop, this);
      } catch (const std::system_error&) {
        // The host would not start a thread (a limit on processes): the
        // main flow ticks, at its polls.
        running_ = false;
        polled_ = true;
        next_tick_ = std::chrono::steady_clock::now() + kTickPeriod;
      }
    } else if (!wanted && polled_) {
      polled_ = false;
    } else if (!wanted && running_) {
      running_ = false;
      wake_.notify_all();
      finished = std::move(ticker_);
    }
  }
  if (finished.joinable()) finished.join();
}

void HostTimerTick::stop() { install(default_tick_handler()); }

void HostTimerTick::poll() {
  if (!polled_) return;  // the main flow's own flag: no lock on the way
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  while (polled_ && now >= next_tick_) {
    next_tick_ += kTickPeriod;
    handler_.routine(handler_.context);
  }
}

void HostTimerTick::ticker_loop() {
  // Signals are the main flow's: a wait there must be broken by them.
  keep_signals_off_this_thread();
  auto next = std::chrono::steady_clock::now() + kTickPeriod;
  std::unique_lock<std::mutex> lock(mutex_);
  while (running_) {
    if (wake_.wait_until(lock, next, [this] { return !running_; })) break;
    next += kTickPeriod;
    // The handler runs with the vector locked, so that it is never called
    // after it has been replaced.
    handler_.routine(handler_.context);
  }
}

}  // namespace sarvelt
