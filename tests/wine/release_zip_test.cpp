// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows release as it is handed to a user: the ZIP that cpack makes in
// the Windows build (scripts/test makes it before these tests run) holds the
// program, its licence, the licences of what the link took in, and a README
// for a Windows user.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

std::string windows_build() {
  const std::string exe = SARVELT_WINDOWS_EXE;
  return exe.substr(0, exe.rfind('/'));
}

TEST(WindowsRelease, TheZipHoldsTheProgramItsLicencesAndAReadme) {
  if (!have_tool("unzip")) GTEST_SKIP() << "needs unzip";
  std::string zip = run_command("ls " + shell_quote(windows_build()) +
                                "/sarvelt-*-windows-x86_64.zip 2>/dev/null | head -n 1")
                        .output;
  while (!zip.empty() && zip.back() == '\n') zip.pop_back();
  if (zip.empty()) GTEST_SKIP() << "no release ZIP in " << windows_build() << " (cpack -G ZIP)";

  std::istringstream listing(run_command("unzip -Z1 " + shell_quote(zip)).output);
  std::vector<std::string> names;
  for (std::string name; std::getline(listing, name);) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LICENSE.txt", "README-Windows.txt",
                                             "THIRD-PARTY.txt", "sarvelt.exe"}));

  const auto member = [&](const char* name) {
    return run_command("unzip -p " + shell_quote(zip) + " " + name).output;
  };
  EXPECT_EQ(member("LICENSE.txt"), read_file(SARVELT_SOURCE_DIR "/LICENSE"));
  EXPECT_EQ(member("README-Windows.txt"), read_file(SARVELT_SOURCE_DIR "/packaging/README-Windows.txt"));
  // The C++ runtime, the GCC runtime and the threads library are linked in:
  // each is named with its archives and its licence text is there.
  const std::string third_party = member("THIRD-PARTY.txt");
  for (const char* part : {"libstdc++.a", "libgcc.a", "libpthread.a", "GCC RUNTIME LIBRARY EXCEPTION",
                           "winpthreads"})
    EXPECT_NE(third_party.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace sarvelt::testing
