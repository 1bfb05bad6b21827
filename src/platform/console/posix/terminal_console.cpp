// SPDX-License-Identifier: GPL-3.0-or-later
// The console on the process's standard input and output; see
// terminal_console.h.
//
// Choices made here:
// - Keys: ICRNL is off while keys are read, so Enter is CR, the PC
//   keyboard's code for it; IEXTEN is off so Ctrl-V and Ctrl-O are keys too.
//   ISIG stays on: Ctrl-C, Ctrl-\ and Ctrl-Z keep their meaning.
// - Esc: a key that sends ESC is Esc unless more bytes follow within
//   kSequenceGapMs. ESC [ ... final byte, ESC [ [ x, ESC O x and ESC x (Alt
//   and a key) are one sequence key. A second ESC right behind the first is
//   kept as the next key.
// - Type-ahead: bytes typed or pasted before the program asks for them wait
//   in the terminal. Switched to line mode, the terminal hands over all that
//   waits as one line, whose Enter keys typed in key mode are CR: they
//   become line ends, and what no line read takes is read as keys, so
//   pasted answers go as piped ones do.
// - Lines: the terminal hands over one line of at most kLineCapacity bytes;
//   the model takes in its echo as the terminal shows it (ECHOCTL shows a
//   control character as ^X), then the line end.
// - The window size is read once, at start.
// - Output is held at most kFlushInterval (30 ms, less than an eye can tell
//   from at once) and the terminal is asked for a key at most every
//   kKeyPollInterval (5 ms, less than any typist's keystroke), so a scan
//   pays neither a write nor a poll per block.
// - The writer thread blocks every signal: SIGINT, SIGQUIT, SIGTERM, SIGHUP
//   and SIGTSTP go to the program's own thread, whose waits they break.
// - A blocked output is asked again every kBlockedOutputStepMs (20 ms), so
//   the writer thread, which gets no signal, gives up within that time once
//   one is pending. It sleeps while no
//   byte is held; when it cannot be started every byte is written at once.
#include "platform/console/posix/terminal_console.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/console/posix/input_wait.h"
#include "platform/program/program_end.h"

namespace sarvelt {

namespace {

constexpr uint16_t kDefaultColumns = 80;
constexpr uint16_t kDefaultRows = 25;
constexpr int kSequenceGapMs = 100;
constexpr int kMaxSequenceBytes = 32;
constexpr int kBlockedOutputStepMs = 20;

// A non-blocking description of its own for an output that is a pipe or a
// terminal (the shell's description keeps its flags); -1 for anything else
// (a regular file never blocks) or when it cannot be had.
int open_non_blocking_twin(int fd) {
  struct stat original {};
  if (::fstat(fd, &original) != 0 || !(S_ISFIFO(original.st_mode) || S_ISCHR(original.st_mode))) {
    return -1;
  }
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int twin = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (twin < 0) return -1;
  struct stat opened {};
  if (::fstat(twin, &opened) != 0 || opened.st_dev != original.st_dev ||
      opened.st_ino != original.st_ino || opened.st_rdev != original.st_rdev) {
    ::close(twin);
    return -1;
  }
  return twin;
}

winsize window_of(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = kDefaultColumns;
    size.ws_row = kDefaultRows;
  }
  return size;
}

bool same_terminal(int input_fd, int output_fd) {
  struct stat input {};
  struct stat output {};
  if (!::isatty(output_fd) || ::fstat(input_fd, &input) != 0 || ::fstat(output_fd, &output) != 0) {
    return false;
  }
  return S_ISCHR(input.st_mode) && S_ISCHR(output.st_mode) && input.st_rdev == output.st_rdev;
}

void set_terminal(int fd, const termios& settings) {
  while (::tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

termios key_settings(const termios& saved) {
  termios keys = saved;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  keys.c_lflag |= ISIG;
  keys.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  return keys;
}

termios line_settings(const termios& saved) {
  termios line = saved;
  line.c_lflag |= ICANON | ECHO | ISIG;
  line.c_iflag |= ICRNL;
  line.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
  return line;
}

}  // namespace

TerminalConsole::TerminalConsole() : TerminalConsole(0, 1) {}

TerminalConsole::TerminalConsole(int input_fd, int output_fd)
    : Console(window_of(output_fd).ws_col, window_of(output_fd).ws_row, *this),
      stdin_source_(input_fd),
      input_fd_(input_fd),
      output_fd_(output_fd),
      write_fd_(output_fd) {
  const int twin = open_non_blocking_twin(output_fd_);
  if (twin >= 0) {
    write_fd_ = twin;
    own_write_fd_ = true;
  }
  termios output_settings{};
  if (::isatty(output_fd_) && ::tcgetattr(output_fd_, &output_settings) == 0) {
    screen_.set_newline_mode((output_settings.c_oflag & OPOST) != 0 &&
                             (output_settings.c_oflag & ONLCR) != 0);
  }
  if (::isatty(input_fd_) && ::tcgetattr(input_fd_, &saved_) == 0) {
    terminal_mode_ = true;
    saved_valid_ = true;
    echo_on_screen_ = same_terminal(input_fd_, output_fd_);
    // At once, so that keys typed ahead are not echoed behind the model.
    enter_key_mode();
  }
  set_suspend_hook(this);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    writer_ = std::thread(&TerminalConsole::writer_loop, this);
  } catch (const std::system_error&) {
    write_through_ = true;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TerminalConsole::~TerminalConsole() {
  {
    std::lock_guard<std::mutex> lock(output_mutex_);
    write_held();
    writer_stops_ = true;
  }
  writer_wake_.notify_one();
  if (writer_.joinable()) writer_.join();
  restore();
  set_suspend_hook(nullptr);
  if (own_write_fd_) ::close(write_fd_);
}

void TerminalConsole::restore() {
  if (!saved_valid_) return;
  set_terminal(input_fd_, saved_);
  mode_ = Mode::kSaved;
}

void TerminalConsole::end_on_fresh_line() {
  if (!::isatty(output_fd_) || screen_.column() == 1) return;
  write_text("\n", 1);
  flush();
}

void TerminalConsole::before_stop() {
  flush();
  if (!terminal_mode_) return;
  mode_before_stop_ = mode_;
  stopped_ = true;
  restore();
}

void TerminalConsole::after_continue() {
  if (!terminal_mode_) return;
  // Also after a stop the program did not ask for (SIGSTOP): the shell may
  // have set its own settings meanwhile.
  const Mode wanted = stopped_ ? mode_before_stop_ : mode_;
  stopped_ = false;
  mode_ = Mode::kSaved;
  if (wanted == Mode::kKeys) enter_key_mode();
  if (wanted == Mode::kLine) enter_line_mode();
  if (!echo_on_screen_) return;
  // The shell wrote on the screen while the program was stopped: the cursor
  // goes back where the model has it.
  char place[32];
  const int length = std::snprintf(place, sizeof place, "\x1b[%u;%uH",
                                   static_cast<unsigned>(screen_.row()),
                                   static_cast<unsigned>(screen_.column()));
  std::lock_guard<std::mutex> lock(output_mutex_);
  write_held();
  if (length > 0) write_out(place, static_cast<size_t>(length));
}

void TerminalConsole::enter_key_mode() {
  if (!terminal_mode_ || mode_ == Mode::kKeys) return;
  set_terminal(input_fd_, key_settings(saved_));
  mode_ = Mode::kKeys;
}

void TerminalConsole::enter_line_mode() {
  if (!terminal_mode_ || mode_ == Mode::kLine) return;
  set_terminal(input_fd_, line_settings(saved_));
  mode_ = Mode::kLine;
}

int TerminalConsole::read_key() {
  if (!key_at_hand()) flush();
  if (!terminal_mode_) return keys_.read_piped_key();
  // What the key test heard is taken now; the next test asks again at once.
  keys_.key_taken();
  enter_key_mode();
  int key = pending_byte_;
  pending_byte_ = kNoKey;
  if (key != kNoKey) return key == kEsc ? read_sequence_key() : key;
  // Bytes the terminal handed over with the last line and no line read has
  // taken (answers pasted or typed ahead) are the next keys, one byte each,
  // as in piped input.
  if (keys_.line_held()) return keys_.take_line_byte();
  key = read_terminal_byte(-1);
  return key == kEsc ? read_sequence_key() : key;
}

bool TerminalConsole::key_at_hand() {
  // A key of the terminal itself is waited for, even when one is typed
  // already: only the bytes of a line handed over are known to be there.
  if (terminal_mode_) return pending_byte_ == kNoKey && keys_.line_held();
  return keys_.piped_key_at_hand();
}

int TerminalConsole::read_sequence_key() {
  const int second = read_terminal_byte(kSequenceGapMs);
  if (second == kNoKey) return kEsc;
  if (second == kEsc) {
    pending_byte_ = second;
    return kEsc;
  }
  if (second == '[') {
    for (int i = 0; i < kMaxSequenceBytes; ++i) {
      const int next = read_terminal_byte(kSequenceGapMs);
      if (next == kNoKey) break;
      if (next == kEsc) {
        pending_byte_ = next;
        break;
      }
      if (i == 0 && next == '[') continue;  // ESC [ [ A: the Linux console's F1
      if (next >= 0x40 && next <= 0x7E) break;
    }
  } else if (second == 'O') {
    const int next = read_terminal_byte(kSequenceGapMs);
    if (next == kEsc) pending_byte_ = next;
  }
  return kSequenceKey;
}

bool TerminalConsole::key_waiting() {
  end_if_signalled();
  flush();
  if (!terminal_mode_) return keys_.piped_key_waiting(stdin_source_.ended());
  enter_key_mode();
  if (pending_byte_ != kNoKey || keys_.line_held()) return true;
  return keys_.ask_paced([this] { return poll_terminal(); });
}

bool TerminalConsole::poll_terminal() { return (wait_readable(input_fd_, 0) & POLLIN) != 0; }

int TerminalConsole::read_terminal_byte(int timeout_ms) {
  for (;;) {
    const short events = wait_readable(input_fd_, timeout_ms);
    if (events == 0 || events == POLLERR) return kNoKey;
    unsigned char byte = 0;
    const ssize_t count = ::read(input_fd_, &byte, 1);
    if (count == 1) return byte;
    if (count == 0) return kNoKey;  // hang-up: no more keys
    if (errno == EINTR) {
      end_if_signalled();
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return kNoKey;
    }
  }
}

size_t TerminalConsole::read_line(char* out, size_t capacity) {
  flush();
  if (!terminal_mode_) return keys_.read_piped_line(out, capacity);
  keys_.key_taken();

  if (!keys_.line_held()) {
    char* line = keys_.start_line();
    size_t count = 0;
    {
      // Back to key mode on every way out of the read, a signal's included.
      struct KeysAgain {
        TerminalConsole& console;
        ~KeysAgain() { console.enter_key_mode(); }
      } keys_again{*this};
      enter_line_mode();
      count = read_waiting(input_fd_, line, KeyboardLines::kLineCapacity);
    }
    if (count == 0) return 0;  // end of input (Ctrl-D on an empty line)
    // Enter typed ahead while keys were read came in as CR; the line mode
    // would have made it a line end.
    for (size_t i = 0; i < count; ++i)
      if (line[i] == '\r') line[i] = '\n';
    keys_.line_handed_over(count);
    if (echo_on_screen_) take_in_echo(line, count);
  }
  return keys_.give_out_line(out, capacity);
}

void TerminalConsole::take_in_echo(const char* line, size_t count) {
  const bool control_as_caret = (saved_.c_lflag & ECHOCTL) != 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const bool control = c < 0x20 || c == 0x7F;
    if (control && c != '\n' && c != '\t' && control_as_caret) {
      const char shown[2] = {'^', static_cast<char>(c ^ 0x40)};
      screen_.feed(shown, 2);
    } else if (c == '\n') {
      screen_.feed("\r\n", 2);
    } else {
      screen_.feed(reinterpret_cast<const char*>(&c), 1);
    }
  }
}

void TerminalConsole::flush() {
  // The key test flushes after every block: when nothing is held, it costs
  // no lock.
  if (!output_held_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(output_mutex_);
  write_held();
}

void TerminalConsole::write_held() {
  if (output_used_ == 0) return;
  const size_t count = output_used_;
  output_used_ = 0;
  output_held_.store(false, std::memory_order_release);
  write_out(output_, count);
}

void TerminalConsole::emit(const char* bytes, size_t count) {
  bool wake_writer = false;
  {
    std::lock_guard<std::mutex> lock(output_mutex_);
    if (count > kOutputCapacity - output_used_) write_held();
    if (write_through_ || count >= kOutputCapacity) {
      write_out(bytes, count);
      return;
    }
    if (output_used_ == 0) {
      held_since_ = std::chrono::steady_clock::now();
      wake_writer = writer_idle_;
    }
    std::memcpy(output_ + output_used_, bytes, count);
    output_used_ += count;
    output_held_.store(true, std::memory_order_release);
  }
  if (wake_writer) writer_wake_.notify_one();
}

bool TerminalConsole::replace_held(size_t held, const char* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(output_mutex_);
  // The bytes held are the last ones emitted (a piece written through goes
  // out after every byte held): those `held` are among them when they fit.
  if (held > output_used_ || count > kOutputCapacity - (output_used_ - held)) return false;
  output_used_ -= held;
  std::memcpy(output_ + output_used_, bytes, count);
  output_used_ += count;
  // held_since_ stays: the terminal has been owed these bytes that long.
  output_held_.store(output_used_ > 0, std::memory_order_release);
  return true;
}

void TerminalConsole::writer_loop() {
  std::unique_lock<std::mutex> lock(output_mutex_);
  while (!writer_stops_) {
    if (output_used_ == 0) {
      writer_idle_ = true;
      writer_wake_.wait(lock, [this] { return writer_stops_ || output_used_ > 0; });
      writer_idle_ = false;
      continue;
    }
    const auto due = held_since_ + kFlushInterval;
    if (std::chrono::steady_clock::now() >= due) {
      write_held();
    } else {
      writer_wake_.wait_until(lock, due, [this] { return writer_stops_; });
    }
  }
}

void TerminalConsole::write_out(const char* bytes, size_t count) {
  // On a blocking description a write of more than the pipe's atomic size
  // could block past the wait below: such a one gets at most that at once.
  const size_t most = own_write_fd_ ? count : PIPE_BUF;
  while (count > 0) {
    if (!own_write_fd_) {
      pollfd ready{write_fd_, POLLOUT, 0};
      const int result = ::poll(&ready, 1, kBlockedOutputStepMs);
      if (result == 0 || (result < 0 && errno == EINTR)) {
        if (pending_signal() != 0) return;
        continue;
      }
    }
    const ssize_t written = ::write(write_fd_, bytes, count < most ? count : most);
    if (written > 0) {
      bytes += written;
      count -= static_cast<size_t>(written);
    } else if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A signal ends the program: what cannot be written now is given up,
      // so that neither thread nor the end of the program waits on a
      // reader that does not read.
      if (pending_signal() != 0) return;
      if (errno == EINTR) continue;
      pollfd waiting{write_fd_, POLLOUT, 0};
      ::poll(&waiting, 1, kBlockedOutputStepMs);
    } else {
      return;  // the output is gone (closed pipe, I/O error): nothing to do
    }
  }
}

}  // namespace sarvelt
