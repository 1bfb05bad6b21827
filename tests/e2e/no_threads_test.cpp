// SPDX-License-Identifier: GPL-3.0-or-later
// A host that starts no thread for the program (a limit on processes, as in
// a container): the timer ticks on the main flow, the images are copied from
// the disk without staging, and the run ends as it would have, its files the
// same. The limit binds only a user other than root, so the program runs as
// user nobody under prlimit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

TEST(NoThreads, TheRunEndsAsItWouldHaveAndCopiesEveryImage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (!have_tool("setpriv") || !have_tool("prlimit")) GTEST_SKIP() << "needs setpriv and prlimit";
  // A table and two pictures the scan finds whole.
  std::string disk(256 * 512, '\0');
  disk[510] = 0x55;
  disk[511] = static_cast<char>(0xAA);
  put_found_picture(disk, 16 * 512, 40 * 512 + 100);
  put_found_picture(disk, 120 * 512, 64 * 512 + 7);
  const std::string runs[] = {"plain", "limited"};
  // Under the emulator (qemu-user) the program's threads are threads of the
  // emulator, which starts one of its own before the program: the limit
  // leaves room for that one alone.
  const std::string processes = emulated() ? "2" : "1";
  const ProgramCopy program;
  std::string found[2];
  for (int i = 0; i < 2; ++i) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    write_file(dir.file("HD0.IMG"), disk);
    ASSERT_EQ(chmod(dir.file("HD0.IMG").c_str(), 0644), 0);
    // Under AddressSanitizer the leak check at the exit needs a thread of
    // its own: it is left out where no thread can start.
    const std::string limit =
        i == 1 ? "env ASAN_OPTIONS=detect_leaks=0 prlimit --nproc=" + processes + ":" + processes +
                     " "
               : "";
    const CommandResult run = run_command(
        "cd " + shell_quote(dir.path()) + " && printf '0\\nyf8\\nyy' | timeout 60 setpriv " +
        "--reuid=65534 --regid=65534 --clear-groups -- " + limit + program.command() +
        " >/dev/null 2>errors.txt");
    SCOPED_TRACE(runs[i]);
    EXPECT_EQ(run.status, 0) << read_file(dir.file("errors.txt"));
    EXPECT_NE(read_file(dir.file("errors.txt")).find("sarvelt: 2 images in JPEGFIND, 0 in JPEGFAIL\n"),
              std::string::npos)
        << read_file(dir.file("errors.txt"));
    found[i] = run_command("cd " + shell_quote(dir.path()) +
                           " && sha256sum SARVELT.LOG JPEGERR.LOG JPEGFIND/* && ls -A")
                   .output;
  }
  EXPECT_EQ(found[1], found[0]);
}

}  // namespace
}  // namespace sarvelt::testing
