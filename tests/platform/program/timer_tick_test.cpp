// SPDX-License-Identifier: GPL-3.0-or-later
// The timer-tick vector: one handler, a ticker that runs only while a
// handler of the program's is installed.
#include "platform/program/host_timer_tick.h"
#include "testing/manual_timer_tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace sarvelt {
namespace {

void count_tick(void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

TEST(ManualTimerTick, CallsTheInstalledHandlerOncePerTick) {
  ManualTimerTick timer;
  EXPECT_EQ(timer.current(), default_tick_handler());
  timer.tick(3);  // the default does nothing
  std::atomic<int> ticks{0};
  timer.install(TickHandler{count_tick, &ticks});
  timer.tick(37);
  EXPECT_EQ(ticks.load(), 37);
  timer.install(default_tick_handler());
  timer.tick(5);
  EXPECT_EQ(ticks.load(), 37);
}

TEST(HostTimerTick, TicksWhileAHandlerIsInstalledAndNeverAfterItsRemoval) {
  HostTimerTick timer;
  std::atomic<int> ticks{0};
  const TickHandler handler{count_tick, &ticks};
  timer.install(handler);
  EXPECT_EQ(timer.current(), handler);
  for (int waited = 0; ticks.load() < 3 && waited < 5000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(ticks.load(), 3);
  timer.install(default_tick_handler());
  const int after_removal = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ticks.load(), after_removal);
  // It starts again for a second scan, and stop() ends it.
  timer.install(handler);
  for (int waited = 0; ticks.load() == after_removal && waited < 5000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(ticks.load(), after_removal);
  timer.stop();
  EXPECT_EQ(timer.current(), default_tick_handler());
}

}  // namespace
}  // namespace sarvelt
