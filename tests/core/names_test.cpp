// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed names: the banner's shape.
#include "core/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace sarvelt {
namespace {

TEST(Banner, HasTwoLines) {
  const std::string banner = kBanner;
  EXPECT_EQ(banner.rfind(" Sarvelt 0.1.60.2008\n   ", 0), 0u);
  EXPECT_EQ(banner.back(), '\n');
  EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 2);
}

}  // namespace
}  // namespace sarvelt
