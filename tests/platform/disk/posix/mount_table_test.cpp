// SPDX-License-Identifier: GPL-3.0-or-later
// Lines of the mount table as the kernel writes them, and the options of a
// file system: what the checks on a file system with no block device of
// its own read to find what it stands on.
#include "platform/disk/posix/mount_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <string>

#include "support/host_fixtures.h"

namespace sarvelt {
namespace {

// Expected values from mount_id on are compared only where parsed is true, so the refused lines
// fill them with zeros and empty strings.
struct LineCase {
  // Becomes part of the test's name, so it must be unique in its table and hold nothing but
  // letters, digits and underscores.
  const char* name;
  const char* line;
  bool parsed;
  uint64_t mount_id;
  unsigned major_number;
  unsigned minor_number;
  const char* type;
  const char* source;
  const char* options;
};

// Lets a failing test show the case's name where gtest would otherwise dump the bytes of the
// struct.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// The number of optional fields before the lone "-" varies: none in the btrfs line, three in the
// fuse.ext4 one. The type is therefore found from the separator, not from a fixed column. "\\040"
// puts a backslash and three octal digits into the line, which must come back as one blank in the
// source.
const LineCase kLines[] = {
    {"AKernelFileSystem",
     "36 25 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n", true, 36, 8, 1,
     "ext4", "/dev/sda1", "rw,errors=remount-ro"},
    {"BtrfsWithNoOptionalField",
     "51 32 0:44 / /mnt/card rw,relatime - btrfs /dev/loop0p1 rw,space_cache=v2,subvolid=5\n", true,
     51, 0, 44, "btrfs", "/dev/loop0p1", "rw,space_cache=v2,subvolid=5"},
    {"SeveralOptionalFields",
     "60 1 0:52 / /x rw shared:7 master:3 propagate_from:2 - fuse.ext4 /a/card.img "
     "rw,user_id=0,group_id=0\n",
     true, 60, 0, 52, "fuse.ext4", "/a/card.img", "rw,user_id=0,group_id=0"},
    {"ABlankInTheSource", "70 1 0:60 / /m\\040n rw - fuse /data/my\\040card.img rw,user_id=1000\n",
     true, 70, 0, 60, "fuse", "/data/my card.img", "rw,user_id=1000"},
    {"NoSeparator", "36 25 8:1 / / rw,relatime ext4 /dev/sda1 rw\n", false, 0, 0, 0, "", "", ""},
    {"NoDeviceNumber", "36 25 sda / / rw - ext4 /dev/sda1 rw\n", false, 0, 0, 0, "", "", ""},
    {"CutAfterTheType", "36 25 8:1 / / rw - ext4\n", false, 0, 0, 0, "", "", ""},
    {"Empty", "", false, 0, 0, 0, "", "", ""},
};

class MountLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(MountLine, GivesTheMountAndItsFileSystem) {
  const LineCase& c = GetParam();
  uint64_t id = 0;
  MountEntry entry;
  ASSERT_EQ(parse_mount_line(c.line, &id, &entry), c.parsed);
  // A refused line promises nothing about id and entry, so they are not looked at.
  if (!c.parsed) return;
  EXPECT_EQ(id, c.mount_id);
  // The "8:1" of a line has to arrive as one packed device number, here makedev(8, 1).
  EXPECT_EQ(entry.device, makedev(c.major_number, c.minor_number));
  EXPECT_STREQ(entry.type, c.type);
  EXPECT_STREQ(entry.source, c.source);
  EXPECT_STREQ(entry.options, c.options);
}

INSTANTIATE_TEST_SUITE_P(Lines, MountLine, ::testing::ValuesIn(kLines),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct OptionCase {
  const char* name;
  const char* options;
  const char* option;
  const char* value;  // nullptr: not there
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

// The name has to match whole: asked for user_id in "rw,user=1,user_id=7", the lookup must pass
// over user=1 and give 7. An escaped comma belongs to the value and does not end it, so "/a\\,b"
// gives "/a,b".
const OptionCase kOptions[] = {
    {"InTheMiddle", "rw,lowerdir=/l,upperdir=/u,workdir=/w", "upperdir", "/u"},
    {"First", "user_id=0,group_id=0", "user_id", "0"},
    {"Last", "rw,lowerdir=/l,upperdir=/u,workdir=/w", "workdir", "/w"},
    {"ABlankEscaped", "rw,upperdir=/my\\040disk/up", "upperdir", "/my disk/up"},
    {"ACommaEscaped", "rw,upperdir=/a\\,b,workdir=/w", "upperdir", "/a,b"},
    {"ANameThatOnlyStartsTheSame", "rw,user=1,user_id=7", "user_id", "7"},
    {"NotAValueButAFlag", "rw,upperdir", "upperdir", nullptr},
    {"Missing", "rw,lowerdir=/l", "upperdir", nullptr},
};

class MountOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(MountOption, GivesItsValueUnescaped) {
  const OptionCase& c = GetParam();
  char value[64];
  ASSERT_EQ(mount_option(c.options, c.option, value, sizeof value), c.value != nullptr);
  // The buffer starts uninitialised, so it is read only after a lookup that should have filled it.
  if (c.value != nullptr) {
    EXPECT_STREQ(value, c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, MountOption, ::testing::ValuesIn(kOptions),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(MountOption, AValueThatDoesNotFitIsNotGiven) {
  // "/a/long/path" needs 13 bytes with its terminator; with 4 the lookup must report failure
  // rather than hand back a shortened path.
  char value[4];
  EXPECT_FALSE(mount_option("upperdir=/a/long/path", "upperdir", value, sizeof value));
}

// The table of this process: the mount of the current directory is found
// by its number, as the checks find it.
TEST(MountTable, FindsTheMountOfTheRootDirectory) {
  if (testing::emulated()) GTEST_SKIP() << "the emulator's mount numbers are the host's own";
  // The word struct is needed because the function statx has the same name and hides the type.
  struct statx root {};
  ASSERT_EQ(statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &root), 0);
  // The kernel sets this bit in stx_mask only when it filled in stx_mnt_id; without it the number
  // below would mean nothing.
  if ((root.stx_mask & STATX_MNT_ID) == 0) GTEST_SKIP() << "the kernel tells no mount number";
  MountEntry entry;
  ASSERT_TRUE(find_mount(root.stx_mnt_id, 0, &entry));
  EXPECT_EQ(entry.device, makedev(root.stx_dev_major, root.stx_dev_minor));
  EXPECT_NE(entry.type[0], '\0');
  // A number no mount is expected to have: the search must end in false, not in the last entry it
  // read.
  EXPECT_FALSE(find_mount(UINT64_MAX, 0, &entry));
}

}  // namespace
}  // namespace sarvelt
