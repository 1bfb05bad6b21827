// SPDX-License-Identifier: GPL-3.0-or-later
// The processors a thread may use follow its affinity, as taskset sets it.
#include <sched.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/program/usable_cpus.h"

namespace sarvelt {
namespace {

TEST(UsableCpus, FollowTheAffinity) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const unsigned before = usable_cpus();
  EXPECT_GE(before, 1u);
  EXPECT_LE(before, static_cast<unsigned>(CPU_COUNT(&all)));
  unsigned pinned = 0;
  std::thread([&all, &pinned] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &all)) continue;
      CPU_SET(cpu, &one);
      break;
    }
    if (sched_setaffinity(0, sizeof one, &one) == 0) pinned = usable_cpus();
  }).join();
  EXPECT_EQ(pinned, 1u);
}

}  // namespace
}  // namespace sarvelt
