// SPDX-License-Identifier: GPL-3.0-or-later
// sarvelt.exe, the Windows build, run under Wine beside the Linux program on
// the same disk images. With piped answers both write the same bytes to
// standard output and the same logs and files; in a real console (Wine's,
// in a tmux window) the Windows program draws the same screen as the Linux
// program does on its terminal, for the same keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kDiskSectors = 48 * 2048;  // the photo disk: 48 MiB

// The Windows program as a shell command, run by Wine in the build's prefix
// without a window.
std::string windows_program() {
  return std::string("env WINEPREFIX=") + shell_quote(SARVELT_WINEPREFIX) +
         " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine " +
         shell_quote(SARVELT_WINDOWS_EXE);
}

std::string linux_program() { return shell_quote(SARVELT_BINARY); }

bool wait_until(const std::function<bool()>& done, milliseconds patience) {
  const auto give_up = Clock::now() + patience;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Every directory and file a run left beside the disk, with the bytes of
// each file (as a digest), in name order. A stopped scan's record is
// compared without the disk's name as each host was given it and the block
// it stopped at, which the moment of the key decides.
std::string files_left(const std::string& directory) {
  return run_command("cd " + shell_quote(directory) +
                     " && find . -mindepth 1 \\( -name HD0.IMG -o -name answers -o -name console"
                     " -o -name errors \\) -prune -o -type d -printf 'directory %p\\n' -o"
                     " -name SARVELT.RES -exec sh -c 'printf \"record %s\\n\" \"$(grep -v"
                     " -e \"^disk \" -e \"^next \" \"$1\" | sha256sum)\"' sh {} \\; -o -type f"
                     " -exec sha256sum {} \\; | sort")
      .output;
}

class WineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have_tool("wine") || !have_tool("sfdisk") || !have_tool("mkfs.fat") ||
        !have_tool("mcopy") || !have_tool("cjpeg") || !have_tool("exiftool"))
      return;
    // The prefix is made once, before any test's own run.
    run_command("[ -d " + shell_quote(SARVELT_WINEPREFIX) + " ] || WINEPREFIX=" +
                shell_quote(SARVELT_WINEPREFIX) +
                " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wineboot --init"
                " </dev/null >/dev/null 2>&1");
    disks_ = new TempDir();
    // A camera card: deleted photos on FAT32, every third one in two pieces,
    // one logical partition, and photos at raw offsets past the partitions.
    const CommandResult made = run_command(
        shell_quote(std::string(SARVELT_SOURCE_DIR) + "/scripts/make-photo-disk") + " --out " +
        shell_quote(disks_->file("photos.img")) +
        " --size-mib 48 --photos 7 --max-kb 700 --fragment-every 3 --free-mib 6"
        " --random-mib 1 --raw-photos 2 --seed 7 --quiet");
    unsigned start = 0;
    unsigned count = 0;
    if (made.status == 0 &&
        std::sscanf(made.output.c_str(), "Start sector (hex): %x Sector count (hex): %x", &start,
                    &count) == 2) {
      // An image that never ends, 1 MiB before the end of the disk: its
      // copy runs past the end.
      run_command("printf '\\377\\330\\377\\333' | dd of=" +
                  shell_quote(disks_->file("photos.img")) + " bs=512 seek=" +
                  std::to_string(kDiskSectors - 2048) + " conv=notrunc status=none");
      partition_start_ = start;
      partition_sectors_ = count;
      photos_hash_ = sha256_of(disks_->file("photos.img"));
    }
  }
  static void TearDownTestSuite() {
    delete disks_;
    disks_ = nullptr;
  }
  void SetUp() override {
    if (partition_sectors_ == 0) GTEST_SKIP() << "needs wine and the disk tools (scripts/test)";
  }

  static TempDir* disks_;
  static uint32_t partition_start_;
  static uint32_t partition_sectors_;
  static std::string photos_hash_;
};

TempDir* WineTest::disks_ = nullptr;
uint32_t WineTest::partition_start_ = 0;
uint32_t WineTest::partition_sectors_ = 0;
std::string WineTest::photos_hash_;

// ---------------------------------------------------------------------------
// Piped answers: the same bytes from both programs.

struct PipedCase {
  const char* name;
  const char* arguments;
  // The answers; "S" stands for the partition's start sector, "C" for its
  // sector count, "D" for the whole disk's sector count.
  const char* answers;
  // Through a pipe from a shell, not from the file.
  bool piped = false;
};

const PipedCase kPipedCases[] = {
    {"WholeFat32Partition", "", "S\nyC\nyy"},
    {"WholeDiskWithRawPhotos", "hd0", "0\nyD\nyy"},
    {"EscAtTheFirstBlock", "", "S\nyC\nyy\x1b"},
    {"RangeDeclined", "", "S\nn"},
    {"InputEndsAtTheFirstPrompt", "", ""},
    {"NoDiskBehindTheDrive", "hd7", "0\ny10\nyy"},
    {"TwoArguments", "hd0 hd1", ""},
    {"Version", "--version", ""},
    {"UnknownOption", "--frobnicate", ""},
    {"WholeDiskOption", "--whole-disk", ""},
    {"DiskByItsPath", "HD0.IMG", "S\nyC\nyy"},
    {"ArgumentNotTaken", "HD1", "S\nn"},
    {"LargerImages", "--max-image=16M", "0\nyD\nyy"},
    {"ListOfTheImage", "--list HD0.IMG", ""},
    {"ListOfADriveAndNoDisk", "-l hd7", ""},
    {"WholeFat32PartitionThroughAPipe", "", "S\nyC\nyy", true},
    {"EscAtTheFirstBlockThroughAPipe", "", "S\nyC\nyy\x1b", true},
    {"RangeDeclinedThroughAPipe", "", "S\nn", true},
    {"ImageSizeNotTaken", "--max-image=1M", ""},
};

void PrintTo(const PipedCase& c, std::ostream* out) { *out << c.name; }

class PipedRunTest : public WineTest, public ::testing::WithParamInterface<PipedCase> {
 protected:
  std::string answers() const {
    std::string out;
    for (const char* p = GetParam().answers; *p != '\0'; ++p) {
      if (*p == 'S') {
        out += hex(partition_start_);
      } else if (*p == 'C') {
        out += hex(partition_sectors_);
      } else if (*p == 'D') {
        out += hex(kDiskSectors);
      } else {
        out += *p;
      }
    }
    return out;
  }

  // One run in a directory of its own holding the disk; its exit status.
  // Standard error goes to the file errors there.
  int run(const std::string& directory, const std::string& program) {
    run_command("mkdir -p " + shell_quote(directory) + " && ln " +
                shell_quote(disks_->file("photos.img")) + " " +
                shell_quote(directory + "/HD0.IMG"));
    write_file(directory + "/answers", answers());
    const std::string input = GetParam().piped ? "cat answers | " : "";
    const std::string redirect = GetParam().piped ? "" : " <answers";
    return run_command("cd " + shell_quote(directory) + " && " + input + "timeout 300 " + program +
                       " " + GetParam().arguments + redirect + " >console 2>errors")
        .status;
  }
};

TEST_P(PipedRunTest, SameOutputLogsAndFilesAsTheLinuxProgram) {
  TempDir dir;
  const int linux_status = run(dir.file("linux"), linux_program());
  const int windows_status = run(dir.file("windows"), windows_program());
  EXPECT_EQ(windows_status, linux_status);
  const std::string linux_console = read_file(dir.file("linux/console"));
  const std::string linux_errors = read_file(dir.file("linux/errors"));
  EXPECT_FALSE(linux_console.empty() && linux_errors.empty()) << "the program said nothing";
  EXPECT_TRUE(read_file(dir.file("windows/console")) == linux_console)
      << "standard output differs:\n"
      << run_command("cmp " + shell_quote(dir.file("linux/console")) + " " +
                     shell_quote(dir.file("windows/console")))
             .output;
  EXPECT_EQ(read_file(dir.file("windows/errors")), linux_errors);
  EXPECT_EQ(files_left(dir.file("windows")), files_left(dir.file("linux")));
  EXPECT_EQ(sha256_of(disks_->file("photos.img")), photos_hash_) << "the disk was written";
}

INSTANTIATE_TEST_SUITE_P(Answers, PipedRunTest, ::testing::ValuesIn(kPipedCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A run that found images of both kinds: the comparison above is not one
// of two empty trees.
// A disk that opens but cannot be read where its tables are: both programs
// give the same report and the same line on standard error.
struct UnreadableDisk {
  const char* name;
  size_t bytes;  // the photo disk's first bytes
  const char* error_line;
};

const UnreadableDisk kUnreadableDisks[] = {
    {"Empty", 0, "sarvelt: hd0: HD0.IMG: sector 0 is past the end of the disk (0 bytes)\n"},
    // The logical partition's table lies at sector 75776 (0x12800).
    {"OnlyItsFirstSectors", 4096,
     "sarvelt: hd0: HD0.IMG: sector 75776 is past the end of the disk (4096 bytes)\n"
     "sarvelt: to scan the disk without its partition tables: sarvelt --whole-disk hd0\n"},
};

void PrintTo(const UnreadableDisk& c, std::ostream* out) { *out << c.name; }

class UnreadableDiskTest : public WineTest, public ::testing::WithParamInterface<UnreadableDisk> {};

TEST_P(UnreadableDiskTest, SameReportAndStandardErrorAsTheLinuxProgram) {
  TempDir dir;
  std::string errors[2];
  std::string consoles[2];
  const std::string programs[2] = {linux_program(), windows_program()};
  for (int i = 0; i < 2; ++i) {
    const std::string directory = dir.file(i == 0 ? "linux" : "windows");
    run_command("mkdir -p " + shell_quote(directory));
    write_file(directory + "/HD0.IMG",
               read_file(disks_->file("photos.img")).substr(0, GetParam().bytes));
    run_command("cd " + shell_quote(directory) + " && printf '0\\ny10\\nyy' | timeout 300 " +
                programs[i] + " >console 2>errors");
    consoles[i] = read_file(directory + "/console");
    errors[i] = read_file(directory + "/errors");
  }
  EXPECT_NE(consoles[0].find("   CODE     : 0x8001"), std::string::npos) << consoles[0];
  EXPECT_TRUE(consoles[1] == consoles[0]) << "standard output differs";
  EXPECT_EQ(errors[0], GetParam().error_line);
  EXPECT_EQ(errors[1], errors[0]);
}

INSTANTIATE_TEST_SUITE_P(Disks, UnreadableDiskTest, ::testing::ValuesIn(kUnreadableDisks),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The help speaks to a Windows user: an Administrator prompt, physical
// drives, cmd and PowerShell; not root, /dev or a man page.
TEST_F(WineTest, TheHelpSpeaksWindows) {
  TempDir dir;
  const CommandResult help =
      run_command("cd " + shell_quote(dir.path()) + " && " + windows_program() + " --help");
  EXPECT_EQ(help.status, 0);
  for (const char* words : {"Usage: sarvelt.exe", "\\\\.\\PhysicalDrive", "Administrator prompt",
                            "PowerShell", "README-Windows.txt", "JPEGFIND\\ "})
    EXPECT_NE(help.output.find(words), std::string::npos) << words << "\n" << help.output;
  for (const char* words : {"root", "/dev/", "man sarvelt", "printf"})
    EXPECT_EQ(help.output.find(words), std::string::npos) << words;
}

TEST_F(WineTest, TheWholeDiskRecoversPhotosIntoBothFolders) {
  TempDir dir;
  run_command("ln " + shell_quote(disks_->file("photos.img")) + " " +
              shell_quote(dir.file("HD0.IMG")));
  write_file(dir.file("answers"), "0\ny" + hex(kDiskSectors) + "\nyy");
  ASSERT_EQ(run_command("cd " + shell_quote(dir.path()) + " && " + windows_program() +
                        " <answers >console 2>/dev/null")
                .status,
            0);
  const std::string left = files_left(dir.path());
  EXPECT_NE(left.find("./JPEGFIND/"), std::string::npos) << left;
  EXPECT_NE(left.find("./JPEGFAIL/"), std::string::npos) << left;
  EXPECT_NE(read_file(dir.file("console")).find("JPEGFIND\\"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The console: Wine's, in a tmux window, against the Linux terminal.

// One program in a tmux window of 80 x 25; the shell notes its status. The
// lines on standard error at the end (where an Esc met the scan) go to a
// file, so that the two windows show the same.
class WindowRun {
 public:
  WindowRun(const std::string& directory, const std::string& program) : directory_(directory) {
    tmux_ = std::make_unique<TmuxSession>(
        directory,
        "sh -c " +
            shell_quote("trap : INT; " + program + " 2>errors; echo $? > status; exec sleep 600"));
  }
  TmuxSession& tmux() { return *tmux_; }
  int status() {
    const std::string file = directory_ + "/status";
    if (!wait_until([&] { return !read_file(file).empty(); }, milliseconds(20000))) return -1;
    return std::atoi(read_file(file).c_str());
  }

 private:
  std::string directory_;
  std::unique_ptr<TmuxSession> tmux_;
};

// The window with the figures that change with the time taken cut off.
std::string screen_of(TmuxSession& tmux) {
  std::string out;
  for (std::string row : tmux.capture()) {
    for (const char* label : {"    Current   :", "    Completed :", "    Time used :"})
      if (row.rfind(label, 0) == 0) row = std::string(label) + " ...";
    out += "|" + row + "\n";
  }
  int column = 0;
  int row = 0;
  tmux.cursor(&column, &row);
  return out + "cursor " + std::to_string(column) + "," + std::to_string(row) + "\n";
}

class ConsoleTest : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    if (IsSkipped()) return;
    if (!have_tool("tmux")) GTEST_SKIP() << "needs tmux";
  }

  // Both windows show `text`; then they show the same screen.
  void expect_same_screens(const std::string& text, const std::string& what) {
    ASSERT_TRUE(linux_->tmux().wait_for(text, 20000)) << what << ": Linux\n"
                                                       << screen_of(linux_->tmux());
    ASSERT_TRUE(windows_->tmux().wait_for(text, 20000)) << what << ": Windows\n"
                                                         << screen_of(windows_->tmux());
    std::string linux_screen;
    std::string windows_screen;
    wait_until(
        [&] {
          linux_screen = screen_of(linux_->tmux());
          windows_screen = screen_of(windows_->tmux());
          return linux_screen == windows_screen;
        },
        milliseconds(5000));
    EXPECT_EQ(windows_screen, linux_screen) << what;
  }

  void type(const std::string& keys) {
    linux_->tmux().send_keys(keys);
    windows_->tmux().send_keys(keys);
  }
  void press(const std::string& key) {
    linux_->tmux().send_keys(key, false);
    windows_->tmux().send_keys(key, false);
  }

  // A line is typed once the Linux terminal is in line mode (what is typed
  // before that is a key, not echoed); Wine's console keeps typed keys for
  // the line read that comes.
  void type_line(const std::string& text) {
    const std::string tty =
        run_command(linux_->tmux().tmux("display-message -p -t main '#{pane_tty}'")).output;
    wait_until(
        [&] {
          const std::string flags =
              run_command("stty -a -F " + tty.substr(0, tty.find('\n'))).output;
          const size_t at = flags.find("icanon");
          return at != std::string::npos && at > 0 && flags[at - 1] != '-';
        },
        milliseconds(10000));
    type(text);
    press("Enter");
  }

  void start(const std::string& disk) {
    for (const char* host : {"linux", "windows"}) {
      run_command("mkdir -p " + shell_quote(dir_.file(host)) + " && ln " + shell_quote(disk) +
                  " " + shell_quote(dir_.file(std::string(host) + "/HD0.IMG")));
    }
    linux_ = std::make_unique<WindowRun>(dir_.file("linux"), linux_program());
    windows_ = std::make_unique<WindowRun>(dir_.file("windows"), windows_program());
  }

  TempDir dir_;
  std::unique_ptr<WindowRun> linux_;
  std::unique_ptr<WindowRun> windows_;
};

// The listing, the typed range with the console's echo, the scan and the
// saved files, screen by screen.
TEST_F(ConsoleTest, ListingTypedRangeAndRecoveryShowTheSameScreens) {
  start(disks_->file("photos.img"));
  expect_same_screens(" Please input start sector(HEX):", "the listing");
  type_line(hex(partition_start_));
  expect_same_screens(" Are you sure ? (Y/N)", "the start sector typed");
  type("y");
  expect_same_screens(" Please input sector count(HEX):", "the count asked");
  type_line(hex(partition_sectors_));
  expect_same_screens(" Sector count is :", "the count typed");
  type("yy");
  EXPECT_EQ(windows_->status(), 0);
  EXPECT_EQ(linux_->status(), 0);
  expect_same_screens("============ Saveing files ============", "the files saved");
  EXPECT_EQ(files_left(dir_.file("windows")), files_left(dir_.file("linux")));
}

// How a long scan is ended from the keyboard, and what each way leaves.
struct EndKey {
  const char* name;
  const char* key;     // as tmux names it
  int status;          // the program's exit status
  const char* report;  // what the screen shows at the end, if anything
};

const EndKey kEndKeys[] = {
    {"Esc", "Escape", 0, "   CODE     : 0x8007"},
    {"CtrlC", "C-c", 130, nullptr},
};

void PrintTo(const EndKey& k, std::ostream* out) { *out << k.name; }

class EndOfLongScanTest : public ConsoleTest, public ::testing::WithParamInterface<EndKey> {};

// Esc or Ctrl-C during a long scan ends it at once, on both, with the same
// screen and status; an arrow key pressed before it does not.
TEST_P(EndOfLongScanTest, EndsTheScanAsOnLinux) {
  // 64 GiB, sparse: one FAT32-typed partition over all of it, nothing on it.
  const std::string disk = disks_->file(std::string("long-") + GetParam().name + ".img");
  ASSERT_EQ(run_command("truncate -s 64G " + shell_quote(disk) +
                        " && printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q " +
                        shell_quote(disk))
                .status,
            0);
  start(disk);
  expect_same_screens(" Please input start sector(HEX):", "the listing");
  type_line("800");
  expect_same_screens(" Are you sure ? (Y/N)", "the start sector typed");
  type("y");
  expect_same_screens(" Please input sector count(HEX):", "the count asked");
  type_line(hex(64u * 1024 * 2048 - 2048));
  expect_same_screens(" Sector count is :", "the count typed");
  type("yy");
  expect_same_screens("    Completed :", "the progress screen");
  press("Up");
  std::this_thread::sleep_for(milliseconds(1500));
  for (TmuxSession* tmux : {&linux_->tmux(), &windows_->tmux()})
    EXPECT_FALSE(tmux->wait_for("CODE", 200)) << "an arrow key ended the scan";
  press(GetParam().key);
  EXPECT_EQ(windows_->status(), GetParam().status);
  EXPECT_EQ(linux_->status(), GetParam().status);
  expect_same_screens(GetParam().report ? GetParam().report : "    Completed :",
                      "the scan ended");
  EXPECT_EQ(files_left(dir_.file("windows")), files_left(dir_.file("linux")));
}

INSTANTIATE_TEST_SUITE_P(Keys, EndOfLongScanTest, ::testing::ValuesIn(kEndKeys),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt::testing
