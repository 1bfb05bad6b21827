// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for tests that touch the host: a temporary directory that is
// removed afterwards, running a shell command, starting the program under
// a cross build's emulator, reading and writing whole files, and a tmux
// server on a socket of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/watchdog.h"

namespace sarvelt::testing {

// A fresh directory under /tmp, removed with everything in it on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A test fixture whose body runs with a fresh temporary directory as the
// current directory, where HD<n>.IMG and the program's files are looked for.
class InTempDirectory : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempDir dir_;

 private:
  std::string previous_;
};

struct CommandResult {
  int status;          // exit status, or 128 + signal
  std::string output;  // standard output
};

// Runs `command` with /bin/sh -c, standard output captured.
CommandResult run_command(const std::string& command);
// True when `tool` is on PATH (or in /usr/sbin, /sbin).
bool have_tool(const std::string& tool);
std::string shell_quote(const std::string& text);

// The program of a cross build runs under an emulator (qemu-user):
// SARVELT_BINARY then starts it there, and kEmulator is the emulator's
// command as shell words (a blank after them), "" in a native build.
inline constexpr char kEmulator[] = SARVELT_EMULATOR;
inline bool emulated() { return kEmulator[0] != '\0'; }
// The environment assignment (a blank after it) that preloads `library`
// into the program: under the emulator into the emulated program alone,
// not into the host's tools on the way (env, timeout, the shell).
std::string preloaded(const std::string& library);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
std::string sha256_of(const std::string& path);

// A picture the scan finds whole, `bytes` long at byte `at` of `disk`:
// FF D8 and an application marker, a pattern of bytes below 0x80 (no other
// marker among them), and FF D9 as its last two bytes.
void put_found_picture(std::string& disk, size_t at, size_t bytes);

// A copy of the program that any user may start, for runs as another user
// (the build tree may lie in a folder only root can enter, and under the
// emulator the program's file is opened as that user), removed on
// destruction.
class ProgramCopy {
 public:
  ProgramCopy();
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  // The shell words that start the copy (under the emulator in a cross
  // build).
  std::string command() const { return kEmulator + shell_quote(dir_.file("sarvelt")); }

 private:
  TempDir dir_;
};

// A loop device over an image file (losetup, as root, with `options` such
// as -P or -r), detached on destruction; `device` is empty when none could
// be attached.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image, const std::string& options = "");
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  std::string device;
};

// A tmux server on its own -L socket, killed on destruction, or when the
// test still runs 40 s after the session began.
class TmuxSession {
 public:
  // Starts a detached session of `columns` x `rows` running `command` in
  // `directory`.
  TmuxSession(const std::string& directory, const std::string& command, int columns = 80,
              int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  void send_keys(const std::string& keys, bool literal = true);
  // The visible screen, one string per row (trailing blanks removed).
  std::vector<std::string> capture();
  // Waits until some row contains `text`; false after `timeout_ms`.
  bool wait_for(const std::string& text, int timeout_ms = 10000);
  // The cursor as tmux reports it, 1-based.
  void cursor(int* column, int* row);
  // Waits for the command to end; false after `timeout_ms`.
  bool wait_exit(int timeout_ms = 10000);
  std::string socket() const { return socket_; }
  // A tmux command line on this session's socket.
  std::string tmux(const std::string& arguments) const;

 private:
  std::string socket_;
  // A session that outlives its watchdog's limit fails the test, its server
  // killed first.
  std::unique_ptr<Watchdog> watchdog_;
};

}  // namespace sarvelt::testing
