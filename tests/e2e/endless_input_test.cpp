// SPDX-License-Identifier: GPL-3.0-or-later
// An input that never stops sending and never answers: zeros (a disk image
// piped in by mistake), or a line that never ends. The program keeps taking
// bytes, as the dialogue says, and still hears SIGTERM at once.
#include <gtest/gtest.h>

#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

struct EndlessInput {
  const char* name;
  const char* run;  // a shell command that starts the program in the background as $SARVELT
};

const EndlessInput kInputs[] = {
    {"Zeros", "\"$SARVELT\" </dev/zero >/dev/null 2>&1 &"},
    {"LineWithoutAnEnd", "yes 1 | tr -d '\\n' | \"$SARVELT\" >/dev/null 2>&1 &"},
};

void PrintTo(const EndlessInput& c, std::ostream* out) { *out << c.name; }

class EndlessInputTest : public InTempDirectory, public ::testing::WithParamInterface<EndlessInput> {};

TEST_P(EndlessInputTest, SigtermEndsTheProgramAtOnce) {
  std::string disk(64 * 512, '\0');
  disk[510] = 0x55;
  disk[511] = static_cast<char>(0xAA);
  write_file(dir_.file("HD0.IMG"), disk);
  // The program reads its input for half a second, then TERM; `wait` gives
  // its status. A program that never hears it is ended by timeout (124).
  const CommandResult run = run_command(
      "cd " + shell_quote(dir_.path()) + " && SARVELT=" + shell_quote(SARVELT_BINARY) +
      " timeout 20 sh -c " +
      shell_quote(std::string(GetParam().run) + " p=$!; sleep 0.5; kill -TERM $p; wait $p; echo $?"));
  EXPECT_EQ(run.status, 0) << "the program did not end";
  EXPECT_EQ(run.output, "143\n");
}

INSTANTIATE_TEST_SUITE_P(Inputs, EndlessInputTest, ::testing::ValuesIn(kInputs),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt::testing
