// SPDX-License-Identifier: GPL-3.0-or-later
// The console on the process's standard input and output.
//
// Output: every byte goes to standard output (a terminal or not, the same
// byte stream, in the same order). The window size comes from the terminal,
// 80 x 25 when standard output is no terminal or tells no size. Bytes are
// gathered in a fixed buffer and handed over in one write: before every
// wait for a key or a line, at every key test, at flush() (the end of the
// program), when the buffer is full, and, by a writer thread of the
// console's own, once the oldest byte held has waited kFlushInterval, so
// that the screen never lags behind the program by more than that: not
// during a long search, and not while a disk read or a file takes long. A
// key at hand (piped bytes, or the rest of a line the terminal handed over)
// is read without a wait, so nothing is handed over for it: a character in
// place that is still held when the next one replaces it (console.h) never
// reaches the terminal.
//
// Key test: as keyboard_lines.h tells (a key already taken in is seen at
// once, the descriptor asked at most once per kKeyPollInterval); a byte held
// after an Esc is a key taken in too.
//
// Terminal mode (standard input is a terminal): keys are read in
// non-canonical mode without echo, signals kept on; a lone Esc is Esc and an
// escape sequence is one key that is not Esc. A line for the number reader is
// read in canonical mode with echo, and the model takes in the echoed line.
// Bytes handed over with a line that no line read takes are the next keys.
// The terminal's settings are restored by restore(). The model takes in the
// echo only when standard output is that same terminal. Ctrl-Z puts the
// terminal's settings back before the process stops; on continue the mode
// the console was in (keys or a line) comes back and the cursor is placed
// where the model has it, so the screen goes on where it was.
//
// A blocked output (a reader that does not read, Ctrl-S on the terminal) is
// waited on in short steps, so a signal is never missed: once one is pending
// the program is ending, and output that cannot be written at once is given
// up, the final flush included. Pipes and terminals are written through a
// non-blocking description of their own, so no write blocks.
//
// Piped mode (anything else): one byte stream feeds lines and keys, as
// input_stream.h describes, and nothing is echoed.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/console/console.h"
#include "platform/console/input_stream.h"
#include "platform/console/keyboard_lines.h"
#include "platform/program/program_end.h"

namespace sarvelt {

class TerminalConsole : public Console, private LineSource, private SuspendHook {
 public:
  static constexpr std::chrono::milliseconds kFlushInterval{30};
  static constexpr std::chrono::milliseconds kKeyPollInterval = KeyboardLines::kKeyPollInterval;

  TerminalConsole();
  // The same on other descriptors (tests: a pseudo-terminal or a pipe).
  TerminalConsole(int input_fd, int output_fd);
  ~TerminalConsole() override;

  int read_key() override;
  bool key_waiting() override;
  void flush() override;

  bool terminal_mode() const { return terminal_mode_; }
  // Puts the terminal's settings back as they were at start.
  void restore();
  // On a terminal, a line end when the cursor is not at column 1, so that
  // what comes after the program (the shell's prompt) starts a line of its
  // own. Output that is no terminal gets nothing.
  void end_on_fresh_line();

 protected:
  void emit(const char* bytes, size_t count) override;
  bool replace_held(size_t held, const char* bytes, size_t count) override;

 private:
  size_t read_line(char* out, size_t capacity) override;
  void before_stop() override;
  void after_continue() override;
  void enter_key_mode();
  void enter_line_mode();
  bool key_at_hand();                      // read_key() would not wait
  int read_terminal_byte(int timeout_ms);  // kNoKey on timeout or end
  int read_sequence_key();                 // after ESC: kEsc or kSequenceKey
  void take_in_echo(const char* line, size_t count);
  bool poll_terminal();                    // a byte can be read from the terminal
  void write_out(const char* bytes, size_t count);
  void write_held();  // with output_mutex_ held
  void writer_loop();

  bool terminal_mode_ = false;
  bool saved_valid_ = false;
  termios saved_{};
  DescriptorByteSource stdin_source_{0};
  // The line handed over, piped input and the key test's pacing.
  KeyboardLines keys_{stdin_source_};

  int input_fd_ = 0;
  int output_fd_ = 1;
  // Where output is written: a non-blocking description of the output when
  // it is a pipe or a terminal, else output_fd_ itself. Invariant: it refers
  // to the same file as output_fd_.
  int write_fd_ = 1;
  bool own_write_fd_ = false;
  bool echo_on_screen_ = false;  // the input terminal is also the output
  enum class Mode : uint8_t { kSaved, kKeys, kLine } mode_ = Mode::kSaved;
  Mode mode_before_stop_ = Mode::kSaved;  // valid while stopped_
  bool stopped_ = false;
  int pending_byte_ = kNoKey;  // read after an Esc, not part of its key

  // Output not yet handed to the terminal, and since when the oldest of it
  // has waited; shared with the writer thread under output_mutex_.
  static constexpr size_t kOutputCapacity = 8192;
  std::mutex output_mutex_;
  std::condition_variable writer_wake_;
  char output_[kOutputCapacity];
  size_t output_used_ = 0;
  // output_used_ > 0, readable without the lock: only the main thread adds
  // bytes, so when it reads false nothing of its own is held.
  std::atomic<bool> output_held_{false};
  std::chrono::steady_clock::time_point held_since_{};
  bool writer_idle_ = false;    // waits for bytes to be held
  bool writer_stops_ = false;
  bool write_through_ = false;  // no writer thread could be started
  std::thread writer_;
};

}  // namespace sarvelt
