// SPDX-License-Identifier: GPL-3.0-or-later
// How the program ends. There is one way out: ProgramEnd is thrown, unwinds
// every stage (their guards undo what they set up, the timer hook included),
// and the outermost frame flushes and closes every stream, stops the ticker,
// restores the terminal and exits with its status.
//
// SIGINT, SIGQUIT, SIGTERM and SIGHUP only set a flag. The places that wait
// (console input, key tests, disk reads, retried opens and writes) look at
// it and end the program with status 128 + the signal's number. SIGPIPE and
// SIGXFSZ are ignored: the write fails instead (a file grown past the size
// limit stops like a full disk).
//
// Ctrl-Z (SIGTSTP) and a continue (SIGCONT) only set flags too. The same
// places hand them to the suspend hook: it puts the terminal back, the
// process stops, and on continue the hook brings the program's own terminal
// mode back.
#pragma once

namespace sarvelt {

struct ProgramEnd {
  int status;
};

// The exit statuses: a run that ended as planned or that the user stopped;
// a run that a fatal report ended; a command line that asks for nothing the
// program does. A signal n ends it with 128 + n.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// --resume refused: no resume record, a damaged one, another disk, options
// or logs that do not go with it. Nothing was written.
constexpr int kExitNotResumed = 3;

// Throws ProgramEnd{status}.
[[noreturn]] void leave_program(int status);
// The one way the program ends, with `status` (kExitSuccess unless told).
[[noreturn]] inline void end_program(int status = kExitSuccess) { leave_program(status); }

// Opens each of the standard descriptors 0, 1 and 2 that is closed on
// /dev/null, so that nothing opened later takes its number (a disk as
// standard input would answer the dialogue). Call it before anything else
// is opened.
void open_closed_standard_descriptors();

// Installs the flag-setting handlers (no SA_RESTART, so waits are broken).
void install_signal_flags();
// The pending signal's number, 0 when none. Readable from any thread.
int pending_signal();
// Stops the process when Ctrl-Z was pressed (see SuspendHook), then ends the
// program with 128 + the signal when one is pending.
void end_if_signalled();
// For the program's own threads (ticker, console writer): no signal is
// delivered to the calling thread, so that it reaches the main flow.
void keep_signals_off_this_thread();
// Calls action(context) with every signal blocked in the calling thread, so
// that a thread it starts inherits the mask from its first instruction; the
// mask is put back afterwards.
void with_signals_blocked(void (*action)(void*), void* context);

// What a stop does around the stop itself: `before` puts the terminal back
// as the shell expects it, `after` brings the program's terminal mode back
// (also after a continue the program did not ask for). Both run on the
// program's own thread, at a wait or a key test.
class SuspendHook {
 public:
  virtual ~SuspendHook() = default;
  virtual void before_stop() = 0;
  virtual void after_continue() = 0;
};
// The one hook (nullptr: none). The console sets itself for its lifetime.
void set_suspend_hook(SuspendHook* hook);

}  // namespace sarvelt
