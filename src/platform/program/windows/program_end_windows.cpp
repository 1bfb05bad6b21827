// SPDX-License-Identifier: GPL-3.0-or-later
// How the program ends, on Windows; see program_end.h and
// program_end_windows.h.
//
// The console's control events come on a thread of their own. Ctrl-C and
// Ctrl-Break are SIGINT (status 130). Closing the console window is SIGHUP
// (129); logging off and shutting down are SIGTERM (143). Windows ends the
// process once the handler of those three returns, so the handler waits for
// the main flow to end the program itself (it has about five seconds).
#include "platform/program/windows/program_end_windows.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/program/program_end.h"
#include "platform/program/signal_flag.h"

namespace sarvelt {

// Written by the control handler (and cleared by the test library). Windows
// has no Ctrl-Z stop: the stop and continue flags stay 0.
std::atomic<int> pending_signal_flag{0};
std::atomic<int> stop_flag{0};
std::atomic<int> continue_flag{0};

namespace {

std::atomic<int>& pending = pending_signal_flag;

constexpr int kInterrupt = 2;   // SIGINT
constexpr int kHangUp = 1;      // SIGHUP
constexpr int kTerminate = 15;  // SIGTERM
constexpr DWORD kCloseGraceMs = 4500;

HANDLE end_event = nullptr;

BOOL WINAPI note_console_event(DWORD event) {
  int signal_number = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      signal_number = kInterrupt;
      break;
    case CTRL_CLOSE_EVENT:
      signal_number = kHangUp;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal_number = kTerminate;
      break;
    default:
      return FALSE;
  }
  pending.store(signal_number);
  if (end_event != nullptr) SetEvent(end_event);
  // After these, returning ends the process at once: give the main flow the
  // time to write its records and restore the console.
  if (signal_number != kInterrupt) Sleep(kCloseGraceMs);
  return TRUE;
}

// The standard streams in binary from the start, before main: the help, the
// version and the console's bytes reach a pipe or a file exactly as on
// POSIX hosts, LF unchanged.
[[maybe_unused]] const bool standard_streams_binary = [] {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

}  // namespace

void leave_program(int status) { throw ProgramEnd{status}; }

void open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    const int opened = _open("NUL", _O_RDWR | _O_BINARY);
    if (opened >= 0 && opened != fd) {
      _dup2(opened, fd);
      _close(opened);
    }
  }
}

// No Ctrl-Z stop on Windows: nothing to put back around one.
void set_suspend_hook(SuspendHook*) {}

void install_signal_flags() {
  if (end_event == nullptr) end_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(note_console_event, TRUE);
}

int pending_signal() { return pending.load(); }

void end_if_signalled() {
  const int signal_number = pending.load();
  if (signal_number != 0) leave_program(128 + signal_number);
}

// Console events are delivered to a thread of their own, never to these.
void keep_signals_off_this_thread() {}

void with_signals_blocked(void (*action)(void*), void* context) { action(context); }

void* end_requested_event() { return end_event; }

bool wait_for_handle(void* handle, int timeout_ms) {
  const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  HANDLE handles[2] = {static_cast<HANDLE>(handle), end_event};
  const DWORD count = end_event != nullptr ? 2 : 1;
  for (;;) {
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeout);
    end_if_signalled();
    // The event without a signal: a test forgot the signal; wait on.
    if (result == WAIT_OBJECT_0 + 1) {
      ResetEvent(end_event);
      continue;
    }
    return result == WAIT_OBJECT_0;
  }
}

}  // namespace sarvelt
