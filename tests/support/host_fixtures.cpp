// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/host_fixtures.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace sarvelt::testing {

TempDir::TempDir() {
  // mkdtemp writes the finished name over the X's, so the pattern has to be a writable local
  // array; path_ then keeps a copy that outlives it.
  char pattern[] = "/tmp/sarvelt-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() { run_command("rm -rf " + shell_quote(path_)); }

void InTempDirectory::SetUp() {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  previous_ = here;
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
}

// Leaving the directory here matters because dir_ is destroyed only later, with the fixture, and
// would otherwise delete the current directory.
void InTempDirectory::TearDown() { ASSERT_EQ(chdir(previous_.c_str()), 0); }

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

CommandResult run_command(const std::string& command) {
  // The status stays -1 when the pipe cannot be opened, or when pclose reports neither an exit nor
  // a signal.
  CommandResult result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  // pclose returns a wait status, not an exit code. A shell that exits with 3 gives 3; one killed
  // by signal 9 gives 128 + 9 = 137.
  const int status = pclose(pipe);
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

bool have_tool(const std::string& tool) {
  return run_command("PATH=$PATH:/usr/sbin:/sbin command -v " + shell_quote(tool) +
                     " >/dev/null 2>&1")
             .status == 0;
}

std::string preloaded(const std::string& library) {
  // qemu-user sets QEMU_SET_ENV's variables for the program it runs; the
  // host's dynamic loader never sees a library of the target.
  return (emulated() ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=") + shell_quote(library) + " ";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put_found_picture(std::string& disk, size_t at, size_t bytes) {
  const std::string head("\xFF\xD8\xFF\xE0", 4);
  // The mask keeps the filler below 0x80, so it never holds an 0xFF: i = 19 gives 133, stored as
  // 5. The head and the end marker are written over it afterwards. The caller must pass at least 6
  // bytes, so that the two do not overlap, and a range that lies inside the disk.
  for (size_t i = 0; i < bytes; ++i) disk[at + i] = static_cast<char>((i * 7) & 0x7F);
  disk.replace(at, head.size(), head);
  disk[at + bytes - 2] = static_cast<char>(0xFF);
  disk[at + bytes - 1] = static_cast<char>(0xD9);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string sha256_of(const std::string& path) {
  // sha256sum prints the digest, blanks and the file name, so the text before the first blank is
  // the digest. If the command fails its output is empty, and so is the result.
  std::string out = run_command("sha256sum " + shell_quote(path)).output;
  return out.substr(0, out.find(' '));
}

namespace {
std::atomic<int> session_counter{0};
}

TmuxSession::TmuxSession(const std::string& directory, const std::string& command, int columns,
                         int rows) {
  // The process id separates test processes and the counter separates sessions within one. This
  // must be set before the first call of tmux(), which puts it in each command line.
  socket_ = "sarvelt-test-" + std::to_string(getpid()) + "-" + std::to_string(session_counter++);
  // The command is built now and captured by value, so the watchdog's thread never touches this
  // object. Arming comes before the session starts, so a start that hangs is covered too.
  const std::string kill_server = tmux("kill-server") + " 2>/dev/null";
  watchdog_ = std::make_unique<Watchdog>("a tmux session", std::chrono::seconds(40),
                                         [kill_server] { run_command(kill_server); });
  // The empty configuration file keeps the user's tmux settings out of the test. The command is
  // quoted as one word here and is split only by the shell that tmux runs it in.
  run_command(tmux("-f /dev/null new-session -d -s main -x " + std::to_string(columns) + " -y " +
                   std::to_string(rows) + " -c " + shell_quote(directory) + " " +
                   shell_quote(command)) +
              " 2>/dev/null");
  // Keeps the pane after its command ends, so that capture() can still read the last screen and
  // wait_exit() can ask whether the pane is dead.
  run_command(tmux("set-option -t main remain-on-exit on") + " 2>/dev/null");
}

TmuxSession::~TmuxSession() {
  // The watchdog is a member and is disarmed only after this body, so it still limits how long
  // these commands may take.
  run_command(tmux("kill-server") + " 2>/dev/null");
  // The server leaves its socket file behind.
  run_command("rm -f /tmp/tmux-" + std::to_string(getuid()) + "/" + shell_quote(socket_));
}

std::string TmuxSession::tmux(const std::string& arguments) const {
  return "tmux -L " + shell_quote(socket_) + " " + arguments;
}

void TmuxSession::send_keys(const std::string& keys, bool literal) {
  // With -l tmux types the text as it stands; without it, a word such as Enter is looked up as a
  // key name.
  run_command(tmux(std::string("send-keys -t main ") + (literal ? "-l " : "") + shell_quote(keys)));
}

std::vector<std::string> TmuxSession::capture() {
  std::string text = run_command(tmux("capture-pane -p -t main")).output;
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

bool TmuxSession::wait_for(const std::string& text, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The deadline is checked only between captures, so a wait can overrun by one capture and one
  // pause. Text that wraps onto a second row is not found, since each row is searched alone.
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& row : capture())
      if (row.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void TmuxSession::cursor(int* column, int* row) {
  std::string out =
      run_command(tmux("display-message -p -t main '#{cursor_x} #{cursor_y}'")).output;
  // tmux counts from 0, so its "0 0" becomes column 1, row 1. Output that cannot be parsed leaves
  // the zeros and gives the same answer.
  int x = 0, y = 0;
  std::sscanf(out.c_str(), "%d %d", &x, &y);
  *column = x + 1;
  *row = y + 1;
}

bool TmuxSession::wait_exit(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string dead = run_command(tmux("display-message -p -t main '#{pane_dead}'")).output;
    if (dead.rfind("1", 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

ProgramCopy::ProgramCopy() {
  const std::string copy = dir_.file("sarvelt");
  const std::string command = "cp " + shell_quote(SARVELT_PROGRAM_FILE) + " " + shell_quote(copy);
  // mkdtemp makes the directory for its owner alone, so it is opened to other users as well as the
  // copy. When this throws, dir_ is already built and its destructor removes the directory.
  if (chmod(dir_.path().c_str(), 0755) != 0 || run_command(command).status != 0 ||
      chmod(copy.c_str(), 0755) != 0)
    throw std::runtime_error("the program could not be copied to " + copy);
}

LoopDevice::LoopDevice(const std::string& image, const std::string& options) {
  // The options go in unquoted so that they may be several words. --show prints the new device's
  // name, which becomes `device` once its newline is cut off.
  const CommandResult attached =
      run_command("losetup " + options + " --find --show " + shell_quote(image) + " 2>/dev/null");
  if (attached.status != 0) return;
  device = attached.output;
  while (!device.empty() && device.back() == '\n') device.pop_back();
}

LoopDevice::~LoopDevice() {
  if (!device.empty()) run_command("losetup -d " + shell_quote(device));
}

}  // namespace sarvelt::testing
