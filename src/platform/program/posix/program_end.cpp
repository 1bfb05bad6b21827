// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/program/program_end.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/program/signal_flag.h"

namespace sarvelt {

// Written by the signal handlers (and cleared by the test library).
std::atomic<int> pending_signal_flag{0};
std::atomic<int> stop_flag{0};
std::atomic<int> continue_flag{0};

namespace {

static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int>& pending = pending_signal_flag;
std::atomic<int>& stop_asked = stop_flag;
std::atomic<int>& continued = continue_flag;

SuspendHook* suspend_hook = nullptr;

extern "C" void note_signal(int signal_number) { pending.store(signal_number); }
extern "C" void note_stop(int) { stop_asked.store(1); }
extern "C" void note_continue(int) { continued.store(1); }

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait in progress returns EINTR
  // A signal the program was started to ignore (nohup) stays ignored.
  struct sigaction previous = {};
  if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  sigaction(signal_number, &action, nullptr);
}

// Ctrl-Z: the terminal as the shell expects it, then the stop itself (the
// default action of SIGTSTP, so the shell sees a stopped job), then the
// program's mode again.
void stop_now() {
  stop_asked.store(0);
  if (suspend_hook != nullptr) suspend_hook->before_stop();
  signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // returns on continue
  install(SIGTSTP, note_stop);
  continued.store(0);
  if (suspend_hook != nullptr) suspend_hook->after_continue();
}

}  // namespace

void leave_program(int status) { throw ProgramEnd{status}; }

void open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: the one just found closed.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

void install_signal_flags() {
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) install(signal_number, note_signal);
  install(SIGTSTP, note_stop);
  install(SIGCONT, note_continue);
  // A reader of standard output that went away must not stop a recovery,
  // and a file past the size limit fails its write as on a full disk.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

int pending_signal() { return pending.load(); }

void end_if_signalled() {
  if (stop_asked.load() != 0 && pending.load() == 0) stop_now();
  // A plain load first: the exchange, a locked instruction, only once a
  // continue came.
  if (continued.load() != 0 && continued.exchange(0) != 0 && suspend_hook != nullptr)
    suspend_hook->after_continue();
  const int signal_number = pending.load();
  if (signal_number != 0) leave_program(128 + signal_number);
}

void set_suspend_hook(SuspendHook* hook) { suspend_hook = hook; }
void with_signals_blocked(void (*action)(void*), void* context) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  struct Restore {
    sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  action(context);
}

void keep_signals_off_this_thread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace sarvelt
