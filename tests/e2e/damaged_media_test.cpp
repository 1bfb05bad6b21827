// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs of the real program on a small crafted disk image that is
// shorter than the range scanned, so every read past its end fails: the
// reads leave zeros, never the bytes of an earlier block. The image is
// read-only and is only ever read. Then the hostile places the output can
// meet: JPEGFIND already there as a plain file, a current directory where
// nothing can be created, and a disk that fills up while an image is saved.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/screen_model.h"
#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

constexpr uint32_t kDiskSectors = 64;
constexpr uint32_t kFoundStart = 8;                 // 32 sectors and 300 tail bytes
constexpr size_t kFoundBytes = 32 * 512 + 300;
constexpr uint32_t kFailedStart = kDiskSectors - 1;  // its end would lie past the disk
constexpr size_t kFailedBytes = 0x5000 * 512;
// The whole partition and sectors far past the disk's end.
const char kAnswers[] = "0\\ny100\\nyy";

void put_le32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The disk: a master boot record with one partition from sector 8; a JPEG
// at sector 8 whose end marker lies 32 sectors on; and in the disk's last
// sector the start of a JPEG whose only end marker lies in that sector,
// behind the segment walk's end, where the search never looks. Its search
// runs past the disk's end and finds nothing: a failed image.
std::string damaged_disk() {
  std::string disk(kDiskSectors * 512, '\0');
  disk[446 + 4] = 0x0C;
  put_le32(disk, 446 + 8, kFoundStart);
  put_le32(disk, 446 + 12, kDiskSectors - kFoundStart);
  disk[510] = 0x55;
  disk[511] = static_cast<char>(0xAA);

  put_found_picture(disk, kFoundStart * 512, kFoundBytes);

  const size_t failed = kFailedStart * 512;
  const std::string start("\xFF\xD8\xFF\xDB\x00\x04\x00\x00", 8);
  for (size_t i = 0; i < 512; ++i) disk[failed + i] = static_cast<char>(0x30 + i % 40);
  disk.replace(failed, start.size(), start);
  disk[failed + 100] = static_cast<char>(0xFF);
  disk[failed + 101] = static_cast<char>(0xD9);
  return disk;
}

// The failed image's file: its one sector on the disk, then zeros.
std::string failed_image(const std::string& disk) {
  std::string bytes(kFailedBytes, '\0');
  bytes.replace(0, 512, disk, kFailedStart * 512, 512);
  return bytes;
}

struct RunResult {
  int status;
  std::string console;
  std::string errors;  // standard error
};

// Runs the program in `directory` on the answers; `wrap` is a shell
// fragment run first in the program's own shell (limits, signals).
RunResult run_program(const TempDir& directory, const std::string& wrap = "") {
  const TempDir out;
  const std::string console = out.file("console.txt");
  const std::string status = out.file("status");
  const std::string errors = out.file("errors.txt");
  run_command("cd " + shell_quote(directory.path()) + " && printf '" + kAnswers + "' | (" + wrap +
              " timeout 120 " + shell_quote(SARVELT_BINARY) + " 2>" + shell_quote(errors) + "; echo $? >" +
              shell_quote(status) + ") | cat >" + shell_quote(console));
  const std::string code = read_file(status);
  return RunResult{code.empty() ? -1 : std::stoi(code), read_file(console), read_file(errors)};
}

// The screen the console output draws, row by row.
std::vector<std::string> screen_of(const std::string& output) {
  ScreenModel screen(80, 25);
  screen.feed(output);
  std::vector<std::string> rows;
  for (uint16_t row = 1; row <= screen.rows(); ++row) rows.push_back(screen.row_text(row));
  return rows;
}

// The screen row that begins with the record line of `path`, or "".
std::string row_of(const std::vector<std::string>& rows, const std::string& path) {
  for (const std::string& row : rows)
    if (row.find("  NO.1 :  " + path) == 0) return row;
  return "";
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

class DamagedMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = damaged_disk();
    write_file(dir_.file("HD0.IMG"), disk_);
    ASSERT_EQ(chmod(dir_.file("HD0.IMG").c_str(), 0444), 0);
  }

  TempDir dir_;
  std::string disk_;
};

// Mode 0444 does not stop root from writing; the checksum shows that
// nothing was written all the same.
TEST_F(DamagedMedia, AReadOnlyImageShorterThanTheRangeIsScannedAndOnlyRead) {
  const std::string hash_before = sha256_of(dir_.file("HD0.IMG"));

  const RunResult run = run_program(dir_);

  ASSERT_EQ(run.status, 0) << run.console;
  // What was read and recovered, and the part of the range past the end.
  EXPECT_EQ(run.errors,
            "sarvelt: read hd0 (HD0.IMG), sectors 0 to 3f (hex)\n"
            "sarvelt: 1 image in JPEGFIND, 1 in JPEGFAIL\n"
            "sarvelt: sectors 40 to 100 (hex) lay past the end of the disk: 193 sectors of the "
            "range hold nothing\n");
  // One found and one failed image, and no image that stale bytes of an
  // earlier block would start past the disk's end.
  EXPECT_EQ(read_file(dir_.file("SARVELT.LOG")), "       8,      20, 12c\r\n");
  EXPECT_EQ(read_file(dir_.file("JPEGERR.LOG")), "      3f,    5000,   0\r\n");
  EXPECT_EQ(names_in(dir_.file("JPEGFIND")), std::vector<std::string>{"00000008.JPG"});
  EXPECT_EQ(names_in(dir_.file("JPEGFAIL")), std::vector<std::string>{"0000003F.JPG"});
  EXPECT_TRUE(read_file(dir_.file("JPEGFIND/00000008.JPG")) ==
              disk_.substr(kFoundStart * 512, kFoundBytes));
  const std::string failed = read_file(dir_.file("JPEGFAIL/0000003F.JPG"));
  EXPECT_EQ(failed.size(), kFailedBytes);
  EXPECT_TRUE(failed == failed_image(disk_)) << "past the disk's end the file holds more than zeros";

  EXPECT_EQ(sha256_of(dir_.file("HD0.IMG")), hash_before);
  struct stat info;
  ASSERT_EQ(stat(dir_.file("HD0.IMG").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
}

// JPEGFIND cannot be made: every found image's file cannot be created, its
// line stays bare, and the failed images still reach JPEGFAIL. An image that
// could not be written makes the run a failure, and says why.
TEST_F(DamagedMedia, AFileNamedJpegfindLeavesTheFoundImagesOutAndIsLeftAlone) {
  write_file(dir_.file("JPEGFIND"), "a file of the user's\n");

  const RunResult run = run_program(dir_);

  ASSERT_EQ(run.status, 1) << run.console;
  EXPECT_NE(run.errors.find("sarvelt: 0 images in JPEGFIND, 1 in JPEGFAIL\n"
                            "sarvelt: 1 image of JPEGFIND was not written: JPEGFIND cannot be "
                            "made: File exists\n"),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(read_file(dir_.file("JPEGFIND")), "a file of the user's\n");
  EXPECT_NE(run.console.find("  NO.1 :  JPEGFIND\\00000008.JPG  \r\n============ Saveing files"),
            std::string::npos)
      << run.console;
  EXPECT_TRUE(read_file(dir_.file("JPEGFAIL/0000003F.JPG")) == failed_image(disk_));
}

// Nothing can be created in the current directory. Root may create files
// anywhere, so the program runs as user nobody there.
TEST_F(DamagedMedia, ACurrentDirectoryWhereNothingCanBeCreatedEndsWithTheLogReport) {
  std::string wrap;
  if (geteuid() == 0) {
    if (!have_tool("setpriv")) GTEST_SKIP() << "needs setpriv to run as a user other than root";
    wrap = "exec setpriv --reuid=65534 --regid=65534 --clear-groups --";
  }
  ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
  // Made here by the test itself, so its own output still has a place.
  const TempDir out;
  const std::string console = out.file("console.txt");
  const ProgramCopy program;
  const CommandResult result =
      run_command("cd " + shell_quote(dir_.path()) + " && printf '" + kAnswers + "' | " + wrap +
                  " " + program.command() + " >" + shell_quote(console) + " 2>" +
                  shell_quote(out.file("errors.txt")));
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  const std::string shown = read_file(console);

  EXPECT_EQ(result.status, 1) << shown;
  EXPECT_EQ(read_file(out.file("errors.txt")),
            "sarvelt: SARVELT.LOG cannot be created in the current directory: Permission "
            "denied\n");
  const std::string tail = " !\r\n   Param    : 0x0\r\n   CODE     : 0x8006";
  ASSERT_GE(shown.size(), tail.size()) << shown;
  EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << shown;
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"HD0.IMG"});
}

// The disk the images go to fills up: here a limit on the size of a file
// (the signal it sends is ignored, by the shell or by the program itself,
// so a write past it simply fails). The found image fits and shows its
// size; the failed image's file stops at the limit, holds the image's first
// bytes, and its line shows no size.
struct SizeLimit {
  const char* name;
  const char* wrap;
};

const SizeLimit kSizeLimits[] = {
    {"SignalIgnoredByTheShell", "trap '' XFSZ; ulimit -f 200;"},
    {"SignalAsTheShellLeftIt", "ulimit -f 200;"},
};

void PrintTo(const SizeLimit& c, std::ostream* out) { *out << c.name; }

class FileSizeLimit : public DamagedMedia, public ::testing::WithParamInterface<SizeLimit> {};

TEST_P(FileSizeLimit, AnImageThatCannotBeWrittenWholeShowsNoSize) {
  const RunResult run = run_program(dir_, GetParam().wrap);

  ASSERT_EQ(run.status, 1) << run.console;
  EXPECT_NE(run.errors.find("sarvelt: 1 image of JPEGFAIL was not written whole\n"),
            std::string::npos)
      << run.errors;
  const std::vector<std::string> rows = screen_of(run.console);
  const std::string found_row = row_of(rows, "JPEGFIND\\00000008.JPG");
  const std::string failed_row = row_of(rows, "JPEGFAIL\\0000003F.JPG");
  EXPECT_EQ(found_row, "  NO.1 :  JPEGFIND\\00000008.JPG          14 KB");
  ASSERT_FALSE(failed_row.empty()) << run.console;
  EXPECT_EQ(failed_row.find("KB"), std::string::npos) << failed_row;

  EXPECT_TRUE(read_file(dir_.file("JPEGFIND/00000008.JPG")) ==
              disk_.substr(kFoundStart * 512, kFoundBytes));
  const std::string failed = read_file(dir_.file("JPEGFAIL/0000003F.JPG"));
  EXPECT_GT(failed.size(), 0u);
  EXPECT_LT(failed.size(), kFailedBytes);
  EXPECT_TRUE(failed == failed_image(disk_).substr(0, failed.size()));
}

INSTANTIATE_TEST_SUITE_P(Disk, FileSizeLimit, ::testing::ValuesIn(kSizeLimits),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt::testing
