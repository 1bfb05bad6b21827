// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package as a packager checks it: CPack builds it from this
// build, and lintian, pedantic, finds nothing in it that is not overridden
// with a comment saying why.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

std::string build_directory() {
  const std::string program = SARVELT_BINARY;
  return program.substr(0, program.rfind('/'));
}

TEST(Package, LintianPedanticFindsNothingUnexplained) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer build is no package's build: its program is built without "
                  "the hardening a package's gets (_FORTIFY_SOURCE)";
#endif
  if (!have_tool("cpack") || !have_tool("lintian") || !have_tool("dpkg-deb"))
    GTEST_SKIP() << "needs cpack, dpkg-deb and lintian";
  TempDir out;
  const CommandResult pack = run_command(
      "cpack -G DEB --config " + shell_quote(build_directory() + "/CPackConfig.cmake") + " -B " +
      shell_quote(out.path()) + " 2>&1");
  ASSERT_EQ(pack.status, 0) << pack.output;
  const CommandResult found = run_command("ls " + shell_quote(out.path()) + "/*.deb");
  ASSERT_EQ(found.status, 0) << found.output;
  const std::string deb = found.output.substr(0, found.output.find('\n'));

  // The files a Debian package owes its users.
  const CommandResult contents = run_command("dpkg-deb -c " + shell_quote(deb));
  for (const char* path : {"./usr/bin/sarvelt", "./usr/share/man/man1/sarvelt.1.gz",
                           "./usr/share/doc/sarvelt/copyright",
                           "./usr/share/doc/sarvelt/changelog.Debian.gz",
                           "./usr/share/lintian/overrides/sarvelt"})
    EXPECT_NE(contents.output.find(path), std::string::npos) << path << "\n" << contents.output;

  // Every tag down to the pedantic ones, explained (an override lintian no
  // longer needs is a tag of its own, so the overrides cannot go stale).
  const CommandResult lint = run_command("lintian --pedantic --display-info --info " +
                                         shell_quote(deb) + " 2>&1");
  std::istringstream lines(lint.output);
  for (std::string line; std::getline(lines, line);) {
    for (const char* level : {"E: ", "W: ", "I: ", "P: "})
      EXPECT_NE(line.rfind(level, 0), 0u) << line;
  }
  EXPECT_EQ(lint.status, 0) << lint.output;
}

// Each override stands under a comment that says why the tag does not apply.
TEST(Package, EveryLintianOverrideHasItsReason) {
  std::istringstream lines(read_file(SARVELT_SOURCE_DIR "/packaging/lintian-overrides"));
  bool reason = false;
  int overrides = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#", 0) == 0) {
      reason = true;
      continue;
    }
    if (line.empty()) {
      reason = false;
      continue;
    }
    ++overrides;
    EXPECT_TRUE(reason) << "no comment above: " << line;
  }
  EXPECT_GT(overrides, 0);
}

}  // namespace
}  // namespace sarvelt::testing
