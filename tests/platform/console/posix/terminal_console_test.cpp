// SPDX-License-Identifier: GPL-3.0-or-later
// The console on real descriptors: piped standard input over a pipe, and
// terminal mode over a pseudo-terminal driven from its master side.
#include "platform/console/posix/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/text/hex_input_cases.h"
#include "platform/program/program_end.h"
#include "support/signal_flags.h"
#include "support/watchdog.h"

namespace sarvelt {
namespace {

using testing::HexInputCase;
using testing::kHexInputCases;
using testing::kUntouched;

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A pseudo-terminal with the kernel's default settings; the console sits on
// the slave side, the test types and watches on the master side. A console
// read that waits for input that never comes fails the test within the
// watchdog's limit.
struct PseudoTerminal {
  PseudoTerminal() : master(::posix_openpt(O_RDWR | O_NOCTTY)) {
    if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return;
    const char* name = ::ptsname(master.get());
    if (name != nullptr) slave_fd = ::open(name, O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_fd >= 0) ::close(slave_fd);
  }
  bool ok() const { return slave_fd >= 0; }

  // The slave's settings, as the master sees them.
  termios settings() const {
    termios t{};
    ::tcgetattr(master.get(), &t);
    return t;
  }
  bool line_mode() const { return (settings().c_lflag & ICANON) != 0; }

  // Everything the slave side has written so far.
  std::string drain() {
    std::string out;
    char buffer[512];
    pollfd ready{master.get(), POLLIN, 0};
    while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
      const ssize_t n = ::read(master.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

  // Waits until the slave side can read (the line discipline works apart).
  void wait_readable() const {
    pollfd ready{slave_fd, POLLIN, 0};
    ::poll(&ready, 1, 10000);
  }

  testing::Watchdog watchdog{"a console on a pseudo-terminal"};
  Descriptor master;
  int slave_fd = -1;
};

// Types `input` once the console has put the terminal into line mode, as a
// user does who answers a prompt.
class Typist {
 public:
  Typist(PseudoTerminal& terminal, std::string input)
      : thread_([&terminal, input = std::move(input)] {
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (!terminal.line_mode() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          write_all(terminal.master.get(), input);
        }) {}
  ~Typist() { thread_.join(); }

 private:
  std::thread thread_;
};

// Reads the two numbers of a case through a console's line reads.
void read_two(Console& console, uint32_t* first, uint32_t* second) {
  *first = kUntouched;
  *second = kUntouched;
  console.read_hex(first);
  console.read_hex(second);
}

class PipedNumberTest : public ::testing::TestWithParam<HexInputCase> {};

TEST_P(PipedNumberTest, ReadsTheCase) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Descriptor reader(ends[0]);
  Descriptor writer(ends[1]);
  Descriptor null_output(::open("/dev/null", O_WRONLY));
  write_all(writer.get(), GetParam().input);
  writer.close();

  TerminalConsole console(reader.get(), null_output.get());
  EXPECT_FALSE(console.terminal_mode());
  uint32_t first = 0;
  uint32_t second = 0;
  read_two(console, &first, &second);
  EXPECT_EQ(first, GetParam().first);
  EXPECT_EQ(second, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Cases, PipedNumberTest, ::testing::ValuesIn(kHexInputCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

class TerminalNumberTest : public ::testing::TestWithParam<HexInputCase> {};

TEST_P(TerminalNumberTest, ReadsTheCase) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  TerminalConsole console(terminal.slave_fd, terminal.slave_fd);
  ASSERT_TRUE(console.terminal_mode());
  uint32_t first = 0;
  uint32_t second = 0;
  {
    Typist typist(terminal, GetParam().input);
    read_two(console, &first, &second);
  }
  EXPECT_EQ(first, GetParam().first);
  EXPECT_EQ(second, GetParam().second);
  EXPECT_FALSE(terminal.line_mode());  // back to keys after the reads
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalNumberTest, ::testing::ValuesIn(kHexInputCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(PipedInputTest, KeysAndKeyWaiting) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Descriptor reader(ends[0]);
  Descriptor writer(ends[1]);
  Descriptor null_output(::open("/dev/null", O_WRONLY));
  TerminalConsole console(reader.get(), null_output.get());

  EXPECT_FALSE(console.key_waiting());  // nothing yet, the input goes on
  write_all(writer.get(), "12\nk\x1b");
  uint32_t value = 0;
  console.read_hex(&value);
  EXPECT_EQ(value, 0x12u);
  EXPECT_TRUE(console.key_waiting());
  EXPECT_EQ(console.read_key(), 'k');
  EXPECT_EQ(console.read_key(), Console::kEsc);  // a byte, not a sequence
  writer.close();
  EXPECT_FALSE(console.key_waiting());  // end of input
  EXPECT_EQ(console.read_key(), Console::kNoKey);
  value = 5;
  console.read_hex(&value);
  EXPECT_EQ(value, 5u);
}

// Keys that are there at once, and answer nothing, each shown over the last
// as a question shows them (a stream of zeros, `yes`): they are read without
// a wait, so the output is not handed over for each of them, and what
// reaches standard output draws the screen the model has from a few bytes
// for each hand-over, not a character and a cursor escape for every key.
TEST(PipedInputTest, KeysAtHandAreNotEachWrittenOut) {
  constexpr size_t kKeys = 50000;
  std::string keys;
  while (keys.size() < kKeys) keys += "0 ";
  std::FILE* input = std::tmpfile();
  std::FILE* output = std::tmpfile();
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  Descriptor input_fd(::dup(::fileno(input)));
  Descriptor output_fd(::dup(::fileno(output)));
  std::fclose(input);
  std::fclose(output);
  write_all(input_fd.get(), keys);
  ASSERT_EQ(::lseek(input_fd.get(), 0, SEEK_SET), 0);

  ScreenModel model;
  {
    TerminalConsole console(input_fd.get(), output_fd.get());
    console.print("\n Are you sure ? (Y/N) ");
    std::string read;
    for (size_t i = 0; i < kKeys; ++i) {
      const int key = console.read_key();
      ASSERT_GE(key, 0);
      read += static_cast<char>(key);
      console.write_char(static_cast<char>(key));
      console.place_cursor(console.cursor_column() - 1, console.cursor_row());
    }
    EXPECT_EQ(read, keys);
    EXPECT_EQ(console.read_key(), Console::kNoKey);
    model = console.screen();
  }
  std::string written;
  char buffer[4096];
  for (;;) {
    const ssize_t n =
        ::pread(output_fd.get(), buffer, sizeof buffer, static_cast<off_t>(written.size()));
    if (n <= 0) break;
    written.append(buffer, static_cast<size_t>(n));
  }
  // Every key written out would be eight bytes each.
  EXPECT_LT(written.size(), kKeys);
  ScreenModel replayed;
  replayed.feed(written);
  EXPECT_EQ(replayed.column(), model.column());
  EXPECT_EQ(replayed.row(), model.row());
  for (uint16_t row = 1; row <= model.rows(); ++row) {
    EXPECT_EQ(replayed.row_text(row), model.row_text(row)) << "row " << row;
  }
}

TEST(PipedInputTest, WindowIsEightyByTwentyFiveWithoutATerminal) {
  Descriptor null_input(::open("/dev/null", O_RDONLY));
  Descriptor null_output(::open("/dev/null", O_WRONLY));
  TerminalConsole console(null_input.get(), null_output.get());
  EXPECT_EQ(console.screen().columns(), 80);
  EXPECT_EQ(console.screen().rows(), 25);
}

TEST(TerminalOutputTest, BytesReachTheTerminalAndTheWindowSizeIsRead) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  ASSERT_EQ(::ioctl(terminal.master.get(), TIOCSWINSZ, &size), 0);
  TerminalConsole console(terminal.slave_fd, terminal.slave_fd);
  EXPECT_EQ(console.screen().columns(), 100);
  EXPECT_EQ(console.screen().rows(), 30);
  console.place_cursor(100, 30);
  console.print("x\n");
  console.flush();
  EXPECT_EQ(terminal.drain(), "\x1b[30;100Hx\r\r\n");  // the tty adds CR to LF
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_EQ(console.cursor_row(), 30);
}

// The terminal turns LF into CR LF; a bare LF written as a key's character
// must leave the model where the terminal's cursor is.
TEST(TerminalOutputTest, BareLineFeedFollowsTheTerminal) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  TerminalConsole console(terminal.slave_fd, terminal.slave_fd);
  console.print("abc");
  console.write_char('\n');
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_EQ(console.cursor_row(), 2);
}

TEST(TerminalEchoTest, ModelTakesInTheEchoedLine) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  TerminalConsole console(terminal.slave_fd, terminal.slave_fd);
  console.print("\n Please input start sector(HEX): ");
  uint32_t value = 0;
  {
    Typist typist(terminal, "1a2b\n");
    console.read_hex(&value);
  }
  EXPECT_EQ(value, 0x1A2Bu);
  EXPECT_EQ(terminal.drain(), "\r\r\n Please input start sector(HEX): 1a2b\r\n");
  EXPECT_EQ(console.screen().row_text(2), " Please input start sector(HEX): 1a2b");
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_EQ(console.cursor_row(), 3);
}

struct TypedKeysCase {
  const char* name;
  const char* typed;
  int keys[3];
};

void PrintTo(const TypedKeysCase& c, std::ostream* out) { *out << c.name; }

class TerminalKeyTest : public ::testing::TestWithParam<TypedKeysCase> {};

TEST_P(TerminalKeyTest, LoneEscAndSequences) {
  const TypedKeysCase& c = GetParam();
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  TerminalConsole console(terminal.slave_fd, terminal.slave_fd);
  write_all(terminal.master.get(), c.typed);
  terminal.wait_readable();
  for (int expected : c.keys) {
    if (expected == Console::kNoKey) break;
    EXPECT_TRUE(console.key_waiting());
    EXPECT_EQ(console.read_key(), expected);
  }
  EXPECT_FALSE(console.key_waiting());
  EXPECT_EQ(terminal.drain(), "");  // keys are not echoed
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeyTest,
    ::testing::Values(
        TypedKeysCase{"LoneEsc", "\x1b", {Console::kEsc, Console::kNoKey}},
        TypedKeysCase{"ArrowUp", "\x1b[A", {Console::kSequenceKey, Console::kNoKey}},
        TypedKeysCase{"ArrowThenY", "\x1b[Ay", {Console::kSequenceKey, 'y', Console::kNoKey}},
        TypedKeysCase{"F5ThenN", "\x1b[15~n", {Console::kSequenceKey, 'n', Console::kNoKey}},
        TypedKeysCase{"F1", "\x1bOP", {Console::kSequenceKey, Console::kNoKey}},
        TypedKeysCase{"LinuxConsoleF1", "\x1b[[A", {Console::kSequenceKey, Console::kNoKey}},
        TypedKeysCase{"TwoEscs", "\x1b\x1b", {Console::kEsc, Console::kEsc, Console::kNoKey}},
        TypedKeysCase{"YThenReturn", "Y\r", {'Y', '\r', Console::kNoKey}}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(TerminalModeTest, KeyModeAndRestore) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  const termios before = terminal.settings();
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    TerminalConsole console(terminal.slave_fd, terminal.slave_fd);
    const termios keys = terminal.settings();
    EXPECT_FALSE(keys.c_lflag & ICANON);
    EXPECT_FALSE(keys.c_lflag & ECHO);
    EXPECT_TRUE(keys.c_lflag & ISIG);  // Ctrl-C still interrupts
    EXPECT_EQ(keys.c_cc[VMIN], 1);

    console.restore();
    const termios restored = terminal.settings();
    EXPECT_EQ(restored.c_lflag, before.c_lflag);
    EXPECT_EQ(restored.c_iflag, before.c_iflag);
    EXPECT_EQ(restored.c_oflag, before.c_oflag);
    EXPECT_EQ(0, std::memcmp(restored.c_cc, before.c_cc, sizeof before.c_cc));

    // Used again after restore, the console takes the keys back.
    EXPECT_FALSE(console.key_waiting());
    EXPECT_FALSE(terminal.line_mode());
  }
  const termios after = terminal.settings();  // the destructor restores too
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// A pipe, both ends closed on destruction.
class Pipe {
 public:
  Pipe() {
    if (::pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
  }
  ~Pipe() {
    for (int fd : ends_)
      if (fd >= 0) ::close(fd);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return ends_[0] >= 0; }
  int reader() const { return ends_[0]; }
  int writer() const { return ends_[1]; }
  void close_writer() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  int ends_[2];
};

// The answers of a whole range dialogue arriving in one go: start sector 0,
// y, count 800, y, y. However they come, pasted at the prompt, typed ahead
// while keys were read (Enter then comes as CR), or piped, the line reads
// and the key reads take them in the same order.
enum class Arrival { kPiped, kTypedAhead, kPastedAtPrompt };

struct AnswersCase {
  const char* name;
  Arrival arrival;
  const char* bytes;
};

void PrintTo(const AnswersCase& c, std::ostream* out) { *out << c.name; }

class AnswersInOneGoTest : public ::testing::TestWithParam<AnswersCase> {};

void expect_whole_dialogue(Console& console) {
  uint32_t start = kUntouched;
  uint32_t count = kUntouched;
  // Each key is there before it is read: a key that went astray fails the
  // test instead of waiting for ever.
  console.read_hex(&start);
  EXPECT_EQ(start, 0u);
  ASSERT_TRUE(console.key_waiting());
  EXPECT_EQ(console.read_key(), 'y');
  console.read_hex(&count);
  EXPECT_EQ(count, 0x800u);
  for (int confirmation = 0; confirmation < 2; ++confirmation) {
    ASSERT_TRUE(console.key_waiting()) << "confirmation " << confirmation;
    EXPECT_EQ(console.read_key(), 'y');
  }
  EXPECT_FALSE(console.key_waiting());
}

TEST_P(AnswersInOneGoTest, LinesAndKeysTakeThemInOrder) {
  const AnswersCase& answers = GetParam();
  if (answers.arrival == Arrival::kPiped) {
    Pipe input;
    ASSERT_TRUE(input.ok());
    Descriptor null_output(::open("/dev/null", O_WRONLY));
    TerminalConsole console(input.reader(), null_output.get());
    write_all(input.writer(), answers.bytes);
    expect_whole_dialogue(console);
    return;
  }
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  TerminalConsole console(terminal.slave_fd, terminal.slave_fd);
  ASSERT_TRUE(console.terminal_mode());
  if (answers.arrival == Arrival::kTypedAhead) {
    write_all(terminal.master.get(), answers.bytes);
    terminal.wait_readable();
    expect_whole_dialogue(console);
  } else {
    Typist typist(terminal, answers.bytes);
    expect_whole_dialogue(console);
  }
  EXPECT_FALSE(terminal.line_mode());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswersInOneGoTest,
    ::testing::Values(AnswersCase{"Piped", Arrival::kPiped, "0\ny800\nyy"},
                      AnswersCase{"PastedAtPromptWithCr", Arrival::kPastedAtPrompt, "0\ry800\ryy"},
                      AnswersCase{"PastedAtPromptWithLf", Arrival::kPastedAtPrompt, "0\ny800\nyy"},
                      AnswersCase{"TypedAheadWithCr", Arrival::kTypedAhead, "0\ry800\ryy"},
                      AnswersCase{"TypedAheadWithLf", Arrival::kTypedAhead, "0\ny800\nyy"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// At the end of the program the shell's prompt gets a line of its own on a
// terminal; output that is no terminal keeps its bytes.
struct FreshLineCase {
  const char* name;
  bool terminal;
  const char* printed;
  bool line_end;  // end_on_fresh_line() ends the line
};

void PrintTo(const FreshLineCase& c, std::ostream* out) { *out << c.name; }

class FreshLineTest : public ::testing::TestWithParam<FreshLineCase> {};

TEST_P(FreshLineTest, LineEndOnlyWhenNeeded) {
  const FreshLineCase& c = GetParam();
  std::string screen;
  if (c.terminal) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    TerminalConsole console(terminal.slave_fd, terminal.slave_fd);
    console.print("%s", c.printed);
    console.flush();
    const std::string before = terminal.drain();
    console.restore();
    console.end_on_fresh_line();
    // The terminal's own output settings may add a CR of their own.
    const std::string added = terminal.drain();
    if (c.line_end) {
      EXPECT_EQ(added.find_first_not_of("\r\n"), std::string::npos) << added;
      EXPECT_EQ(added.back(), '\n');
    } else {
      EXPECT_EQ(added, "");
    }
    EXPECT_FALSE(before.empty());
    return;
  }
  Pipe output;
  ASSERT_TRUE(output.ok());
  Descriptor null_input(::open("/dev/null", O_RDONLY));
  {
    TerminalConsole console(null_input.get(), output.writer());
    console.print("%s", c.printed);
    console.restore();
    console.end_on_fresh_line();
  }
  output.close_writer();
  char buffer[256];
  for (ssize_t n; (n = ::read(output.reader(), buffer, sizeof buffer)) > 0;)
    screen.append(buffer, static_cast<size_t>(n));
  std::string expected = c.printed;
  for (size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2)
    expected.replace(at, 1, "\r\n");
  EXPECT_EQ(screen, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreshLineTest,
    ::testing::Values(FreshLineCase{"TerminalMidLine", true, "   CODE     : 0x8007", true},
                      FreshLineCase{"TerminalAtColumnOne", true, "done\n", false},
                      FreshLineCase{"PipedMidLine", false, "   CODE     : 0x8007", false}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A console's two ends and the user's side of them: a pseudo-terminal
// (terminal mode), or a pipe for the keys and a pipe for the screen (piped
// mode).
class Wiring {
 public:
  explicit Wiring(bool terminal) : terminal_(terminal) {
    if (terminal) {
      console_input_ = console_output_ = pty_.slave_fd;
      user_keys_ = user_screen_ = pty_.master.get();
      return;
    }
    int* keys = pipes_;
    int* screen = pipes_ + 2;
    if (::pipe(keys) != 0 || ::pipe(screen) != 0) return;
    console_input_ = keys[0];
    console_output_ = screen[1];
    user_keys_ = keys[1];
    user_screen_ = screen[0];
  }
  ~Wiring() {
    for (int fd : pipes_)
      if (fd >= 0) ::close(fd);
  }
  Wiring(const Wiring&) = delete;
  Wiring& operator=(const Wiring&) = delete;
  bool ok() const { return console_input_ >= 0 && console_output_ >= 0; }
  bool terminal() const { return terminal_; }
  bool line_mode() const { return terminal_ && pty_.line_mode(); }
  int console_input() const { return console_input_; }
  int console_output() const { return console_output_; }

  void type(const std::string& keys) { write_all(user_keys_, keys); }

  // Reads what reached the screen until `expected` stands in it, or for at
  // most `patience`; with no patience, takes only what is there already.
  std::string read_screen_until(const std::string& expected,
                                std::chrono::milliseconds patience = std::chrono::seconds(3)) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
      char buffer[4096];
      pollfd ready{user_screen_, POLLIN, 0};
      while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        const ssize_t n = ::read(user_screen_, buffer, sizeof buffer);
        if (n <= 0) break;
        screen_.append(buffer, static_cast<size_t>(n));
      }
      if (screen_.find(expected) != std::string::npos ||
          std::chrono::steady_clock::now() >= give_up) {
        return screen_;
      }
      ::poll(&ready, 1, 10);
    }
  }

 private:
  bool terminal_;
  PseudoTerminal pty_;
  int pipes_[4] = {-1, -1, -1, -1};  // keys read and write, screen read and write
  int console_input_ = -1;
  int console_output_ = -1;
  int user_keys_ = -1;
  int user_screen_ = -1;
  std::string screen_;
};

// Waits with the answer until the question is on the screen, as a user does;
// gives the other answer when the question never comes.
class Responder {
 public:
  Responder(Wiring& wiring, std::string question, std::string answer, std::string otherwise)
      : thread_([&wiring, question = std::move(question), answer = std::move(answer),
                 otherwise = std::move(otherwise)] {
          const bool shown = wiring.read_screen_until(question).find(question) != std::string::npos;
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
          const bool line = answer.back() == '\n';
          while (shown && line && wiring.terminal() && !wiring.line_mode() &&
                 std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          wiring.type(shown ? answer : otherwise);
        }) {}
  ~Responder() { thread_.join(); }

 private:
  std::thread thread_;
};

class OutputTest : public ::testing::TestWithParam<bool> {};

// The question is on the screen before the console waits for its answer.
TEST_P(OutputTest, QuestionIsShownBeforeTheWait) {
  {
    Wiring wiring(GetParam());
    ASSERT_TRUE(wiring.ok());
    TerminalConsole console(wiring.console_input(), wiring.console_output());
    console.print("\n Are you sure ? (Y/N) ");
    Responder responder(wiring, "(Y/N) ", "y", "n");
    EXPECT_EQ(console.read_key(), 'y');
  }
  {
    Wiring wiring(GetParam());
    ASSERT_TRUE(wiring.ok());
    TerminalConsole console(wiring.console_input(), wiring.console_output());
    console.print("\n Please input start sector(HEX): ");
    Responder responder(wiring, "(HEX): ", "12\n", "34\n");
    uint32_t value = 0;
    console.read_hex(&value);
    EXPECT_EQ(value, 0x12u);
  }
}

// Every way held bytes reach the screen without a wait for input. A pipe
// holds what was written at once, so "at once" is exact there.
struct HeldBytesCase {
  const char* name;
  void (*after)(std::unique_ptr<TerminalConsole>& console);
  bool at_once;
};

void PrintTo(const HeldBytesCase& c, std::ostream* out) { *out << c.name; }

class OutputFlushTest : public ::testing::TestWithParam<HeldBytesCase> {};

TEST_P(OutputFlushTest, HeldBytesReachTheScreen) {
  const HeldBytesCase& c = GetParam();
  Wiring wiring(false);
  ASSERT_TRUE(wiring.ok());
  auto console =
      std::make_unique<TerminalConsole>(wiring.console_input(), wiring.console_output());
  console->print("abc");
  c.after(console);
  const auto patience =
      c.at_once ? std::chrono::milliseconds(0) : std::chrono::milliseconds(3000);
  EXPECT_EQ(wiring.read_screen_until("abc", patience), "abc");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OutputFlushTest,
    ::testing::Values(
        HeldBytesCase{"KeyTest", [](auto& console) { console->key_waiting(); }, true},
        HeldBytesCase{"Flush", [](auto& console) { console->flush(); }, true},
        HeldBytesCase{"EndOfTheConsole", [](auto& console) { console.reset(); }, true},
        // Nothing more: the program is held up (a slow disk read, a file
        // that takes long to create) and the screen must still show what it
        // printed.
        HeldBytesCase{"AWhileWithoutMoreOutput", [](auto&) {}, false}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Output longer than the console's buffer goes out as it is written, whole
// and in order.
TEST_P(OutputTest, LongOutputGoesOutWholeAndInOrder) {
  Wiring wiring(GetParam());
  ASSERT_TRUE(wiring.ok());
  TerminalConsole console(wiring.console_input(), wiring.console_output());
  std::string expected;
  char line[64];
  for (int i = 0; i < 400; ++i) {
    std::snprintf(line, sizeof line, "  NO.%d :  JPEGFIND\\%08X.JPG", 400 - i, i * 8);
    console.print("\n%s", line);
    expected += std::string(GetParam() ? "\r\r\n" : "\r\n") + line;
  }
  // Before any flush, the first lines are already out.
  EXPECT_NE(wiring.read_screen_until("NO.399 ").find("NO.399 "), std::string::npos);
  console.flush();
  EXPECT_EQ(wiring.read_screen_until(expected), expected);
}

// A key that comes while the console already said no is seen by a later
// test, stays seen until it is read, and is gone after.
TEST_P(OutputTest, KeyTestSeesALateKeyUntilItIsRead) {
  Wiring wiring(GetParam());
  ASSERT_TRUE(wiring.ok());
  TerminalConsole console(wiring.console_input(), wiring.console_output());
  EXPECT_FALSE(console.key_waiting());
  wiring.type("k");
  bool seen = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!seen && std::chrono::steady_clock::now() < give_up) {
    seen = console.key_waiting();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(console.key_waiting());
  EXPECT_EQ(console.read_key(), 'k');
  EXPECT_FALSE(console.key_waiting());
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputTest, ::testing::Bool(),
                         [](const auto& instance) { return instance.param ? "Terminal" : "Piped"; });

// Ctrl-C while the console waits ends the program with 128 + SIGINT and
// leaves the terminal in key mode, ready to be restored.
class TerminalSignalTest : public testing::WithSignalFlags {
 protected:
  // Runs `wait` while another thread keeps sending SIGINT to this one, so
  // that one of the signals breaks the wait whenever it begins.
  template <typename Wait>
  int status_of(Wait wait) {
    std::atomic<bool> done{false};
    const pthread_t waiter = ::pthread_self();
    std::thread sender([&] {
      while (!done) {
        ::pthread_kill(waiter, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    int status = -1;
    try {
      wait();
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
    done = true;
    sender.join();
    return status;
  }
};

TEST_F(TerminalSignalTest, SignalBreaksAKeyWait) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  TerminalConsole console(terminal.slave_fd, terminal.slave_fd);
  EXPECT_EQ(status_of([&] { console.read_key(); }), 128 + SIGINT);
}

TEST_F(TerminalSignalTest, SignalBreaksALineWait) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  TerminalConsole console(terminal.slave_fd, terminal.slave_fd);
  uint32_t value = 3;
  EXPECT_EQ(status_of([&] { console.read_hex(&value); }), 128 + SIGINT);
  EXPECT_EQ(value, 3u);
  EXPECT_FALSE(terminal.line_mode());
}

TEST_F(TerminalSignalTest, SignalBreaksAPipedRead) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Descriptor reader(ends[0]);
  Descriptor writer(ends[1]);
  Descriptor null_output(::open("/dev/null", O_WRONLY));
  TerminalConsole console(reader.get(), null_output.get());
  EXPECT_EQ(status_of([&] { console.read_key(); }), 128 + SIGINT);
}

}  // namespace
}  // namespace sarvelt
