// SPDX-License-Identifier: GPL-3.0-or-later
// The processors a control group's CPU quota keeps busy.
#include "platform/program/usable_cpus.h"

#include <gtest/gtest.h>

#include <string>

namespace sarvelt {
namespace {

// A quota and its period are in the same unit, and cpus is their quotient rounded up: 150000 over
// 100000 expects 2, and 10000 over 100000 expects 1. A quota of -1 or 0, or a period of 0, expects
// 0, a result that no positive quota gives here.
struct QuotaCase {
  const char* name;
  long long quota;
  long long period;
  unsigned cpus;
};

void PrintTo(const QuotaCase& c, std::ostream* out) { *out << c.name; }

const QuotaCase kQuotas[] = {
    {"TwoWhole", 200000, 100000, 2},
    {"ARoundedUpHalf", 150000, 100000, 2},
    {"LessThanOne", 10000, 100000, 1},
    {"NoQuota", -1, 100000, 0},
    {"ZeroQuota", 0, 100000, 0},
    {"NoPeriod", 100000, 0, 0},
};

class CpuQuota : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CpuQuota, KeepsThatManyProcessorsBusy) {
  EXPECT_EQ(cpus_of_quota(GetParam().quota, GetParam().period), GetParam().cpus);
}

INSTANTIATE_TEST_SUITE_P(Quotas, CpuQuota, ::testing::ValuesIn(kQuotas),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt
