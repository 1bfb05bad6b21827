#include "platform/program_end.h"

#include <signal.h>

#include <atomic>

#include "platform/signal_flag.h"

namespace sarvelt {

// Written only by the signal handler (and cleared by the test library).
volatile sig_atomic_t pending_signal_flag = 0;

namespace {

volatile sig_atomic_t& pending = pending_signal_flag;

extern "C" void note_signal(int signal_number) { pending = signal_number; }

}  // namespace

void leave_program(int status) { throw ProgramEnd{status}; }

void install_signal_flags() {
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait in progress returns EINTR
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the program was started to ignore (nohup) stays ignored.
    struct sigaction previous = {};
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    sigaction(signal_number, &action, nullptr);
  }
  // A reader of standard output that went away must not stop a recovery.
  signal(SIGPIPE, SIG_IGN);
}

int pending_signal() { return pending; }

void end_if_signalled() {
  const int signal_number = pending;
  if (signal_number != 0) leave_program(128 + signal_number);
}

}  // namespace sarvelt
