// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a real terminal. tmux runs it in a window of a chosen
// size, behind a shell that notes the terminal's settings before and after,
// the program's process id and its exit status; the test types the answers
// as a user does and reads the window back.
//
// The screen is compared with the console's screen model fed the bytes of a
// second run of the same program on the same disk, its answers piped from a
// file and its output on a pseudo-terminal of the same size (so that it
// sizes its own model alike). Both runs write the same bytes up to the first
// typed line; after it the terminal's echo stands between them, which the
// test puts in; and from the last clear screen on they are the same again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/names.h"
#include "platform/text/byte_order.h"
#include "platform/console/screen_model.h"
#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kPartitionStart = 0x800;

// One picture on the disk: FF D8 FF DB at the start of sector `start`, then
// bytes that hold no FF, then FF D9 at byte `end_at` (none when 0, and then
// 20 sectors of picture bytes: a picture whose end is never found).
struct Picture {
  uint32_t start;
  uint32_t end_at;
};

// The bytes of the picture as the program copies it, from the start sector
// to its end marker included.
uint32_t picture_bytes(const Picture& picture) { return picture.end_at + 2; }

// The log record the scan writes for the picture: the sector count is the
// whole blocks of 4,096 bytes before the end, the tail the rest; a picture
// without an end counts 0x5000 sectors.
std::string record_of(const Picture& picture) {
  uint32_t sectors = 0x5000;
  uint32_t tail = 0;
  if (picture.end_at != 0) {
    sectors = picture_bytes(picture) / 4096 * 8;
    tail = picture_bytes(picture) % 4096;
  }
  char record[32];
  std::snprintf(record, sizeof record, "%8x,%8x,%4x\r\n", picture.start, sectors, tail);
  return record;
}

std::string records_of(const std::vector<Picture>& pictures, bool found) {
  std::string out;
  for (const Picture& picture : pictures)
    if ((picture.end_at != 0) == found) out += record_of(picture);
  return out;
}

// HD0.IMG: a master boot record with one FAT32 partition from sector 0x800
// to the end of the disk, the pictures, and zeros up to `disk_bytes` (a
// sparse file past the pictures).
void write_disk(const std::string& directory, const std::vector<Picture>& pictures,
                uint64_t disk_bytes) {
  size_t written = 4u << 20;  // at least the first 4 MiB, more for a large picture
  for (const Picture& picture : pictures)
    written = std::max<size_t>(written, picture.start * size_t{kSectorBytes} +
                                            std::max(picture.end_at + 2, 20 * kSectorBytes));
  std::string bytes(written, '\0');
  auto* data = reinterpret_cast<uint8_t*>(bytes.data());
  uint8_t* entry = data + 446;
  entry[0] = 0x80;
  entry[4] = 0x0C;
  store_le32(entry + 8, kPartitionStart);
  store_le32(entry + 12, static_cast<uint32_t>(disk_bytes / kSectorBytes) - kPartitionStart);
  data[510] = 0x55;
  data[511] = 0xAA;
  for (const Picture& picture : pictures) {
    uint8_t* at = data + static_cast<size_t>(picture.start) * kSectorBytes;
    const uint32_t length = picture.end_at != 0 ? picture.end_at : 20 * kSectorBytes;
    at[0] = 0xFF;
    at[1] = 0xD8;
    at[2] = 0xFF;
    at[3] = 0xDB;
    for (uint32_t i = 4; i < length; ++i) at[i] = static_cast<uint8_t>((i * 7 + 3) % 0xF0);
    if (picture.end_at != 0) {
      at[picture.end_at] = 0xFF;
      at[picture.end_at + 1] = 0xD9;
    }
  }
  const std::string path = directory + "/HD0.IMG";
  write_file(path, bytes);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(disk_bytes)), 0);
}

// A small disk whose whole partition is scanned in a moment.
constexpr uint64_t kSmallDisk = 4u << 20;
const std::vector<Picture> kTwoPictures = {{0x900, 30 * kSectorBytes + 100},
                                           {0xA00, 40 * kSectorBytes + 100}};

bool wait_until(const std::function<bool()>& done, milliseconds patience) {
  const auto give_up = Clock::now() + patience;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows) out += "|" + row + "\n";
  return out;
}

// Every test here runs the program under tmux (scripts/test installs it).
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tool("tmux") || !have_tool("stty")) GTEST_SKIP() << "needs tmux and stty";
  }
};

// The program in a tmux window of its own.
class TerminalRun {
 public:
  TerminalRun(const std::string& directory, int columns, int rows)
      : directory_(directory), columns_(columns), rows_(rows) {
    // Ctrl-C reaches the shell too: its trap keeps it alive to note the
    // end. The inner shell notes its process id and becomes the program.
    write_file(directory + "/run.sh",
               "trap : INT\n"
               "stty -g > stty.before\n"
               "sh -c 'echo $$ > sarvelt.pid; exec \"$0\"' " +
                   shell_quote(SARVELT_BINARY) +
                   "\n"
                   "code=$?\n"
                   "stty -g > stty.after\n"
                   "echo $code > status.part && mv status.part status\n"
                   "exec sleep 600\n");
    tmux_ = std::make_unique<TmuxSession>(directory, "sh run.sh", columns, rows);
  }

  TmuxSession& tmux() { return *tmux_; }

  // Waits until the window shows `text` in some row (trailing blanks of a
  // row do not count).
  bool shows(const std::string& text, milliseconds patience = milliseconds(10000)) {
    return tmux_->wait_for(text, static_cast<int>(patience.count()));
  }

  // Waits until the program reads a typed line: the terminal is in
  // canonical mode, so what is typed now is echoed and edited by it.
  bool reads_a_line() {
    const std::string tty =
        trimmed(run_command(tmux_->tmux("display-message -p -t main '#{pane_tty}'")).output);
    return wait_until(
        [&] {
          const std::string flags = run_command("stty -a -F " + shell_quote(tty)).output;
          const size_t at = flags.find("icanon");
          return at != std::string::npos && at > 0 && flags[at - 1] != '-';
        },
        milliseconds(10000));
  }

  void type(const std::string& text) { tmux_->send_keys(text); }
  void press(const std::string& key) { tmux_->send_keys(key, false); }
  void type_line(const std::string& text) {
    type(text);
    press("Enter");
  }

  // The program's process id, once the shell has noted it.
  pid_t pid() {
    const std::string file = directory_ + "/sarvelt.pid";
    wait_until([&] { return !trimmed(read_file(file)).empty(); }, milliseconds(10000));
    return static_cast<pid_t>(std::atoi(read_file(file).c_str()));
  }

  // Waits for the program to end; its exit status, or -1.
  int status(milliseconds patience = milliseconds(15000)) {
    const std::string file = directory_ + "/status";
    if (!wait_until([&] { return exists(file); }, patience)) return -1;
    return std::atoi(read_file(file).c_str());
  }

  std::string settings_before() { return read_file(directory_ + "/stty.before"); }
  std::string settings_after() { return read_file(directory_ + "/stty.after"); }

  // Answers the range dialogue: the start sector, yes, the count, yes, yes.
  void answer_dialogue(const std::string& start, const std::string& count) {
    ASSERT_TRUE(shows(" Please input start sector(HEX):"));
    ASSERT_TRUE(reads_a_line());
    type_line(start);
    ASSERT_TRUE(shows(" Start sector is :"));
    type("y");
    ASSERT_TRUE(shows(" Please input sector count(HEX):"));
    ASSERT_TRUE(reads_a_line());
    type_line(count);
    ASSERT_TRUE(shows(" Sector count is :"));
    type("yy");
  }

  // Waits until the window and its cursor show what the model shows after
  // `bytes`; then compares them, row by row.
  void expect_screen(const std::string& bytes, const std::string& what) {
    auto model = std::make_unique<ScreenModel>(columns_, rows_);
    model->feed(bytes);
    std::vector<std::string> expected;
    for (int row = 1; row <= rows_; ++row)
      expected.push_back(model->row_text(static_cast<uint16_t>(row)));
    std::vector<std::string> shown;
    int column = 0;
    int row = 0;
    wait_until(
        [&] {
          shown = tmux_->capture();
          tmux_->cursor(&column, &row);
          return shown == expected && column == model->column() && row == model->row();
        },
        milliseconds(5000));
    EXPECT_EQ(joined(shown), joined(expected)) << what;
    EXPECT_EQ(column, model->column()) << what;
    EXPECT_EQ(row, model->row()) << what;
  }

 private:
  std::string directory_;
  int columns_;
  int rows_;
  std::unique_ptr<TmuxSession> tmux_;
};

// The program with its answers piped from a file and its output (standard
// error too) on a pseudo-terminal of the given size; returns every byte it
// wrote.
std::string piped_run(const std::string& directory, const std::string& answers, int columns,
                      int rows) {
  write_file(directory + "/answers", answers);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "";
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master, TIOCSWINSZ, &size);
  const std::string answers_path = directory + "/answers";
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int input = ::open(answers_path.c_str(), O_RDONLY);
    if (::chdir(directory.c_str()) != 0 || input < 0) ::_exit(127);
    ::dup2(input, 0);
    ::dup2(slave, 1);
    // The lines at the end, on the terminal as a user sees them.
    ::dup2(slave, 2);
    ::execl(SARVELT_BINARY, SARVELT_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The slave stays open here too, so that reading never meets its hang-up:
  // the end is the child's exit, then whatever it wrote before.
  std::string out;
  bool ended = false;
  const auto give_up = Clock::now() + milliseconds(30000);
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, ended ? 200 : 20) > 0 && (ready.revents & POLLIN)) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<size_t>(n));
        continue;
      }
    }
    if (ended) break;
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) ended = true;
    if (!ended && Clock::now() >= give_up) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ended = true;
    }
  }
  ::close(slave);
  ::close(master);
  return out;
}

// Where `text` ends in `bytes`, searching from `from`; npos when absent.
size_t end_of(const std::string& bytes, const std::string& text, size_t from = 0) {
  const size_t at = bytes.find(text, from);
  return at == std::string::npos ? at : at + text.size();
}

// ---------------------------------------------------------------------------
// The screen model against the terminal.

struct ScreenCase {
  const char* name;
  int columns;
  int rows;
  const char* start_line;  // typed at the first prompt
};

const ScreenCase kScreenCases[] = {
    // 55-character rows and the 59-character banner line wrap; the listing
    // scrolls the window; the typed line ends in the last column.
    {"NarrowWindowScrollsAndWraps", 40, 10, "    800"},
    // The typed line ends exactly in column 80: the wrap waits for a
    // character that never comes, and Enter goes to the next row.
    {"LineEndsInColumnEighty", 80, 25, "                                            800"},
    // The typed line runs on past column 80 into the next row.
    {"LineWrapsAtColumnEighty", 80, 25,
     "                                                            800"},
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class TerminalScreenTest : public TmuxTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(TerminalScreenTest, WindowShowsWhatTheModelShows) {
  const ScreenCase& c = GetParam();
  TempDir typed_directory;
  TempDir piped_directory;
  write_disk(typed_directory.path(), kTwoPictures, kSmallDisk);
  write_disk(piped_directory.path(), kTwoPictures, kSmallDisk);

  const std::string start_line = c.start_line;
  const std::string piped =
      piped_run(piped_directory.path(), start_line + "\ny1800\nyy", c.columns, c.rows);
  const size_t prompt_end = end_of(piped, "start sector(HEX): ");
  const size_t question_end = end_of(piped, "Are you sure ? (Y/N) ", prompt_end);
  const size_t count_prompt_end = end_of(piped, "sector count(HEX): ", question_end);
  const size_t last_clear = piped.rfind("\x1b[2J");
  ASSERT_NE(prompt_end, std::string::npos) << piped;
  ASSERT_NE(question_end, std::string::npos) << piped;
  ASSERT_NE(count_prompt_end, std::string::npos) << piped;
  ASSERT_NE(last_clear, std::string::npos) << piped;
  ASSERT_NE(piped.find("============ Saveing files ============"), std::string::npos) << piped;

  TerminalRun run(typed_directory.path(), c.columns, c.rows);

  // The listing and the first prompt, before anything is typed.
  ASSERT_TRUE(run.shows(" Please input start sector(HEX):"));
  ASSERT_TRUE(run.reads_a_line());
  run.expect_screen(piped.substr(0, prompt_end), "listing and first prompt");

  // The terminal echoes the typed line and Enter.
  std::string typed = piped.substr(0, prompt_end) + start_line + "\r\n" +
                      piped.substr(prompt_end, question_end - prompt_end);
  run.type_line(start_line);
  run.expect_screen(typed, "typed start sector and its question");

  // The answer stays under the cursor, and the next prompt follows on the
  // next row: the program's own model took in the echo.
  run.type("y");
  ASSERT_TRUE(run.reads_a_line());
  {
    ScreenModel model(static_cast<uint16_t>(c.columns), static_cast<uint16_t>(c.rows));
    model.feed(typed + "y");
    const int column = model.wrap_pending() ? model.column() : model.column() - 1;
    typed += "y\x1b[" + std::to_string(model.row()) + ";" + std::to_string(column) + "H";
  }
  const size_t after_answer = piped.find('H', question_end) + 1;
  typed += piped.substr(after_answer, count_prompt_end - after_answer);
  run.expect_screen(typed, "answer and second prompt");

  run.type_line("1800");
  ASSERT_TRUE(run.shows(" Sector count is :"));
  run.type("yy");
  EXPECT_EQ(run.status(), 0);
  // The progress screen and the extraction below it.
  run.expect_screen(piped.substr(last_clear), "progress screen and extraction");
  EXPECT_EQ(read_file(typed_directory.file("SARVELT.LOG")),
            read_file(piped_directory.file("SARVELT.LOG")));
}

INSTANTIATE_TEST_SUITE_P(Windows, TerminalScreenTest, ::testing::ValuesIn(kScreenCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// ---------------------------------------------------------------------------
// Answers pasted in one go at the first prompt: the line reads and the keys
// take them as they take piped answers, and the run goes through to its end.
// Whatever the program printed last, the shell gets column 1 of a fresh row.

struct PasteCase {
  const char* name;
  const char* pasted;
  bool scans;  // all confirmed: the scan and both extractions run
};

const PasteCase kPasteCases[] = {
    {"AllConfirmed", "0\ry800\ryy", true},
    {"LastAnswerNo", "0\ry800\rn", false},
};

void PrintTo(const PasteCase& c, std::ostream* out) { *out << c.name; }

class PastedAnswersTest : public TmuxTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(PastedAnswersTest, RunGoesThroughAndEndsOnAFreshLine) {
  const PasteCase& c = GetParam();
  const std::vector<Picture> pictures = {{0x100, 30 * kSectorBytes + 100},
                                         {0x200, 40 * kSectorBytes + 100}};
  TempDir directory;
  write_disk(directory.path(), pictures, kSmallDisk);
  TerminalRun run(directory.path(), 80, 25);
  ASSERT_TRUE(run.shows(" Please input start sector(HEX):"));
  ASSERT_TRUE(run.reads_a_line());
  // One buffer, one write to the terminal: the bytes arrive together.
  TmuxSession& tmux = run.tmux();
  run_command(tmux.tmux("set-buffer -b answers " + shell_quote(c.pasted)));
  run_command(tmux.tmux("paste-buffer -d -r -b answers -t main"));

  ASSERT_EQ(run.status(), 0) << joined(tmux.capture());
  if (c.scans) {
    ASSERT_TRUE(run.shows("============ Saveing files ============")) << joined(tmux.capture());
    EXPECT_EQ(read_file(directory.file("SARVELT.LOG")), records_of(pictures, true));
    const std::string disk = read_file(directory.file("HD0.IMG"));
    for (const Picture& picture : pictures) {
      char name[32];
      std::snprintf(name, sizeof name, "JPEGFIND/%08X.JPG", picture.start);
      EXPECT_EQ(read_file(directory.file(name)),
                disk.substr(picture.start * kSectorBytes, picture_bytes(picture)))
          << name;
    }
  } else {
    ASSERT_TRUE(run.shows("   CODE     : 0x8007")) << joined(tmux.capture());
    EXPECT_FALSE(exists(directory.file("SARVELT.LOG")));
  }
  int column = 0;
  int row = 0;
  tmux.cursor(&column, &row);
  EXPECT_EQ(column, 1) << joined(tmux.capture());
  EXPECT_EQ(run.settings_after(), run.settings_before());
}

INSTANTIATE_TEST_SUITE_P(Answers, PastedAnswersTest, ::testing::ValuesIn(kPasteCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// ---------------------------------------------------------------------------
// Signals and Esc.

struct SignalWay {
  const char* name;
  int signal_number;
  bool from_keyboard;  // Ctrl-C typed in the window; else kill(2)
};

void PrintTo(const SignalWay& way, std::ostream* out) { *out << way.name; }

void send(TerminalRun& run, const SignalWay& way) {
  if (way.from_keyboard) {
    run.press("C-c");
  } else {
    ASSERT_EQ(::kill(run.pid(), way.signal_number), 0);
  }
}

struct WaitCase {
  const char* name;
  bool at_question;  // at the Y/N question, else at the start-sector prompt
  SignalWay way;
};

const WaitCase kWaitCases[] = {
    {"CtrlCAtPrompt", false, {"Ctrl-C", SIGINT, true}},
    {"TermAtPrompt", false, {"SIGTERM", SIGTERM, false}},
    {"CtrlCAtQuestion", true, {"Ctrl-C", SIGINT, true}},
    {"TermAtQuestion", true, {"SIGTERM", SIGTERM, false}},
    {"HangUpAtQuestion", true, {"SIGHUP", SIGHUP, false}},
    {"QuitAtQuestion", true, {"SIGQUIT", SIGQUIT, false}},
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class SignalAtWaitTest : public TmuxTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SignalAtWaitTest, EndsWithTheSignalsStatusAndRestoresTheTerminal) {
  const WaitCase& c = GetParam();
  TempDir directory;
  write_disk(directory.path(), kTwoPictures, kSmallDisk);
  TerminalRun run(directory.path(), 80, 25);
  ASSERT_TRUE(run.shows(" Please input start sector(HEX):"));
  ASSERT_TRUE(run.reads_a_line());
  if (c.at_question) {
    run.type_line("800");
    ASSERT_TRUE(run.shows(" Are you sure ? (Y/N)"));
  }
  send(run, c.way);
  EXPECT_EQ(run.status(), 128 + c.way.signal_number);
  EXPECT_NE(run.settings_before(), "");
  EXPECT_EQ(run.settings_after(), run.settings_before());
  EXPECT_FALSE(exists(directory.file("SARVELT.LOG")));
}

INSTANTIATE_TEST_SUITE_P(Waits, SignalAtWaitTest, ::testing::ValuesIn(kWaitCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A disk of 128 GiB, nearly all of it a hole that reads as zeros: two
// pictures and one whose end is never found at its start, so that the scan
// has logged all three within its first second and is still busy for long
// after.
constexpr uint64_t kLargeDisk = uint64_t{128} << 30;
const std::vector<Picture> kThreePictures = {
    {0x900, 30 * kSectorBytes + 100}, {0xA00, 40 * kSectorBytes + 100}, {0xC00, 0}};

class LongScanTest : public TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    if (IsSkipped()) return;
    write_disk(directory_.path(), kThreePictures, kLargeDisk);
    run_ = std::make_unique<TerminalRun>(directory_.path(), 80, 25);
    char count[16];
    std::snprintf(count, sizeof count, "%x",
                  static_cast<unsigned>(kLargeDisk / kSectorBytes - kPartitionStart));
    ASSERT_NO_FATAL_FAILURE(run_->answer_dialogue("800", count));
    // A refresh after the pictures: once a second, so within two.
    ASSERT_TRUE(run_->shows("    Find files:         2", milliseconds(20000)));
    ASSERT_TRUE(run_->shows("    Some Error:         1", milliseconds(5000)));
  }

  // Both logs hold every record of the pictures found, and nothing else.
  void expect_logs_of_the_pictures() {
    EXPECT_EQ(read_file(directory_.file("SARVELT.LOG")), records_of(kThreePictures, true));
    EXPECT_EQ(read_file(directory_.file("JPEGERR.LOG")), records_of(kThreePictures, false));
  }

  TempDir directory_;
  std::unique_ptr<TerminalRun> run_;
};

// The progress screen as the terminal shows it: the banner in rows 1 and 2,
// the labels in rows 4 to 10, every value ending in column 25. Then Esc ends
// the scan with the report for code 0x8007 and no extraction.
TEST_F(LongScanTest, ProgressScreenLayoutAndEsc) {
  const std::vector<std::string> rows = run_->tmux().capture();
  ASSERT_GE(rows.size(), 10u);
  std::istringstream banner(kBanner);
  std::string line;
  for (size_t row = 0; row < 2 && std::getline(banner, line); ++row)
    EXPECT_EQ(rows[row], trimmed(line));
  EXPECT_EQ(rows[2], "");
  const char* const labels[] = {"    Current   : ", "    Completed :   ", "    Time used :  ",
                                "    Find files: ", "    Some Error: ",   "    FileSector: "};
  for (size_t i = 0; i < 6; ++i) {
    const std::string& row = rows[3 + i];
    EXPECT_EQ(row.substr(0, std::string(labels[i]).size()), labels[i]) << row;
    EXPECT_EQ(row.size(), 25u) << row;
  }
  EXPECT_EQ(rows[9], "    SectorFail:");
  EXPECT_EQ(rows[6], "    Find files:         2");
  EXPECT_EQ(rows[7], "    Some Error:         1");

  run_->press("Escape");
  EXPECT_EQ(run_->status(), 0);
  ASSERT_TRUE(run_->shows("   CODE     : 0x8007"));
  for (const std::string& row : run_->tmux().capture())
    EXPECT_EQ(row.find("Saveing files"), std::string::npos) << row;
  EXPECT_EQ(run_->settings_after(), run_->settings_before());
  expect_logs_of_the_pictures();
  EXPECT_FALSE(exists(directory_.file("JPEGFIND")));
  EXPECT_FALSE(exists(directory_.file("JPEGFAIL")));
}

// SIGKILL cannot be caught: what the logs hold is what reached them when each
// record was written.
TEST_F(LongScanTest, AKilledScanKeepsEveryRecordWritten) {
  ASSERT_EQ(::kill(run_->pid(), SIGKILL), 0);
  EXPECT_EQ(run_->status(), 128 + SIGKILL);
  expect_logs_of_the_pictures();
}

// Ctrl-Z in a job-control shell: the terminal is the shell's while the
// program is stopped; after fg the key mode is back, so one key answers
// the question without Enter.
TEST_F(TmuxTest, CtrlZThenFgComesBackInKeyMode) {
  TempDir directory;
  write_disk(directory.path(), kTwoPictures, kSmallDisk);
  TmuxSession tmux(directory.path(), "bash --norc --noprofile --noediting -i", 80, 25);
  const std::string tty =
      trimmed(run_command(tmux.tmux("display-message -p -t main '#{pane_tty}'")).output);
  const auto settings = [&] { return run_command("stty -a -F " + shell_quote(tty)).output; };
  const auto canonical = [](const std::string& flags) {
    const size_t at = flags.find("icanon");
    return at != std::string::npos && at > 0 && flags[at - 1] != '-';
  };
  tmux.send_keys("clear; " + std::string(SARVELT_BINARY));
  tmux.send_keys("Enter", false);
  ASSERT_TRUE(tmux.wait_for(" Please input start sector(HEX):"));
  ASSERT_TRUE(wait_until([&] { return canonical(settings()); }, milliseconds(10000)));
  tmux.send_keys("800");
  tmux.send_keys("Enter", false);
  ASSERT_TRUE(tmux.wait_for(" Are you sure ? (Y/N)"));
  ASSERT_TRUE(wait_until([&] { return !canonical(settings()); }, milliseconds(10000)));

  tmux.send_keys("C-z", false);
  ASSERT_TRUE(tmux.wait_for("Stopped"));
  EXPECT_TRUE(canonical(settings())) << "the shell got a raw terminal";
  tmux.send_keys("fg");
  tmux.send_keys("Enter", false);
  EXPECT_TRUE(wait_until([&] { return !canonical(settings()); }, milliseconds(10000)))
      << "the program came back in line mode";
  tmux.send_keys("y");
  EXPECT_TRUE(tmux.wait_for(" Please input sector count(HEX):", 5000));
  // The screen the program drew before the stop is still there.
  EXPECT_TRUE(tmux.wait_for(" Please input start sector(HEX):", 1000));
  tmux.send_keys("C-c", false);
}

const SignalWay kSignalWays[] = {
    {"CtrlC", SIGINT, true}, {"Term", SIGTERM, false}, {"Quit", SIGQUIT, false}};

class SignalDuringScanTest : public LongScanTest,
                             public ::testing::WithParamInterface<SignalWay> {};

TEST_P(SignalDuringScanTest, LogsHoldEveryRecordAndTheTerminalIsRestored) {
  send(*run_, GetParam());
  EXPECT_EQ(run_->status(), 128 + GetParam().signal_number);
  EXPECT_EQ(run_->settings_after(), run_->settings_before());
  expect_logs_of_the_pictures();
  EXPECT_FALSE(exists(directory_.file("JPEGFIND")));
}

INSTANTIATE_TEST_SUITE_P(Ways, SignalDuringScanTest, ::testing::ValuesIn(kSignalWays),
                         [](const auto& instance) { return std::string(instance.param.name); });

class SignalDuringExtractionTest : public TmuxTest,
                                   public ::testing::WithParamInterface<SignalWay> {};

// Ctrl-S, once the second picture's line is on the screen, stops the
// terminal's output: the copies still to come (sixteen pictures without an
// end, 10 MiB each, read from the disk again because JPEGFAIL is a link to a
// directory on another file system, where no staged copy can be moved; far
// longer than the test takes to press the key) then wait on the terminal,
// which holds the extraction until the signal comes.
TEST_P(SignalDuringExtractionTest, CopiedFilesAndLogsStayWholeAndTheTerminalIsRestored) {
  std::vector<Picture> pictures = {{0x900, 30 * kSectorBytes + 100},
                                   {0xA00, 24 * kSectorBytes + 10}};
  for (uint32_t i = 0; i < 16; ++i) pictures.push_back({0x1000 + i * 0x5008, 0});
  TempDir directory;
  write_disk(directory.path(), pictures, 192u << 20);
  char elsewhere[] = "/dev/shm/sarvelt-test-XXXXXX";
  struct stat here {};
  struct stat shm {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(directory.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || ::mkdtemp(elsewhere) == nullptr) {
    GTEST_SKIP() << "needs /dev/shm on a file system other than " << directory.path();
  }
  struct RemoveElsewhere {
    std::string path;
    ~RemoveElsewhere() { run_command("rm -rf " + shell_quote(path)); }
  } remove_elsewhere{elsewhere};
  ASSERT_EQ(::symlink(elsewhere, directory.file("JPEGFAIL").c_str()), 0);

  TerminalRun run(directory.path(), 80, 25);
  ASSERT_NO_FATAL_FAILURE(run.answer_dialogue("800", "5E000"));
  ASSERT_TRUE(run.shows("  NO.1 :  JPEGFIND\\00000A00.JPG", milliseconds(30000)));
  run.press("C-s");
  send(run, GetParam());
  EXPECT_EQ(run.status(), 128 + GetParam().signal_number);
  EXPECT_EQ(run.settings_after(), run.settings_before());

  EXPECT_EQ(read_file(directory.file("SARVELT.LOG")), records_of(pictures, true));
  EXPECT_EQ(read_file(directory.file("JPEGERR.LOG")), records_of(pictures, false));
  const std::string disk = read_file(directory.file("HD0.IMG"));
  EXPECT_EQ(read_file(directory.file("JPEGFIND/00000900.JPG")),
            disk.substr(0x900 * kSectorBytes, picture_bytes(pictures[0])));
  EXPECT_EQ(read_file(directory.file("JPEGFIND/00000A00.JPG")),
            disk.substr(0xA00 * kSectorBytes, picture_bytes(pictures[1])));
}

INSTANTIATE_TEST_SUITE_P(Ways, SignalDuringExtractionTest, ::testing::ValuesIn(kSignalWays),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt::testing
