// SPDX-License-Identifier: GPL-3.0-or-later
// A test fixture with the program's signal flags installed, and the
// process's own handlers put back (and any pending signal forgotten)
// afterwards.
#pragma once

#include <signal.h>

#include <gtest/gtest.h>

#include "platform/program/program_end.h"
#include "testing/pending_signal_reset.h"

namespace sarvelt::testing {

class WithSignalFlags : public ::testing::Test {
 protected:
  static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP,
                                     SIGPIPE, SIGXFSZ, SIGTSTP, SIGCONT};
  static constexpr int kCount = sizeof kSignals / sizeof kSignals[0];

  void SetUp() override {
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
    install_signal_flags();
  }
  void TearDown() override {
    clear_pending_signal();
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }

 private:
  struct sigaction saved_[kCount] {};
};

}  // namespace sarvelt::testing
