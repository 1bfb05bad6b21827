// SPDX-License-Identifier: GPL-3.0-or-later
// A watchdog for tests that wait on a terminal: a test whose read or wait
// has not ended `limit` after the watchdog was armed is failed at once, with
// a line that says what waited, instead of blocking until ctest's timeout.
// The whole test process ends (each discovered test runs in a process of
// its own); `on_expiry` first cleans up what must not outlive it (a tmux
// server).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace sarvelt::testing {

class Watchdog {
 public:
  explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(20),
                    std::function<void()> on_expiry = {})
      : what_(std::move(what)), on_expiry_(std::move(on_expiry)),
        thread_([this, limit] { watch(limit); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      disarmed_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void watch(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, limit, [this] { return disarmed_; })) return;
    if (on_expiry_) on_expiry_();
    std::fprintf(stderr, "\nFAILED: %s still waiting after %lld s (watchdog)\n", what_.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }

  std::string what_;
  std::function<void()> on_expiry_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool disarmed_ = false;  // guarded by mutex_
  std::thread thread_;     // last: starts once the members above exist
};

}  // namespace sarvelt::testing
