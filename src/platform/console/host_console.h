// SPDX-License-Identifier: GPL-3.0-or-later
// The console on the process's standard input and output, for the host the
// program is built for: the terminal on POSIX hosts, the console API on
// Windows. run() builds one HostConsole.
#pragma once

#ifdef _WIN32
#include "platform/console/windows/terminal_console_windows.h"
namespace sarvelt {
using HostConsole = WindowsConsole;
}  // namespace sarvelt
#else
#include "platform/console/posix/terminal_console.h"
namespace sarvelt {
using HostConsole = TerminalConsole;
}  // namespace sarvelt
#endif
