// SPDX-License-Identifier: GPL-3.0-or-later
// The console on the process's standard input and output, on Windows; see
// terminal_console_windows.h.
//
// Choices made here:
// - The window is drawn from the screen model, row by row, with
//   WriteConsoleOutputCharacter (which neither moves the cursor, wraps nor
//   scrolls), then the cursor is placed where the model has it: the VT100
//   deferred wrap and scrolling are the model's, on every Windows version.
//   After a line read the console's own echo may have scrolled the window,
//   so the next drawing draws every row.
// - No thread of its own: held output is handed over at the next flush (key
//   test, wait for input, end of program), when the buffer is full, or at
//   the next output once the oldest byte held has waited kFlushInterval.
// - Keys: Enter is CR, as the keyboard gives it. Shift, Ctrl, Alt, the
//   Windows keys and the lock keys alone are no keys, as on a terminal.
// - A pipe on standard input is asked how many bytes it holds before it is
//   read, so that a wait for input can be broken by Ctrl-C.
#include "platform/console/windows/terminal_console_windows.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/program/program_end.h"
#include "platform/program/windows/program_end_windows.h"

namespace sarvelt {

namespace {

constexpr uint16_t kDefaultColumns = 80;
constexpr uint16_t kDefaultRows = 25;
constexpr int kNotAKey = -2;
constexpr DWORD kPipePollMs = 10;
constexpr DWORD kAbortedLineWaitMs = 200;
constexpr int kEmptyLineReads = 3;

COORD window_of(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return COORD{kDefaultColumns, kDefaultRows};
  const SHORT columns = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  if (columns <= 0 || rows <= 0) return COORD{kDefaultColumns, kDefaultRows};
  return COORD{columns, rows};
}

// Waits a little for more input, or for the program to be asked to end.
void pause_for_input(DWORD ms) {
  const HANDLE end = static_cast<HANDLE>(end_requested_event());
  if (end != nullptr) {
    WaitForSingleObject(end, ms);
  } else {
    Sleep(ms);
  }
  end_if_signalled();
}

bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LSHIFT: case VK_RSHIFT:
    case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU: case VK_LWIN:
    case VK_RWIN: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// One input event as a key: a character, Esc, a key without a character,
// or kNotAKey (key releases, lone modifiers, mouse, focus, window events).
int key_of(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return kNotAKey;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (key.wVirtualKeyCode == VK_ESCAPE) return Console::kEsc;
  const auto c = static_cast<unsigned char>(key.uChar.AsciiChar);
  if (c != 0) return c;
  return is_modifier(key.wVirtualKeyCode) ? kNotAKey : Console::kSequenceKey;
}

void write_all(HANDLE output, const char* bytes, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1 << 20));
    if (!WriteFile(output, bytes, chunk, &written, nullptr) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

}  // namespace

HandleByteSource::HandleByteSource(void* handle)
    : handle_(handle), pipe_(GetFileType(static_cast<HANDLE>(handle)) == FILE_TYPE_PIPE) {}

size_t HandleByteSource::read_some(char* out, size_t capacity) {
  if (ended_) return 0;
  const HANDLE handle = static_cast<HANDLE>(handle_);
  DWORD wanted = static_cast<DWORD>(std::min<size_t>(capacity, 1 << 20));
  if (pipe_) {
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) {
          ended_ = true;  // the writer closed its end
          return 0;
        }
        pipe_ = false;  // no peek here: the read below waits for the bytes
        break;
      }
      if (available > 0) {
        wanted = std::min(wanted, available);
        break;
      }
      pause_for_input(kPipePollMs);
    }
  }
  DWORD got = 0;
  if (!ReadFile(handle, out, wanted, &got, nullptr) || got == 0) {
    ended_ = true;  // end of input, or a read error that ends it
    return 0;
  }
  return got;
}

bool HandleByteSource::ready(bool* at_end) {
  *at_end = ended_;
  if (ended_) return true;
  if (!pipe_) return true;  // a file: only a read tells its end
  DWORD available = 0;
  if (!PeekNamedPipe(static_cast<HANDLE>(handle_), nullptr, 0, nullptr, &available, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) {
      ended_ = true;
      *at_end = true;
      return true;
    }
    pipe_ = false;  // a stream that cannot be peeked at: a read tells
    return true;
  }
  return available > 0;
}

WindowsConsole::WindowsConsole()
    : Console(static_cast<uint16_t>(window_of(GetStdHandle(STD_OUTPUT_HANDLE)).X),
              static_cast<uint16_t>(window_of(GetStdHandle(STD_OUTPUT_HANDLE)).Y), *this),
      input_(GetStdHandle(STD_INPUT_HANDLE)),
      output_(GetStdHandle(STD_OUTPUT_HANDLE)),
      stdin_source_(GetStdHandle(STD_INPUT_HANDLE)) {
  DWORD mode = 0;
  if (GetConsoleMode(input_, &mode)) {
    console_input_ = true;
    saved_mode_ = mode;
    // At once, so that keys typed ahead are not echoed behind the model.
    enter_key_mode();
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  console_output_ = GetConsoleScreenBufferInfo(output_, &info) != 0;
}

WindowsConsole::~WindowsConsole() {
  flush();
  restore();
}

void WindowsConsole::restore() {
  if (!console_input_ || mode_ == Mode::kSaved) return;
  SetConsoleMode(input_, saved_mode_);
  mode_ = Mode::kSaved;
}

void WindowsConsole::end_on_fresh_line() {
  if (!console_output_ || screen_.column() == 1) return;
  write_text("\n", 1);
  flush();
}

void WindowsConsole::enter_key_mode() {
  if (!console_input_ || mode_ == Mode::kKeys) return;
  SetConsoleMode(input_, (saved_mode_ & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                          ENABLE_MOUSE_INPUT)) |
                             ENABLE_PROCESSED_INPUT);
  mode_ = Mode::kKeys;
}

void WindowsConsole::enter_line_mode() {
  if (!console_input_ || mode_ == Mode::kLine) return;
  SetConsoleMode(input_, saved_mode_ | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                             ENABLE_PROCESSED_INPUT);
  mode_ = Mode::kLine;
}

int WindowsConsole::read_key() {
  if (!key_at_hand()) flush();
  if (!console_input_) return keys_.read_piped_key();
  keys_.key_taken();
  enter_key_mode();
  // Bytes of the last line that no line read has taken are the next keys.
  if (keys_.line_held()) return keys_.take_line_byte();
  return next_console_key(true);
}

bool WindowsConsole::key_at_hand() {
  // A key of the console itself is waited for, even when one is typed
  // already: only the bytes of a line handed over are known to be there.
  if (console_input_) return keys_.line_held();
  return keys_.piped_key_at_hand();
}

int WindowsConsole::next_console_key(bool wait) {
  for (;;) {
    if (wait) {
      if (!wait_for_handle(input_, -1)) return kNoKey;
    } else if (!console_key_ready()) {
      return kNoKey;
    }
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputA(input_, &record, 1, &count) || count == 0) return kNoKey;
    const int key = key_of(record);
    if (key != kNotAKey) return key;
  }
}

// True when a key waits at the front of the console's input; the events
// before it that are no keys are taken away.
bool WindowsConsole::console_key_ready() {
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!PeekConsoleInputA(input_, &record, 1, &count) || count == 0) return false;
    if (key_of(record) != kNotAKey) return true;
    ReadConsoleInputA(input_, &record, 1, &count);
  }
}

bool WindowsConsole::key_waiting() {
  end_if_signalled();
  flush();
  if (!console_input_) return keys_.piped_key_waiting(stdin_source_.ended());
  enter_key_mode();
  if (keys_.line_held()) return true;
  return keys_.ask_paced([this] { return console_key_ready(); });
}

size_t WindowsConsole::read_line(char* out, size_t capacity) {
  flush();
  if (!console_input_) return keys_.read_piped_line(out, capacity);
  keys_.key_taken();

  if (!keys_.line_held()) {
    char* line = keys_.start_line();
    DWORD count = 0;
    {
      // Back to key mode on every way out of the read, an end's included.
      struct KeysAgain {
        WindowsConsole& console;
        ~KeysAgain() { console.enter_key_mode(); }
      } keys_again{*this};
      enter_line_mode();
      for (int attempt = 0; attempt < kEmptyLineReads && count == 0; ++attempt) {
        const bool read =
            ReadConsoleA(input_, line, KeyboardLines::kLineCapacity, &count, nullptr) != 0;
        if (count > 0) break;
        // Ctrl-C ends a line read with nothing; its control event comes on
        // a thread of its own, maybe a moment later.
        pause_for_input(kAbortedLineWaitMs);
        if (!read) break;
      }
    }
    if (count == 0) return 0;
    // The console ends a line with CR LF; the line buffer wants LF.
    if (count >= 2 && line[count - 2] == '\r' && line[count - 1] == '\n') {
      line[count - 2] = '\n';
      --count;
    }
    keys_.line_handed_over(count);
    if (console_output_) {
      // The console echoed the line where the cursor stood, then went to
      // the next row.
      for (size_t i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c != 0x7F) screen_.feed(&line[i], 1);
      }
      screen_.feed("\r\n", 2);
      drawn_valid_ = false;
      dirty_ = true;
    }
  }
  return keys_.give_out_line(out, capacity);
}

void WindowsConsole::flush() {
  if (console_output_) {
    if (dirty_) draw();
  } else {
    write_held();
  }
}

void WindowsConsole::emit(const char* bytes, size_t count) {
  const auto now = std::chrono::steady_clock::now();
  if (console_output_) {
    if (!dirty_) held_since_ = now;
    dirty_ = true;
    if (now - held_since_ >= kFlushInterval) draw();
    return;
  }
  if (count > kOutputCapacity - output_used_) write_held();
  if (count >= kOutputCapacity) {
    write_all(static_cast<HANDLE>(output_), bytes, count);
    return;
  }
  if (output_used_ == 0) held_since_ = now;
  std::memcpy(output_bytes_ + output_used_, bytes, count);
  output_used_ += count;
  if (now - held_since_ >= kFlushInterval) write_held();
}

bool WindowsConsole::replace_held(size_t held, const char* bytes, size_t count) {
  // The window is drawn from the model, which has every byte already.
  if (console_output_) return false;
  // The bytes held are the last ones emitted (a piece written through goes
  // out after every byte held): those `held` are among them when they fit.
  if (held > output_used_ || count > kOutputCapacity - (output_used_ - held)) return false;
  output_used_ -= held;
  std::memcpy(output_bytes_ + output_used_, bytes, count);
  output_used_ += count;
  // held_since_ stays: standard output has been owed these bytes that long.
  return true;
}

void WindowsConsole::write_held() {
  if (output_used_ == 0) return;
  write_all(static_cast<HANDLE>(output_), output_bytes_, output_used_);
  output_used_ = 0;
}

void WindowsConsole::draw() {
  const HANDLE output = static_cast<HANDLE>(output_);
  if (!drawn_valid_) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(output, &info)) {
      window_left_ = info.srWindow.Left;
      window_top_ = info.srWindow.Top;
    }
  }
  const uint16_t columns = screen_.columns();
  char row[ScreenModel::kMaxColumns];
  for (uint16_t r = 1; r <= screen_.rows(); ++r) {
    for (uint16_t c = 1; c <= columns; ++c) row[c - 1] = screen_.cell(c, r);
    char* drawn = drawn_[r - 1];
    if (drawn_valid_ && std::memcmp(drawn, row, columns) == 0) continue;
    DWORD written = 0;
    WriteConsoleOutputCharacterA(output, row, columns,
                                 COORD{window_left_, static_cast<SHORT>(window_top_ + r - 1)},
                                 &written);
    std::memcpy(drawn, row, columns);
  }
  SetConsoleCursorPosition(
      output, COORD{static_cast<SHORT>(window_left_ + screen_.column() - 1),
                    static_cast<SHORT>(window_top_ + screen_.row() - 1)});
  drawn_valid_ = true;
  dirty_ = false;
}

// The key test is paced by the system's precise monotonic clock here.
std::chrono::nanoseconds key_test_clock() {
  return std::chrono::steady_clock::now().time_since_epoch();
}

}  // namespace sarvelt
