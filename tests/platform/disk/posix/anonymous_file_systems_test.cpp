// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a network file system is served by this machine, from what it
// was mounted from: a share this machine serves may hold the disk being
// read, one of another machine cannot.
#include "platform/disk/posix/anonymous_file_systems.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace sarvelt {
namespace {

struct SourceCase {
  const char* name;
  const char* source;
  bool here;
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

const SourceCase kSources[] = {
    {"AnotherMachinesExport", "nas:/photos", false},
    {"AnotherMachinesShare", "//nas/photos", false},
    {"AnAddressOfAnotherMachine", "192.168.1.20:/export", false},
    {"AnIpv6AddressOfAnotherMachine", "[fd00::20]:/export", false},
    {"Localhost", "localhost:/export", true},
    {"ALoopbackAddress", "127.0.1.1:/export", true},
    {"TheIpv6Loopback", "[::1]:/export", true},
    {"ALocalShare", "//localhost/photos", true},
    {"NoServerNamed", ":/export", true},
    {"Nothing", "", true},
};

class NetworkSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(NetworkSource, IsThisMachinesOrAnothers) {
  EXPECT_EQ(served_by_this_machine(GetParam().source), GetParam().here);
}

INSTANTIATE_TEST_SUITE_P(Sources, NetworkSource, ::testing::ValuesIn(kSources),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(NetworkSource, ThisMachinesOwnNameIsHere) {
  char name[256] = "";
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  EXPECT_TRUE(served_by_this_machine((std::string(name) + ":/export").c_str()));
  EXPECT_TRUE(served_by_this_machine(("//" + std::string(name) + "/share").c_str()));
}

}  // namespace
}  // namespace sarvelt
