// SPDX-License-Identifier: GPL-3.0-or-later
// Disks partitioned with a GUID partition table by the real tools (sgdisk,
// sfdisk --label gpt): the listing shows each partition as a row, named by
// its type and, for the basic data type, by the boot sector mkfs.fat wrote;
// a damaged primary copy gives way to the backup at the disk's end; a
// hybrid record is read as the GPT it stands beside. The range typed from a
// row is scanned as an MBR row's is, and `--list` says GPT.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

struct GptCase {
  const char* name;
  const char* tool;
  // Makes the table on $IMG (64 MiB, sparse).
  const char* make;
  const char* rows;  // the listing's rows, as the screen shows them
  bool backup = false;  // the backup copy was listed, and standard error says so
};

void PrintTo(const GptCase& c, std::ostream* out) { *out << c.name; }

// Eight partitions of the kinds a disk holds; partition 2 gets a FAT32
// volume, 3 an exFAT boot sector's name, 8 NTFS's.
constexpr char kEightPartitions[] =
    "sgdisk -n 1:2048:+8M -t 1:ef00 -n 2:0:+8M -t 2:0700 -n 3:0:+8M -t 3:0700 "
    "-n 4:0:+8M -t 4:8300 -n 5:0:+4M -t 5:af00 -n 6:0:+4M -t 6:af0a -n 7:0:+4M -t 7:8200 "
    "-n 8:0:+8M -t 8:0700 -A 4:set:2 \"$IMG\" >/dev/null && "
    "mkfs.fat -F 32 --offset 18432 \"$IMG\" 8192 >/dev/null 2>&1 && "
    "printf 'EXFAT   ' | dd of=\"$IMG\" bs=1 seek=$((34816*512+3)) conv=notrunc 2>/dev/null && "
    "printf 'NTFS    ' | dd of=\"$IMG\" bs=1 seek=$((92160*512+3)) conv=notrunc 2>/dev/null";
constexpr char kEightRows[] =
    "  0:    N         800       4000   EFI             8MB \n"
    "  1:    N        4800       4000   FAT32           8MB \n"
    "  2:    N        8800       4000   exFAT           8MB \n"
    "  3:    A        c800       4000   Linux           8MB \n"
    "  4:    N       10800       2000   HFS+            4MB \n"
    "  5:    N       12800       2000   APFS            4MB \n"
    "  6:    N       14800       2000   OTHER           4MB \n"
    "  7:    N       16800       4000   NTFS            8MB \n";
constexpr char kTwoPartitions[] =
    "sgdisk -n 1:2048:+8M -t 1:ef00 -n 2:0:+8M -t 2:8300 \"$IMG\" >/dev/null";
constexpr char kTwoRows[] =
    "  0:    N         800       4000   EFI             8MB \n"
    "  1:    N        4800       4000   Linux           8MB \n";

const GptCase kCases[] = {
    {"EveryKind", "sgdisk", kEightPartitions, kEightRows},
    {"MadeBySfdisk", "sfdisk",
     "printf 'label: gpt\\nstart=2048, size=16384, type=uefi\\nstart=18432, size=16384, "
     "type=linux\\n' | sfdisk -q \"$IMG\"",
     kTwoRows},
    // The header's CRC no longer holds: the backup's copy is listed.
    {"DamagedPrimaryHeader", "sgdisk",
     "sgdisk -n 1:2048:+8M -t 1:ef00 -n 2:0:+8M -t 2:8300 \"$IMG\" >/dev/null && "
     "printf 'X' | dd of=\"$IMG\" bs=1 seek=532 conv=notrunc 2>/dev/null",
     kTwoRows, true},
    {"DamagedPrimaryEntries", "sgdisk",
     "sgdisk -n 1:2048:+8M -t 1:ef00 -n 2:0:+8M -t 2:8300 \"$IMG\" >/dev/null && "
     "printf 'X' | dd of=\"$IMG\" bs=1 seek=1064 conv=notrunc 2>/dev/null",
     kTwoRows, true},
    // Both copies damaged: the protective entry itself, as before.
    {"BothCopiesDamaged", "sgdisk",
     "sgdisk -n 1:2048:+8M -t 1:ef00 \"$IMG\" >/dev/null && "
     "printf 'X' | dd of=\"$IMG\" bs=1 seek=532 conv=notrunc 2>/dev/null && "
     "printf 'X' | dd of=\"$IMG\" bs=1 seek=$((131071*512+20)) conv=notrunc 2>/dev/null",
     "  0:    N           1      1ffff   OTHER          63MB \n"},
    // A hybrid record: partition 2 also in the MBR beside the protective
    // entry. The GPT is what is listed.
    {"HybridRecord", "sgdisk",
     "sgdisk -n 1:2048:+8M -t 1:ef00 -n 2:0:+8M -t 2:8300 \"$IMG\" >/dev/null && "
     "sgdisk -h 2 \"$IMG\" >/dev/null",
     kTwoRows},
};

class GptDisk : public InTempDirectory, public ::testing::WithParamInterface<GptCase> {};

// The screen's text without its cursor and clearing escapes.
std::string plain_screen(const std::string& screen) {
  std::string out;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      size_t end = i + 2;
      while (end < screen.size() && !std::isalpha(static_cast<unsigned char>(screen[end]))) ++end;
      i = end;
      continue;
    }
    if (screen[i] != '\r') out += screen[i];
  }
  return out;
}

TEST_P(GptDisk, IsListedRowByRow) {
  const GptCase& c = GetParam();
  if (!have_tool(c.tool) || !have_tool("mkfs.fat")) GTEST_SKIP() << "needs " << c.tool;
  const std::string image = dir_.file("card.img");
  ASSERT_EQ(run_command("PATH=$PATH:/usr/sbin:/sbin; IMG=" + shell_quote(image) +
                        "; truncate -s 64M \"$IMG\" && " + c.make)
                .status,
            0);
  const CommandResult run =
      run_command("printf 'ffffffff' | " + shell_quote(SARVELT_BINARY) +
                  " card.img 2>" + shell_quote(dir_.file("errors.txt")));
  EXPECT_EQ(read_file(dir_.file("errors.txt")),
            c.backup ? "sarvelt: card.img: the GPT's primary copy (sector 1 and its entries) is "
                       "damaged: the partitions listed are its backup's, in sector 1ffff (hex)\n"
                     : "");
  const std::string screen = plain_screen(run.output);
  const std::string header = " NO. State   Start      Max       System      Size\n";
  const size_t at = screen.find(header);
  ASSERT_NE(at, std::string::npos) << screen;
  EXPECT_EQ(screen.substr(at + header.size(), std::string(c.rows).size() + 1),
            std::string(c.rows) + "\n")
      << screen;
  EXPECT_EQ(run_command(shell_quote(SARVELT_BINARY) + " --list card.img")
                .output,
            "card.img: image file, 20000 sectors (hex), 64 MB; sector 0: GPT partition table\n");
}

INSTANTIATE_TEST_SUITE_P(Tables, GptDisk, ::testing::ValuesIn(kCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The range of a GPT row is typed as an MBR row's: a picture inside the
// Linux partition is found and copied.
class GptRange : public InTempDirectory {};

TEST_F(GptRange, IsTypedAsAnMbrRowsIsAndScanned) {
  if (!have_tool("sgdisk")) GTEST_SKIP() << "needs sgdisk";
  std::string disk(64 << 20, '\0');
  put_found_picture(disk, (0x4800 + 0x80) * 512, 30000);
  write_file(dir_.file("card.img"), disk);
  ASSERT_EQ(run_command("PATH=$PATH:/usr/sbin:/sbin; IMG=" + shell_quote(dir_.file("card.img")) +
                        "; " + kTwoPartitions)
                .status,
            0);
  const CommandResult run =
      run_command("cd " + shell_quote(dir_.path()) + " && printf '4800\\ny4000\\nyy' | " +
                  shell_quote(SARVELT_BINARY) + " card.img >/dev/null 2>&1");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run_command("ls " + shell_quote(dir_.file("JPEGFIND"))).output, "00004880.JPG\n");
}

// Tables written for 4096-byte sectors, through a loop device of that
// sector size by sfdisk: the image named with --sector-size=4096, and the
// loop device itself (which tells its sector size), are listed in the
// listing's 512-byte sectors, the numbers of the tables times 8.
struct LargeSectorCase {
  const char* name;
  const char* table;  // sfdisk's script, in 4096-byte sectors
  const char* rows;
};

void PrintTo(const LargeSectorCase& c, std::ostream* out) { *out << c.name; }

const LargeSectorCase kLargeSectorCases[] = {
    {"Mbr", "label: dos\\nstart=256, size=4096, type=c\\n",
     "  0:    N         800       8000   FAT32          16MB \n"},
    {"Gpt", "label: gpt\\nstart=256, size=4096, type=uefi\\nstart=8192, size=2048, type=linux\\n",
     "  0:    N         800       8000   EFI            16MB \n"
     "  1:    N       10000       4000   Linux           8MB \n"},
};

class LargeSectors : public InTempDirectory,
                     public ::testing::WithParamInterface<LargeSectorCase> {};

TEST_P(LargeSectors, AreListedIn512ByteSectors) {
  const LargeSectorCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to attach a loop device";
  if (!have_tool("losetup") || !have_tool("sfdisk")) GTEST_SKIP() << "needs losetup and sfdisk";
  const std::string image = dir_.file("card.img");
  ASSERT_EQ(run_command("truncate -s 64M " + shell_quote(image)).status, 0);
  std::string loop;
  {
    const LoopDevice device(image, "-b 4096");
    if (device.device.empty()) GTEST_SKIP() << "the kernel takes no loop device of 4096-byte sectors";
    ASSERT_EQ(run_command("PATH=$PATH:/usr/sbin:/sbin; printf '" + std::string(c.table) +
                          "' | sfdisk -q " + shell_quote(device.device) + " >/dev/null 2>&1; sync")
                  .status,
              0);
    // The loop device tells its own sector size.
    const CommandResult run = run_command("printf 'ffffffff' | " + std::string() +
                                          shell_quote(SARVELT_BINARY) + " " +
                                          shell_quote(device.device) + " 2>/dev/null");
    EXPECT_NE(plain_screen(run.output).find(c.rows), std::string::npos) << run.output;
  }
  const CommandResult run = run_command(
      "cd " + shell_quote(dir_.path()) + " && printf 'ffffffff' | " + std::string() +
      shell_quote(SARVELT_BINARY) + " --sector-size=4096 card.img 2>/dev/null");
  EXPECT_NE(plain_screen(run.output).find(c.rows), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Tables, LargeSectors, ::testing::ValuesIn(kLargeSectorCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt
