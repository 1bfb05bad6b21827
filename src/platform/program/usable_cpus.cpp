// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/program/usable_cpus.h"

namespace sarvelt {

unsigned cpus_of_quota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  // Adding period - 1 first rounds up: quota 150, period 100 gives 249 / 100 = 2.
  return static_cast<unsigned>((quota + period - 1) / period);
}

}  // namespace sarvelt
