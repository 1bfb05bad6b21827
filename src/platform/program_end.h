// How the program ends. There is one way out: ProgramEnd is thrown, unwinds
// every stage (their guards undo what they set up, the timer hook included),
// and the outermost frame flushes and closes every stream, stops the ticker,
// restores the terminal and exits with its status.
//
// SIGINT, SIGTERM and SIGHUP only set a flag. The places that wait (console
// input, key tests, disk reads) look at it and end the program with status
// 128 + the signal's number.
#pragma once

namespace sarvelt {

struct ProgramEnd {
  int status;
};

// Throws ProgramEnd{status}.
[[noreturn]] void leave_program(int status);
// The one way the program ends, with status 0.
[[noreturn]] inline void end_program() { leave_program(0); }

// Installs the flag-setting handlers (no SA_RESTART, so waits are broken).
void install_signal_flags();
// The pending signal's number, 0 when none.
int pending_signal();
// Ends the program with 128 + the signal when one is pending.
void end_if_signalled();

}  // namespace sarvelt
