// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs of the real program where its surroundings work against it: an
// output that is a link onto the disk being read, standard input closed, a
// disk name that is a FIFO or a link to nothing, a disk the user may not
// read. The disk is never changed, nothing hangs, and standard error gets
// one line saying why a disk could not be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/disk/host_disk_service.h"
#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

// 64 sectors: a master boot record whose boot code begins with `boot_text`,
// one partition from sector 8 to the end, and a picture of 32 sectors at
// sector 16 that the scan finds (so that a record is written).
std::string tiny_disk(const std::string& boot_text = "") {
  std::string disk(64 * 512, '\0');
  disk.replace(0, boot_text.size(), boot_text);
  disk[446 + 4] = 0x0C;
  disk[446 + 8] = 8;
  disk[446 + 12] = 56;
  disk[510] = 0x55;
  disk[511] = static_cast<char>(0xAA);
  put_found_picture(disk, 16 * 512, 32 * 512);
  return disk;
}

const char kAnswers[] = "0\\ny38\\nyy";

struct ProgramRun {
  int status;
  std::string console;
  std::string errors;
};

// The program in `directory` with `arguments`; `input` is the shell's
// redirection of standard input (answers piped by default); `program` the
// shell words that start it.
ProgramRun run_in(const TempDir& directory, const std::string& input = "",
           const std::string& prefix = "", const std::string& arguments = "",
           const std::string& program = shell_quote(SARVELT_BINARY)) {
  const TempDir out;
  const std::string feed = input.empty() ? "printf '" + std::string(kAnswers) + "' | " : "";
  run_command("cd " + shell_quote(directory.path()) + " && " + feed + "timeout -k 5 20 " + prefix +
              program + " " + arguments + " " + input + " >" +
              shell_quote(out.file("console")) + " 2>" + shell_quote(out.file("errors")) +
              "; echo $? >" + shell_quote(out.file("status")));
  const std::string code = read_file(out.file("status"));
  return ProgramRun{code.empty() ? -1 : std::stoi(code), read_file(out.file("console")),
             read_file(out.file("errors"))};
}

// The environment in which the image's reads of `ranges` fail with EIO
// (tests/support/failing_reads.c).
std::string failing_reads(const std::string& ranges) {
  return "env ASAN_OPTIONS=verify_asan_link_order=0 " + preloaded(SARVELT_FAILING_READS) +
         "FAILING_READS_FILE=HD0.IMG FAILING_READS_RANGES=" + ranges + " ";
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HostileSurroundings, ALogLinkedToTheDiskLeavesTheDiskUnchanged) {
  TempDir directory;
  write_file(directory.file("disk.img"), tiny_disk());
  const std::string before = sha256_of(directory.file("disk.img"));
  ASSERT_EQ(symlink("disk.img", directory.file("HD0.IMG").c_str()), 0);
  ASSERT_EQ(symlink("disk.img", directory.file("JPEGERR.LOG").c_str()), 0);
  const ProgramRun run = run_in(directory);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(sha256_of(directory.file("disk.img")), before);
  // The log cannot be created: the run ends with the report for it.
  EXPECT_TRUE(has(run.console, "   CODE     : 0x")) << run.console;
  EXPECT_EQ(run.errors,
            "sarvelt: JPEGERR.LOG cannot be created in the current directory: it is a symbolic "
            "link, which is never followed\n");
  EXPECT_FALSE(has(run.console, "Saveing files")) << run.console;
}

// A loop device over an image file is the disk, and the log is a link to
// that same device: the record must not land on the device's first sector.
TEST(HostileSurroundings, ALogLinkedToTheBlockDeviceReadLeavesItUnchanged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to attach a loop device";
  if (!have_tool("losetup")) GTEST_SKIP() << "needs losetup";
  TempDir directory;
  write_file(directory.file("disk.img"), tiny_disk());
  const std::string before = sha256_of(directory.file("disk.img"));
  const LoopDevice loop(directory.file("disk.img"));
  if (loop.device.empty()) GTEST_SKIP() << "no loop device could be attached";
  const std::string& device = loop.device;
  ASSERT_EQ(symlink(device.c_str(), directory.file("HD0.IMG").c_str()), 0);
  ASSERT_EQ(symlink(device.c_str(), directory.file("SARVELT.LOG").c_str()), 0);
  const ProgramRun run = run_in(directory);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(has(run.console, "   CODE     : 0x")) << run.console;
  run_command("blockdev --flushbufs " + shell_quote(device) + " 2>/dev/null");
  EXPECT_EQ(sha256_of(directory.file("disk.img")), before);
}

// The disk being read is a loop device holding a mounted file system, and
// JPEGFIND leads into it: no name is made there, not even an empty file.
TEST(HostileSurroundings, NoFileIsMadeOnAFileSystemOfTheDiskBeingRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to attach and mount a loop device";
  if (!have_tool("losetup") || !have_tool("mkfs.ext2")) GTEST_SKIP() << "needs losetup, mkfs.ext2";
  TempDir directory;
  TempDir mount_point;
  // 2 MiB of ext2 (1 KiB blocks, the first free from block 90), its unused
  // boot block holding a partition table, and a picture in its free blocks.
  const std::string image = directory.file("disk.img");
  write_file(image, std::string(2 << 20, '\0'));
  ASSERT_EQ(run_command("mkfs.ext2 -q -F " + shell_quote(image) + " 2>&1").status, 0);
  std::string disk = read_file(image);
  disk[446 + 4] = static_cast<char>(0x83);
  disk[446 + 8] = 8;
  disk[446 + 12] = 56;
  disk[510] = 0x55;
  disk[511] = static_cast<char>(0xAA);
  put_found_picture(disk, 3900 * 512, 32 * 512);
  write_file(image, disk);
  const LoopDevice loop(image);
  if (loop.device.empty()) GTEST_SKIP() << "no loop device could be attached";
  const std::string& device = loop.device;
  if (run_command("mount " + shell_quote(device) + " " + shell_quote(mount_point.path()) +
                  " 2>/dev/null")
          .status != 0)
    GTEST_SKIP() << "the loop device could not be mounted";
  struct Unmount {
    std::string path;
    ~Unmount() { run_command("umount " + shell_quote(path)); }
  } unmount{mount_point.path()};

  ASSERT_EQ(symlink(device.c_str(), directory.file("HD0.IMG").c_str()), 0);
  ASSERT_EQ(symlink(mount_point.path().c_str(), directory.file("JPEGFIND").c_str()), 0);
  write_file(directory.file("answers"), "f00\nyf8\nyy");
  const ProgramRun run = run_in(directory, "<answers");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(has(run.errors, "sarvelt: 1 image of JPEGFIND was not written (JPEGFIND\\00000F3C.JPG: "
                              "it would lie on the disk being read (the file system on " + device +
                              "), which is never written)\n"))
      << run.errors;
  // The picture is found and logged beside the disk; its file is refused.
  EXPECT_TRUE(has(read_file(directory.file("SARVELT.LOG")), "     f3c,"));
  EXPECT_TRUE(has(run.console, "NO.1 :  JPEGFIND\\00000F3C.JPG  ")) << run.console;
  EXPECT_EQ(run_command("ls -A " + shell_quote(mount_point.path())).output, "lost+found\n");
}

// The screen piped to a reader that went away (sarvelt ... | head): the
// recovery goes on to its end and copies every image, as on a terminal.
TEST(HostileSurroundings, AScreenReaderThatWentAwayStopsNoRecovery) {
  if (emulated()) GTEST_SKIP() << "the program is started here without its emulator";
  TempDir directory;
  std::string disk(1 << 20, '\0');
  put_found_picture(disk, 64 * 1024, 20000);
  write_file(directory.file("HD0.IMG"), disk);
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  close(screen[0]);  // gone before the first line
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, screen[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // SIGPIPE with its default action, whatever the test's own process does
  // with it: as a shell starts a pipeline.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string program = SARVELT_BINARY;
  std::string option = "--whole-disk";
  char* argv[] = {program.data(), option.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(screen[1]);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(directory.file("errors.txt")),
            "sarvelt: read hd0 (HD0.IMG), sectors 0 to 7ff (hex): the whole disk\n"
            "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n");
  EXPECT_TRUE(read_file(directory.file("JPEGFIND/00000080.JPG")) == disk.substr(64 * 1024, 20000));
}

TEST(HostileSurroundings, AClosedStandardInputIsNoDiskAnsweringTheDialogue) {
  TempDir directory;
  write_file(directory.file("HD0.IMG"), tiny_disk(std::string("0\ny38\nyy\n")));
  const ProgramRun run = run_in(directory, "<&-");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(has(run.console, "Saveing files")) << run.console;
  struct stat info {};
  EXPECT_NE(stat(directory.file("SARVELT.LOG").c_str(), &info), 0) << "a scan ran unasked";
}

// What HD0.IMG is, the line on standard error and the report on standard
// output (the read failure of sector 0, at once).
struct NoDiskRun {
  const char* name;
  void (*prepare)(const TempDir& directory);
  const char* error_line;
};

const NoDiskRun kNoDiskRuns[] = {
    {"Fifo", [](const TempDir& d) { ASSERT_EQ(mkfifo(d.file("HD0.IMG").c_str(), 0666), 0); },
     "sarvelt: hd0: HD0.IMG: a FIFO, not a disk (a disk is an image file or a block device)\n"},
    {"DanglingLink",
     [](const TempDir& d) { ASSERT_EQ(symlink("unplugged", d.file("HD0.IMG").c_str()), 0); },
     "sarvelt: hd0: HD0.IMG -> unplugged: No such file or directory (a link to nothing)\n"},
};

void PrintTo(const NoDiskRun& c, std::ostream* out) { *out << c.name; }

class NoDiskRunTest : public ::testing::TestWithParam<NoDiskRun> {};

TEST_P(NoDiskRunTest, EndsAtOnceWithTheReadFailureAndOneLineOnStandardError) {
  TempDir directory;
  ASSERT_NO_FATAL_FAILURE(GetParam().prepare(directory));
  const ProgramRun run = run_in(directory);
  EXPECT_EQ(run.status, 1) << "124: it hung";
  EXPECT_TRUE(has(run.console, "   ERROR    : Read disk Failure !")) << run.console;
  EXPECT_TRUE(has(run.console, "   CODE     : 0x8001")) << run.console;
  EXPECT_EQ(run.errors, GetParam().error_line);
}

INSTANTIATE_TEST_SUITE_P(HdImg, NoDiskRunTest, ::testing::ValuesIn(kNoDiskRuns),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A disk that opens but whose partition tables cannot be read: the same
// report on standard output, a line on standard error naming the sector and
// why, and the way to scan the disk all the same (when it holds a sector).
struct UnreadableRun {
  const char* name;
  std::string (*disk)();
  const char* failing_ranges;  // the image's bytes whose reads fail (EIO), or ""
  const char* error_line;
};

// The master boot record names an extended partition at sector 100 of a
// disk of 64 sectors.
std::string disk_short_of_its_extended_table() {
  std::string disk = tiny_disk();
  disk[446 + 4] = 0x05;
  disk[446 + 8] = 100;
  return disk;
}

const UnreadableRun kUnreadableRuns[] = {
    {"EmptyImage", [] { return std::string(); }, "",
     "sarvelt: hd0: HD0.IMG: sector 0 is past the end of the disk (0 bytes)\n"},
    {"ShorterThanItsExtendedTable", disk_short_of_its_extended_table, "",
     "sarvelt: hd0: HD0.IMG: sector 100 is past the end of the disk (32768 bytes)\n"
     "sarvelt: to scan the disk without its partition tables: sarvelt --whole-disk hd0\n"},
    {"SectorZeroFails", [] { return tiny_disk(); }, "0:512",
     "sarvelt: hd0: HD0.IMG: sector 0 cannot be read: Input/output error\n"
     "sarvelt: to scan the disk without its partition tables: sarvelt --whole-disk hd0\n"},
};

void PrintTo(const UnreadableRun& c, std::ostream* out) { *out << c.name; }

class UnreadableRunTest : public ::testing::TestWithParam<UnreadableRun> {};

TEST_P(UnreadableRunTest, EndsWithTheReadFailureAndSaysWhichSectorOnStandardError) {
  const UnreadableRun& c = GetParam();
  TempDir directory;
  write_file(directory.file("HD0.IMG"), c.disk());
  const std::string ranges = c.failing_ranges;
  const ProgramRun run = run_in(directory, "", ranges.empty() ? "" : failing_reads(ranges));
  EXPECT_EQ(run.status, 1) << "124: it hung";
  EXPECT_TRUE(has(run.console, "   ERROR    : Read disk Failure !")) << run.console;
  EXPECT_TRUE(has(run.console, "   CODE     : 0x8001")) << run.console;
  EXPECT_EQ(run.errors, c.error_line);
}

INSTANTIATE_TEST_SUITE_P(HdImg, UnreadableRunTest, ::testing::ValuesIn(kUnreadableRuns),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A read error in the scan: the run ends in order, and the summary on
// standard error names the sector taken as zeros and the image that holds it.
TEST(HostileSurroundings, AReadErrorInTheScanIsNamedInTheSummary) {
  TempDir directory;
  write_file(directory.file("HD0.IMG"), tiny_disk());
  const TempDir counted;
  const std::string count = "FAILING_READS_COUNT=" + shell_quote(counted.file("n")) + " ";
  const ProgramRun run = run_in(directory, "", failing_reads("20480:512") + count);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(read_file(counted.file("n")), "0") << "the scan never met the failing sector";
  EXPECT_NE(read_file(counted.file("n")), "");
  EXPECT_FALSE(has(run.console, "   CODE     : 0x8001")) << run.console;
  EXPECT_EQ(run.errors,
            "sarvelt: read hd0 (HD0.IMG), sectors 0 to 38 (hex)\n"
            "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"
            "sarvelt: 1 sector could not be read, taken as zeros: 28 (hex)\n"
            "sarvelt: 1 copied image holds such zeros: JPEGFIND\\00000010.JPG\n");
}

TEST(HostileSurroundings, ADriveWithNoDiskAtAllSaysSo) {
  char path[128];
  HostDiskService::disk_path(9, path, sizeof path);
  if (path[0] != '\0') GTEST_SKIP() << "this machine has a tenth disk: " << path;
  TempDir directory;
  const ProgramRun run = run_in(directory, "", "", "hd9");
  EXPECT_TRUE(has(run.console, "   CODE     : 0x8001")) << run.console;
  EXPECT_EQ(run.errors, "sarvelt: hd9: no HD9.IMG here and the host has no disk 9\n");
}

// A disk the user may not read, run as user nobody: the line names the
// link's target where HD0.IMG is a link, and root's rights only for a device.
struct DeniedRun {
  const char* name;
  bool link;         // HD0.IMG is a link to disk.raw (or to the loop device)
  bool loop_device;  // the disk is a loop device over disk.raw
  const char* error_line;  // "@" stands for the loop device's path
};

const DeniedRun kDeniedRuns[] = {
    {"ImageFile", false, false, "sarvelt: hd0: HD0.IMG: Permission denied\n"},
    {"LinkToAnImageFile", true, false, "sarvelt: hd0: HD0.IMG -> disk.raw: Permission denied\n"},
    {"LinkToADevice", true, true,
     "sarvelt: hd0: HD0.IMG -> @: Permission denied (reading a disk needs root)\n"},
};

void PrintTo(const DeniedRun& c, std::ostream* out) { *out << c.name; }

class DeniedRunTest : public ::testing::TestWithParam<DeniedRun> {};

TEST_P(DeniedRunTest, ADiskTheUserMayNotReadSaysPermissionDenied) {
  const DeniedRun& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (!have_tool("setpriv")) GTEST_SKIP() << "needs setpriv to run as a user other than root";
  if (c.loop_device && !have_tool("losetup")) GTEST_SKIP() << "needs losetup";
  TempDir directory;
  ASSERT_EQ(chmod(directory.path().c_str(), 0777), 0);
  const std::string image = directory.file(c.link ? "disk.raw" : "HD0.IMG");
  write_file(image, tiny_disk());
  ASSERT_EQ(chmod(image.c_str(), 0600), 0);
  std::string device;
  std::unique_ptr<LoopDevice> loop;
  if (c.loop_device) {
    loop = std::make_unique<LoopDevice>(image);
    if (loop->device.empty()) GTEST_SKIP() << "no loop device could be attached";
    device = loop->device;  // root:disk 0660, as udev leaves it: user nobody is denied
  }
  if (c.link) {
    const std::string target = c.loop_device ? device : "disk.raw";
    ASSERT_EQ(symlink(target.c_str(), directory.file("HD0.IMG").c_str()), 0);
  }
  const ProgramCopy program;
  const ProgramRun run = run_in(directory, "", "setpriv --reuid 65534 --regid 65534 --clear-groups ",
                                "", program.command());
  EXPECT_TRUE(has(run.console, "   CODE     : 0x8001")) << run.console;
  std::string expected = c.error_line;
  if (const size_t at = expected.find('@'); at != std::string::npos)
    expected.replace(at, 1, device);
  EXPECT_EQ(run.errors, expected);
}

INSTANTIATE_TEST_SUITE_P(AsNobody, DeniedRunTest, ::testing::ValuesIn(kDeniedRuns),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt::testing
