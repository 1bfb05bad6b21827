// SPDX-License-Identifier: GPL-3.0-or-later
// The partition listing of a real partition table, written by sfdisk, as a
// real terminal shows it: every row matches what sfdisk says it wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

struct DumpedPartition {
  unsigned long start;
  unsigned long size;
  unsigned type;
  bool bootable;
};

// The partitions of `sfdisk --dump`, in its order.
std::vector<DumpedPartition> dump(const std::string& image) {
  std::vector<DumpedPartition> out;
  std::istringstream in(run_command("sfdisk --dump " + shell_quote(image)).output);
  for (std::string line; std::getline(in, line);) {
    DumpedPartition p{};
    const size_t at = line.find(": start=");
    if (at == std::string::npos) continue;
    if (std::sscanf(line.c_str() + at, ": start= %lu, size= %lu, type=%x", &p.start, &p.size,
                    &p.type) != 3)
      continue;
    p.bootable = line.find("bootable") != std::string::npos;
    out.push_back(p);
  }
  return out;
}

const char* system_name(unsigned type) {
  switch (type) {
    case 0x04: case 0x06: case 0x0E: return "  FAT16  ";
    case 0x07: return "  NTFS   ";
    case 0x0B: case 0x0C: return "  FAT32  ";
    default: return "  OTHER  ";
  }
}

std::string row(int level, const DumpedPartition& p) {
  char text[80];
  std::snprintf(text, sizeof text, "%3d:%s %9lx  %9lx %s %9luMB", level,
                p.bootable ? "    A  " : "    N  ", p.start, p.size, system_name(p.type),
                p.size >> 11);
  return text;
}

class RealTable : public ::testing::TestWithParam<const char*> {};

TEST_P(RealTable, ListsOneRowPerTableAsSfdiskWroteIt) {
  if (!have_tool("sfdisk") || !have_tool("tmux")) GTEST_SKIP() << "needs sfdisk and tmux";
  TempDir dir;
  const std::string image = dir.file("HD0.IMG");
  ASSERT_EQ(run_command("truncate -s 64M " + shell_quote(image)).status, 0);
  // A primary FAT32 partition, an extended one (its type the parameter),
  // and two logical partitions inside it.
  const std::string script = std::string("label: dos\n") +
                             "start=2048, size=20480, type=c, bootable\n" +
                             "start=22528, type=" + GetParam() + "\n" +
                             "start=24576, size=10240, type=83\n" +
                             "start=36864, size=8192, type=7\n";
  write_file(dir.file("table"), script);
  ASSERT_EQ(run_command("PATH=$PATH:/usr/sbin:/sbin sfdisk -q " + shell_quote(image) + " < " +
                        shell_quote(dir.file("table")))
                .status,
            0);
  const std::vector<DumpedPartition> parts = dump(image);
  ASSERT_EQ(parts.size(), 4u);

  TmuxSession tmux(dir.path(), SARVELT_BINARY, 80, 25);
  ASSERT_TRUE(tmux.wait_for("Please input start sector(HEX):"));
  const std::vector<std::string> screen = tmux.capture();
  ASSERT_GE(screen.size(), 9u);
  EXPECT_EQ(screen[0], " Sarvelt 0.1.60.2008");
  EXPECT_EQ(screen[2], " Hard disk number : 0x80");
  EXPECT_EQ(screen[3], " NO. State   Start      Max       System      Size");
  // Level 0: the primary partition (the extended entry never is a row);
  // levels 1 and 2: the logical partitions, at whole-disk sector numbers.
  EXPECT_EQ(screen[4], row(0, parts[0]));
  EXPECT_EQ(screen[5], row(1, parts[2]));
  EXPECT_EQ(screen[6], row(2, parts[3]));
  EXPECT_EQ(screen[7], "");
  EXPECT_EQ(screen[8], " Please input start sector(HEX):");
  tmux.send_keys("ffffffff\n");
  EXPECT_TRUE(tmux.wait_exit());
}

INSTANTIATE_TEST_SUITE_P(ExtendedTypes, RealTable, ::testing::Values("5", "f"));

}  // namespace
}  // namespace sarvelt::testing
