// The console on the process's standard input and output.
//
// Output: every byte goes to standard output (a terminal or not, the same
// byte stream). The window size comes from the terminal, 80 x 25 when
// standard output is no terminal or tells no size.
//
// Terminal mode (standard input is a terminal): keys are read in
// non-canonical mode without echo, signals kept on; a lone Esc is Esc and an
// escape sequence is one key that is not Esc. A line for the number reader is
// read in canonical mode with echo, and the model takes in the echoed line.
// The terminal's settings are restored by restore(). The model takes in the
// echo only when standard output is that same terminal.
//
// Piped mode (anything else): one byte stream feeds lines and keys, as
// input_stream.h describes, and nothing is echoed.
#pragma once

#include <termios.h>

#include "platform/console.h"
#include "platform/input_stream.h"

namespace sarvelt {

class TerminalConsole : public Console, private LineSource {
 public:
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

 protected:
  void emit(const char* bytes, size_t count) override;

 private:
  size_t read_line(char* out, size_t capacity) override;
  void enter_key_mode();
  void enter_line_mode();
  int read_terminal_byte(int timeout_ms);  // kNoKey on timeout or end
  int read_sequence_key();                 // after ESC: kEsc or kSequenceKey
  void take_in_echo(const char* line, size_t count);

  bool terminal_mode_ = false;
  bool saved_valid_ = false;
  termios saved_{};
  DescriptorByteSource stdin_source_{0};
  StreamInput piped_{stdin_source_};

  int input_fd_ = 0;
  int output_fd_ = 1;
  bool echo_on_screen_ = false;  // the input terminal is also the output
  enum class Mode : uint8_t { kSaved, kKeys, kLine } mode_ = Mode::kSaved;
  int pending_byte_ = kNoKey;  // read after an Esc, not part of its key
  // One line as the terminal handed it over, given out to the line buffer.
  static constexpr size_t kLineCapacity = 4096;
  char line_[kLineCapacity];
  size_t line_position_ = 0;  // invariant: line_position_ <= line_length_
  size_t line_length_ = 0;
};

}  // namespace sarvelt
