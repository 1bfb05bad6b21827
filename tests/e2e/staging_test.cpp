// SPDX-License-Identifier: GPL-3.0-or-later
// Staged copies of the real program on disk images made by real tools: none
// is left after any way a run ends (the end, Esc, Ctrl-C on a terminal), an
// area that a killed run left is removed by the next start, and the area of
// a run still going is left alone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/staging/staging_names.h"
#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

constexpr uint32_t kPartitionStart = 2048;
constexpr uint32_t kPhotoSector = 4096;

void fixture(const std::string& command) {
  const CommandResult result = run_command(command + " 2>&1");
  ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

std::vector<std::string> areas_in(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind(".sarvelt-staging-", 0) == 0) names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// True when the area's lock has its name: the run has made the area whole
// and holds it. A run killed before that leaves an area that no later start
// can tell from one being made, and so leaves alone.
bool holds_its_lock(const std::string& directory, const std::string& area) {
  return access((directory + "/" + area + "/" + kStagingLockName).c_str(), F_OK) == 0;
}

// A noisy picture, so that its JPEG is some tens of KB.
std::string ppm(int width, int height) {
  std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  uint32_t state = 12345;
  for (int i = 0; i < width * height * 3; ++i) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>(((i / 3) % width + (state >> 24) % 64) & 0xFF);
  }
  return bytes;
}

class StagedRun : public ::testing::Test {
 protected:
  // A disk of `mib` MiB (sparse) with a partition table by sfdisk and one
  // photo by cjpeg at kPhotoSector.
  void make_disk(uint64_t mib) {
    for (const char* tool : {"sfdisk", "cjpeg", "truncate", "dd", "tmux"})
      if (!have_tool(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/test installs it)";
    write_file(dir_.file("photo.ppm"), ppm(320, 240));
    fixture("cjpeg -quality 92 -outfile " + shell_quote(dir_.file("photo.jpg")) + " " +
            shell_quote(dir_.file("photo.ppm")));
    photo_ = read_file(dir_.file("photo.jpg"));
    ASSERT_GT(photo_.size(), 20u * 512);
    disk_ = dir_.file("HD0.IMG");
    fixture("truncate -s " + std::to_string(mib) + "M " + shell_quote(disk_));
    fixture("printf 'label: dos\\nstart=" + std::to_string(kPartitionStart) +
            ", type=c\\n' | PATH=$PATH:/usr/sbin:/sbin sfdisk -q " + shell_quote(disk_));
    fixture("dd if=" + shell_quote(dir_.file("photo.jpg")) + " of=" + shell_quote(disk_) +
            " bs=512 seek=" + std::to_string(kPhotoSector) + " conv=notrunc status=none");
  }

  // The shell command of one run: answers from a file, the process id and
  // the exit status noted.
  std::string run_line(const std::string& answers, const std::string& tag) const {
    write_file(dir_.file(tag + ".in"), answers);
    return "cd " + shell_quote(dir_.path()) + " && sh -c 'echo $$ >" + tag + ".pid; exec " +
           shell_quote(SARVELT_BINARY) + " <" + tag + ".in >" + tag + ".out 2>&1'; echo $? >" +
           tag + ".status";
  }

  int status_of(const std::string& tag) const {
    const std::string text = read_file(dir_.file(tag + ".status"));
    return text.empty() ? -1 : std::stoi(text);
  }

  // Waits until the directory holds an area that its run has made whole;
  // false after `timeout_ms`.
  bool wait_for_area(int timeout_ms = 20000) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      for (const std::string& area : areas_in(dir_.path()))
        if (holds_its_lock(dir_.path(), area)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  TempDir dir_;
  std::string disk_;
  std::string photo_;
};

// The whole partition of a 16 GiB disk: long enough a scan to meet it.
std::string long_scan_answers() {
  char text[64];
  std::snprintf(text, sizeof text, "%x\ny%x\nyy", kPartitionStart, (16u << 21) - kPartitionStart - 8);
  return text;
}

TEST_F(StagedRun, TheEndAndEscLeaveNoStagedCopy) {
  make_disk(8);
  char answers[64];
  std::snprintf(answers, sizeof answers, "%x\ny%x\nyy", kPartitionStart, 8192);
  ASSERT_EQ(run_command(run_line(answers, "whole")).status, 0);
  EXPECT_EQ(status_of("whole"), 0);
  char name[32];
  std::snprintf(name, sizeof name, "JPEGFIND/%08X.JPG", kPhotoSector);
  EXPECT_TRUE(read_file(dir_.file(name)) == photo_);
  EXPECT_TRUE(areas_in(dir_.path()).empty());

  // Esc at the first block: the scan stops with its report, nothing copied.
  ASSERT_EQ(run_command(run_line(std::string(answers) + "\x1b", "esc")).status, 0);
  EXPECT_EQ(status_of("esc"), 0);
  EXPECT_NE(read_file(dir_.file("esc.out")).find("0x8007"), std::string::npos);
  EXPECT_TRUE(areas_in(dir_.path()).empty());
}

TEST_F(StagedRun, CtrlCOnATerminalDuringTheScanLeavesNoStagedCopy) {
  make_disk(16 * 1024);
  TmuxSession tmux(dir_.path(), run_line(long_scan_answers(), "run"));
  ASSERT_TRUE(wait_for_area()) << "the scan never began";
  tmux.send_keys("C-c", false);
  ASSERT_TRUE(tmux.wait_exit(20000));
  EXPECT_EQ(status_of("run"), 130);
  EXPECT_TRUE(areas_in(dir_.path()).empty());
}

TEST_F(StagedRun, AnAreaLeftByAKilledRunGoesAtTheNextStartALiveOneStays) {
  make_disk(16 * 1024);
  TmuxSession killed(dir_.path(), run_line(long_scan_answers(), "killed"));
  ASSERT_TRUE(wait_for_area()) << "the scan never began";
  const std::string pid = read_file(dir_.file("killed.pid"));
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(kill(std::stoi(pid), SIGKILL), 0);
  ASSERT_TRUE(killed.wait_exit(20000));
  const std::vector<std::string> left = areas_in(dir_.path());
  ASSERT_EQ(left.size(), 1u);

  // A user's directory with a name of the same form stays.
  ASSERT_EQ(run_command("mkdir " + shell_quote(dir_.file(".sarvelt-staging-mine01"))).status, 0);

  // A run that is still scanning keeps its area while another starts.
  TmuxSession live(dir_.path(), run_line(long_scan_answers(), "live"));
  const auto new_area = [&] {
    for (const std::string& a : areas_in(dir_.path()))
      if (a != left[0] && a != ".sarvelt-staging-mine01" && holds_its_lock(dir_.path(), a))
        return a;
    return std::string();
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (new_area().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<std::string> now = areas_in(dir_.path());
  // The live run's own start removed the killed run's area.
  ASSERT_EQ(now.size(), 2u);
  std::string live_area;
  for (const std::string& a : now)
    if (a != ".sarvelt-staging-mine01") live_area = a;
  EXPECT_NE(live_area, left[0]);

  // A start that quits at once leaves the live area and the user's alone.
  ASSERT_EQ(run_command(run_line("FFFFFFFF\n", "quick")).status, 0);
  EXPECT_EQ(status_of("quick"), 0);
  now = areas_in(dir_.path());
  std::sort(now.begin(), now.end());
  std::vector<std::string> expected = {".sarvelt-staging-mine01", live_area};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(now, expected);

  live.send_keys("C-c", false);
  ASSERT_TRUE(live.wait_exit(20000));
  EXPECT_EQ(areas_in(dir_.path()), std::vector<std::string>{".sarvelt-staging-mine01"});
}

}  // namespace
}  // namespace sarvelt::testing
