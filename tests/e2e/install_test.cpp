// SPDX-License-Identifier: GPL-3.0-or-later
// Installing the build: `cmake --install` into a fresh prefix puts the
// program in bin, its manual page (gzipped) in share/man/man1 and its
// licence in share/doc/sarvelt, and nothing that only the Debian package
// means (its changelog, lintian's overrides); the installed program runs on
// its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

// The program is built at the top of the build directory.
std::string build_directory() {
  const std::string program = SARVELT_BINARY;
  return program.substr(0, program.rfind('/'));
}

TEST(Install, PutsProgramAndManualUnderThePrefixAndTheProgramRuns) {
  TempDir prefix;
  const CommandResult install = run_command("cmake --install " + shell_quote(build_directory()) +
                                            " --prefix " + shell_quote(prefix.path()) + " 2>&1");
  ASSERT_EQ(install.status, 0) << install.output;

  const std::string program = prefix.file("bin/sarvelt");
  const std::string manual = prefix.file("share/man/man1/sarvelt.1.gz");
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << "no program in " << program;
  // Compressed as man(1) reads it, and without a name or time in the header.
  const std::string page = run_command("gzip -dc " + shell_quote(manual)).output;
  ASSERT_FALSE(page.empty()) << "no manual page in " << manual;
  EXPECT_EQ(page, read_file(SARVELT_SOURCE_DIR "/sarvelt.1"));
  const std::string header = read_file(manual).substr(0, 8);
  ASSERT_EQ(header.size(), 8u);
  EXPECT_EQ(header[3] & 0x08, 0) << "file name stored";
  EXPECT_EQ(header.substr(4, 4), std::string(4, '\0')) << "time stored";
  EXPECT_EQ(access(prefix.file("share/doc/sarvelt/copyright").c_str(), R_OK), 0);
  for (const char* debian_only : {"share/doc/sarvelt/changelog.Debian.gz", "share/lintian"})
    EXPECT_NE(access(prefix.file(debian_only).c_str(), F_OK), 0) << debian_only << " installed";

  // Two arguments: the one line, status 2, and no disk is touched.
  const CommandResult run = run_command("cd " + shell_quote(prefix.path()) + " && " + kEmulator +
                                        shell_quote(program) + " a b </dev/null 2>&1");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("ERROR: dos command option error !"), std::string::npos) << run.output;
}

// The manual page is read through man(1); a roff mistake in it shows up as
// a warning of groff long before a reader meets garbled text.
TEST(Install, ManualPageFormatsWithoutWarnings) {
  if (!have_tool("groff")) GTEST_SKIP() << "needs groff";
  const CommandResult check = run_command(
      "groff -man -Tutf8 -ww -z " + shell_quote(SARVELT_SOURCE_DIR "/sarvelt.1") + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output, "");
}

}  // namespace
}  // namespace sarvelt::testing
