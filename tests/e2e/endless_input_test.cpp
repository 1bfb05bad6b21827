// SPDX-License-Identifier: GPL-3.0-or-later
// An input that never stops sending and never answers: zeros (a disk image
// piped in by mistake), a line that never ends, or keys that are no answer.
// The program keeps taking bytes, as the dialogue says, still hears SIGTERM
// at once, and writes the screen, not every key it is sent.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/screen_model.h"
#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

struct EndlessInput {
  const char* name;
  // A shell command that starts the program in the background as $SARVELT,
  // its standard output to $OUT.
  const char* run;
  const char* shown;  // the keys the question may show at the end
};

const EndlessInput kInputs[] = {
    {"Zeros", "\"$SARVELT\" </dev/zero >\"$OUT\" 2>/dev/null &", ""},
    {"LineWithoutAnEnd", "yes 1 | tr -d '\\n' | \"$SARVELT\" >\"$OUT\" 2>/dev/null &", "1"},
    {"KeysThatAnswerNothing", "yes 0 | \"$SARVELT\" >\"$OUT\" 2>/dev/null &", "0"},
};

void PrintTo(const EndlessInput& c, std::ostream* out) { *out << c.name; }

class EndlessInputTest : public InTempDirectory, public ::testing::WithParamInterface<EndlessInput> {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    std::string disk(64 * 512, '\0');
    disk[510] = 0x55;
    disk[511] = static_cast<char>(0xAA);
    write_file(dir_.file("HD0.IMG"), disk);
  }

  // The program takes its input for `seconds`, then TERM; `wait` gives its
  // status. A program that never hears it is ended by timeout (124).
  CommandResult run_for(const char* seconds, const std::string& output) {
    return run_command("cd " + shell_quote(dir_.path()) + " && SARVELT=" +
                       shell_quote(SARVELT_BINARY) + " OUT=" + shell_quote(output) +
                       " timeout 20 sh -c " +
                       shell_quote(std::string(GetParam().run) + " p=$!; sleep " + seconds +
                                   "; kill -TERM $p; wait $p; echo $?"));
  }
};

TEST_P(EndlessInputTest, SigtermEndsTheProgramAtOnce) {
  const CommandResult run = run_for("0.5", "/dev/null");
  EXPECT_EQ(run.status, 0) << "the program did not end";
  EXPECT_EQ(run.output, "143\n");
}

// Writing out every key shown is megabytes a second; the screen up to the
// question is some 300 bytes, and its answer's place, redrawn at the
// screen's pace, a few hundred bytes more.
TEST_P(EndlessInputTest, WritesTheScreenNotEveryKey) {
  constexpr size_t kMostBytes = 16 * 1024;
  const std::string output = dir_.file("screen.out");
  const CommandResult run = run_for("1.5", output);
  ASSERT_EQ(run.output, "143\n");
  const std::string screen = read_file(output);
  EXPECT_LT(screen.size(), kMostBytes);

  // The screen ends on the question, the cursor on its answer's place.
  ScreenModel model(80, 25);
  model.feed(screen);
  const std::string question = " Are you sure ? (Y/N)";
  const std::string shown = model.row_text(model.row());
  EXPECT_EQ(shown.substr(0, question.size()), question) << shown;
  EXPECT_TRUE(shown == question || (shown.size() == question.size() + 2 &&
                                    std::string(GetParam().shown).find(shown.back()) !=
                                        std::string::npos))
      << shown;
  EXPECT_EQ(model.column(), question.size() + 2);
}

INSTANTIATE_TEST_SUITE_P(Inputs, EndlessInputTest, ::testing::ValuesIn(kInputs),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt::testing
