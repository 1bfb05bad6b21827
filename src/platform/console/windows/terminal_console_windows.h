// SPDX-License-Identifier: GPL-3.0-or-later
// The console on the process's standard input and output, on Windows.
//
// Output, when standard output is a console: the screen model is drawn into
// the console window through the console API (rows that changed since the
// last drawing, then the cursor), so the window shows what a VT100 shows
// for the same bytes, with no escape sequence reaching the console. When
// standard output is anything else (a pipe, a file) the byte stream is the
// POSIX host's, byte for byte, escapes included. Either way output is held
// at most kFlushInterval and handed over before every wait for input, at
// every key test and at flush() (the end of the program). A key at hand
// (piped bytes, or the rest of a line the console handed over) is read
// without a wait, so nothing is handed over for it: a character in place
// that is still held when the next one replaces it (console.h) never
// reaches standard output, and the window is drawn at most once per
// kFlushInterval while such keys come.
//
// Input, when standard input is a console: keys from the console's input
// events, one key-down event one key: a character, Esc (VK_ESCAPE), or a key
// without a character (arrows, function keys) that is not Esc; lone
// modifier keys are no keys. A line for the number reader is read in the
// console's line mode with echo, and the model takes in the echoed line
// when standard output is that console; bytes of it that no line read takes
// are the next keys. Ctrl-C stays the console's (the
// program's control handler). restore() gives the console its modes back.
//
// Input, when standard input is not a console: one byte stream feeds lines
// and keys, exactly as on POSIX (input_stream.h); nothing is echoed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/console/console.h"
#include "platform/console/input_stream.h"
#include "platform/console/keyboard_lines.h"

namespace sarvelt {

// Standard input that is a pipe or a file, as the stream of input_stream.h.
// A wait for bytes is broken when the program is asked to end. The end of
// input, once met, is final.
class HandleByteSource : public ByteSource {
 public:
  explicit HandleByteSource(void* handle);
  size_t read_some(char* out, size_t capacity) override;
  bool ready(bool* at_end) override;
  bool ended() const { return ended_; }

 private:
  void* handle_;
  // A pipe that can be peeked at: a wait for its bytes can be broken, and a
  // key test asks it. A peek that fails for any other reason than the
  // writer's end (Wine's pipes of a Unix shell) makes it a plain stream,
  // read with blocking reads.
  bool pipe_ = false;
  bool ended_ = false;
};

class WindowsConsole : public Console, private LineSource {
 public:
  static constexpr std::chrono::milliseconds kFlushInterval{30};
  static constexpr std::chrono::milliseconds kKeyPollInterval = KeyboardLines::kKeyPollInterval;

  WindowsConsole();
  ~WindowsConsole() override;

  int read_key() override;
  bool key_waiting() override;
  void flush() override;

  bool terminal_mode() const { return console_input_; }
  // Puts the console's input mode back as it was at start.
  void restore();
  // On a console, a line end when the cursor is not at column 1, so that
  // the shell's prompt starts a line of its own. Other output gets nothing.
  void end_on_fresh_line();

 protected:
  void emit(const char* bytes, size_t count) override;
  bool replace_held(size_t held, const char* bytes, size_t count) override;

 private:
  size_t read_line(char* out, size_t capacity) override;
  void enter_key_mode();
  void enter_line_mode();
  bool key_at_hand();               // read_key() would not wait
  int next_console_key(bool wait);  // kNoKey when none (wait false)
  bool console_key_ready();
  void draw();        // the model into the console window
  void write_held();  // the bytes held, to standard output

  void* input_ = nullptr;
  void* output_ = nullptr;
  bool console_input_ = false;
  bool console_output_ = false;
  unsigned long saved_mode_ = 0;
  enum class Mode : uint8_t { kSaved, kKeys, kLine } mode_ = Mode::kSaved;
  HandleByteSource stdin_source_;
  // The line handed over, piped input and the key test's pacing.
  KeyboardLines keys_{stdin_source_};

  // The console window: its top left cell in the screen buffer, and the
  // rows as last drawn (invariant: drawn_valid_ false when the console may
  // show anything else, as after its own echo).
  int16_t window_left_ = 0;
  int16_t window_top_ = 0;
  bool drawn_valid_ = false;
  bool dirty_ = false;
  char drawn_[ScreenModel::kMaxRows][ScreenModel::kMaxColumns];

  // Bytes for a standard output that is no console.
  static constexpr size_t kOutputCapacity = 8192;
  char output_bytes_[kOutputCapacity];
  size_t output_used_ = 0;
  std::chrono::steady_clock::time_point held_since_{};
};

}  // namespace sarvelt
