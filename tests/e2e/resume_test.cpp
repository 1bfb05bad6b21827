// SPDX-License-Identifier: GPL-3.0-or-later
// A scan that was stopped goes on with --resume. The card is made by real
// tools (scripts/make-photo-disk: a FAT32 partition, five deleted photos);
// its first run is slowed inside the third photo by a preloaded library
// that makes the reads there fail after a delay (tests/support/
// failing_reads.c), so that it is still scanning when it is stopped: with
// Esc on a real terminal (tmux), with a signal, or killed outright. The run
// that goes on reads the card as it is, and what it leaves (both logs, every
// file of JPEGFIND) is byte for byte what one run without a stop leaves.
// Then the refusals: no record, another disk, a disk of the same size with
// other bytes, a damaged record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

using std::chrono::milliseconds;

constexpr uint32_t kThirdPhoto = 0xFA6;  // as make-photo-disk places it (seed 1)
// The slow reads: 32 KiB from 40 sectors into the third photo, 50 ms each
// (a block there costs five attempts and eight single sectors).
constexpr uint64_t kSlowAt = (uint64_t{kThirdPhoto} + 40) * 512;
constexpr uint64_t kSlowBytes = 32768;

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

template <typename Done>
bool wait_until(Done done, milliseconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// The card and what one run without a stop leaves, made once.
class Card {
 public:
  static Card& get() {
    static Card card;
    return card;
  }
  bool made() const { return made_; }
  std::string path() const { return dir_.file("card.img"); }
  std::string reference(const std::string& name) const { return dir_.file("ref/" + name); }

 private:
  Card() {
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "cjpeg"})
      if (!have_tool(tool)) return;
    const CommandResult card = run_command(
        std::string(SARVELT_SOURCE_DIR) + "/scripts/make-photo-disk --out " +
        shell_quote(path()) + " --size-mib 40 --photos 5 --min-kb 60 --max-kb 200 --logical 0" +
        " >/dev/null 2>&1");
    const CommandResult reference =
        run_command("mkdir " + shell_quote(dir_.file("ref")) + " && cd " +
                    shell_quote(dir_.file("ref")) + " && timeout 60 " +
                    shell_quote(SARVELT_BINARY) + " --whole-disk ../card.img </dev/null " +
                    ">/dev/null 2>&1");
    made_ = card.status == 0 && reference.status == 0;
  }
  TempDir dir_;
  bool made_ = false;
};

// The words that run the program on the card, slowed inside the third photo.
std::string slowed_program(const std::string& options) {
  return "ASAN_OPTIONS=verify_asan_link_order=0 " + preloaded(SARVELT_FAILING_READS) +
         "FAILING_READS_FILE=" + shell_quote(Card::get().path()) +
         " FAILING_READS_RANGES=" + std::to_string(kSlowAt) + ":" + std::to_string(kSlowBytes) +
         " FAILING_READS_DELAY_MS=50 " + shell_quote(SARVELT_BINARY) + " " + options + " " +
         shell_quote(Card::get().path());
}

class Resume : public InTempDirectory {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    if (!Card::get().made()) GTEST_SKIP() << "needs sfdisk, mkfs.fat, mtools and cjpeg";
  }

  // Starts the slowed scan in the background: its process id once known,
  // its exit status in `status`, standard error in `stop.txt`.
  pid_t start_slowed() {
    run_command("cd " + shell_quote(dir_.path()) + " && ( sh -c 'echo $$ > pid; exec \"$@\"' sh " +
                "env " + slowed_program("--whole-disk") +
                " </dev/null >/dev/null 2>stop.txt; echo $? > status ) >/dev/null 2>&1 &");
    wait_until([&] { return !read_file(dir_.file("pid")).empty(); }, milliseconds(10000));
    return static_cast<pid_t>(std::atoi(read_file(dir_.file("pid")).c_str()));
  }
  // Waits until the found log holds `records` records.
  bool logged(size_t records) {
    return wait_until([&] { return read_file(dir_.file("SARVELT.LOG")).size() >= 24 * records; },
                      milliseconds(20000));
  }
  int status() {
    wait_until([&] { return exists(dir_.file("status")); }, milliseconds(30000));
    return std::atoi(read_file(dir_.file("status")).c_str());
  }

  // --resume, then both logs and every file of JPEGFIND as the run without
  // a stop left them.
  void expect_resumed_whole() {
    const CommandResult resumed = run_command(
        "cd " + shell_quote(dir_.path()) + " && timeout 60 " + shell_quote(SARVELT_BINARY) +
        " --resume " + shell_quote(Card::get().path()) + " </dev/null >/dev/null 2>resumed.txt");
    EXPECT_EQ(resumed.status, 0) << read_file(dir_.file("resumed.txt"));
    for (const char* log : {"SARVELT.LOG", "JPEGERR.LOG"})
      EXPECT_EQ(read_file(dir_.file(log)), read_file(Card::get().reference(log))) << log;
    const CommandResult same = run_command("diff -r " + shell_quote(dir_.file("JPEGFIND")) + " " +
                                           shell_quote(Card::get().reference("JPEGFIND")));
    EXPECT_EQ(same.status, 0) << same.output;
    EXPECT_FALSE(exists(dir_.file("SARVELT.RES"))) << "a run that copied everything keeps it";
    EXPECT_FALSE(exists(dir_.file("SARVELT.1"))) << "the stopped run's own outputs were moved";
  }
};

// The way a slowed scan is stopped once it has logged the first photos.
struct StopCase {
  const char* name;
  int signal_number;
  const char* told;  // in the stop's line; nullptr: no line (SIGKILL)
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class ResumeAfterSignal : public Resume, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ResumeAfterSignal, GoesOnToTheLogsAndFilesOfARunWithoutAStop) {
  const StopCase& c = GetParam();
  const pid_t pid = start_slowed();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(logged(2));
  ASSERT_EQ(::kill(pid, c.signal_number), 0);
  EXPECT_EQ(status(), 128 + c.signal_number);
  ASSERT_TRUE(exists(dir_.file("SARVELT.RES")));
  const std::string stop = read_file(dir_.file("stop.txt"));
  if (c.told != nullptr) {
    EXPECT_NE(stop.find(c.told), std::string::npos) << stop;
    const std::string going_on = "sarvelt: sarvelt --resume " + Card::get().path() + " goes on";
    EXPECT_NE(stop.find(going_on + " from sector "), std::string::npos) << stop;
  }
  expect_resumed_whole();
}

const StopCase kStopCases[] = {
    {"HangUp", SIGHUP, "the scan was stopped by SIGHUP (the terminal was lost) at sector "},
    {"Term", SIGTERM, "the scan was stopped by SIGTERM at sector "},
    {"Kill", SIGKILL, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Ways, ResumeAfterSignal, ::testing::ValuesIn(kStopCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Esc on a terminal: the screen says what it always said, standard error
// how to go on; --resume -o DIR asks no question and goes on.
TEST_F(Resume, EscOnATerminalThenResumeInTheOutputDirectory) {
  if (!have_tool("tmux")) GTEST_SKIP() << "needs tmux";
  {
    TmuxSession tmux(dir_.path(), "env " + slowed_program("-o photos --whole-disk") +
                                      " 2>stop.txt; echo $? > status; sleep 600");
    ASSERT_TRUE(tmux.wait_for("    Find files:         2", 20000));
    tmux.send_keys("Escape", false);
    ASSERT_TRUE(tmux.wait_for("   CODE     : 0x8007", 20000));
  }
  EXPECT_EQ(status(), 0);
  const std::string stop = read_file(dir_.file("stop.txt"));
  EXPECT_NE(stop.find("sarvelt: the scan was stopped with Esc at sector "), std::string::npos)
      << stop;
  EXPECT_NE(stop.find("; none was copied\nsarvelt: sarvelt --resume -o photos " +
                      Card::get().path() + " goes on from sector "),
            std::string::npos)
      << stop;
  const CommandResult resumed = run_command(
      "cd " + shell_quote(dir_.path()) + " && timeout 60 " + shell_quote(SARVELT_BINARY) +
      " --resume -o photos " + shell_quote(Card::get().path()) + " </dev/null >screen.txt 2>&1");
  EXPECT_EQ(resumed.status, 0) << read_file(dir_.file("screen.txt"));
  EXPECT_EQ(read_file(dir_.file("screen.txt")).find("Please input"), std::string::npos);
  for (const char* log : {"SARVELT.LOG", "JPEGERR.LOG"})
    EXPECT_EQ(read_file(dir_.file(std::string("photos/") + log)),
              read_file(Card::get().reference(log)))
        << log;
  EXPECT_EQ(run_command("diff -r " + shell_quote(dir_.file("photos/JPEGFIND")) + " " +
                        shell_quote(Card::get().reference("JPEGFIND")))
                .status,
            0);
  EXPECT_FALSE(exists(dir_.file("photos/SARVELT.RES")));
}

// The range typed in the dialogue comes back from the record: the scan
// stopped with Esc at its first block goes on over the same range.
TEST_F(Resume, TheTypedRangeComesFromTheRecord) {
  const std::string program = shell_quote(SARVELT_BINARY);
  const std::string card = shell_quote(Card::get().path());
  const std::string here = "cd " + shell_quote(dir_.path()) + " && timeout 60 ";
  // From a file: every byte is there at the first key test.
  write_file(dir_.file("answers"), "800\ny13000\nyy\x1b");
  ASSERT_EQ(run_command(here + program + " " + card + " <answers >/dev/null 2>&1").status, 0);
  ASSERT_NE(read_file(dir_.file("SARVELT.RES")).find("\nrange 800 13000\n"), std::string::npos);
  const std::string resume = program + " --resume " + card;
  EXPECT_EQ(run_command(here + resume + " </dev/null >/dev/null 2>&1").status, 0);
  EXPECT_EQ(read_file(dir_.file("SARVELT.LOG")), read_file(Card::get().reference("SARVELT.LOG")));
}

// What --resume refuses, status 3, nothing written.
struct RefusalCase {
  const char* name;
  // Made in the directory after a stop at the first block: "" none; "other"
  // a disk of another size; "same-size" the card with one byte changed in
  // a sector it samples; "damaged" a record cut short; "no-record" none.
  const char* change;
  const char* told;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ResumeRefused : public Resume, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ResumeRefused, SaysWhyAndWritesNothing) {
  const RefusalCase& c = GetParam();
  const std::string here = "cd " + shell_quote(dir_.path()) + " && timeout 60 ";
  const std::string program = shell_quote(SARVELT_BINARY);
  std::string disk = Card::get().path();
  // Esc from a file: there at the first key test.
  write_file(dir_.file("esc"), "\x1b");
  ASSERT_EQ(
      run_command(here + program + " --whole-disk " + shell_quote(disk) + " <esc >/dev/null 2>&1")
          .status,
      0);
  ASSERT_TRUE(exists(dir_.file("SARVELT.RES")));
  const std::string change = c.change;
  if (change == "other") {
    disk = dir_.file("other.img");
    ASSERT_EQ(run_command("cp " + shell_quote(Card::get().path()) + " " + shell_quote(disk) +
                          " && truncate -s +4096 " + shell_quote(disk))
                  .status,
              0);
  } else if (change == "same-size") {
    disk = dir_.file("same.img");
    std::string bytes = read_file(Card::get().path());
    bytes[0x5000 * 512 + 7] ^= 0x55;  // the second eighth of 0x14000 sectors
    write_file(disk, bytes);
  } else if (change == "damaged") {
    const std::string record = read_file(dir_.file("SARVELT.RES"));
    write_file(dir_.file("SARVELT.RES"), record.substr(0, record.size() - 4));
  } else if (change == "no-record") {
    ASSERT_EQ(::unlink(dir_.file("SARVELT.RES").c_str()), 0);
  }
  const std::string before = read_file(dir_.file("SARVELT.RES"));
  const CommandResult refused =
      run_command(here + program + " --resume " + shell_quote(disk) + " </dev/null 2>&1");
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.output.find(c.told), std::string::npos) << refused.output;
  EXPECT_EQ(refused.output.find("\x1b[2J"), std::string::npos) << "the screen was touched";
  EXPECT_EQ(read_file(dir_.file("SARVELT.RES")), before);
  EXPECT_FALSE(exists(dir_.file("JPEGFIND")));
}

const RefusalCase kRefusalCases[] = {
    {"NoRecord", "no-record",
     "sarvelt: --resume: no SARVELT.RES in the current directory: no stopped scan to go on with"},
    {"AnotherDisk", "other", " is not the disk of SARVELT.RES ("},
    {"SameSizeOtherBytes", "same-size", "): its sector 5000 (hex) holds other bytes"},
    {"DamagedRecord", "damaged", "sarvelt: --resume: SARVELT.RES is damaged (it is cut short"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResumeRefused, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt::testing
