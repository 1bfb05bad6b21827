// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of the list of disks, from what the host and the disk told.
#include "control/disk_inventory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "platform/disk/disk_service.h"

namespace sarvelt {
namespace {

// A row gives only its difference from a common entry: fill changes that entry, and line is the
// exact text that must come out.
struct EntryCase {
  const char* label;
  std::function<void(DiskEntry&)> fill;
  const char* line;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.label; }

class DiskEntryLine : public ::testing::TestWithParam<EntryCase> {};

// Every row starts from the same entry, a readable image file with a partition table, and fill
// runs last so that its changes win. A new default set here shows in every row that does not
// override it.
TEST_P(DiskEntryLine, SaysWhatTheDiskIs) {
  DiskEntry entry;
  entry.drive = "hd0";
  entry.path = "HD0.IMG";
  // 0x40000 is 262144 sectors; at 512 bytes each that is 134217728 bytes, the 128 MB of the
  // expected lines.
  entry.sectors = 0x40000;
  entry.size_known = true;
  entry.facts.image_file = true;
  entry.sector_zero = {SectorZero::kPartitionTable, ""};
  GetParam().fill(entry);
  char line[512];
  format_disk_entry(entry, line, sizeof line);
  EXPECT_STREQ(line, GetParam().line);
}

// The parts of a line come in a fixed order: drive, path, link target, kind or model, fixed or
// removable, size, then either what sector 0 holds or the problem. A part that is not known drops
// out together with its separator.
INSTANTIATE_TEST_SUITE_P(
    Disks, DiskEntryLine,
    ::testing::Values(
        EntryCase{"ImageFile", [](DiskEntry&) {},
                  "hd0  HD0.IMG: image file, 40000 sectors (hex), 128 MB; sector 0: partition "
                  "table"},
        EntryCase{"LinkToALoopDevice",
                  [](DiskEntry& e) {
                    e.drive = "hd1";
                    e.path = "HD1.IMG";
                    // A target that is not empty adds " -> " and the target after the path.
                    std::snprintf(e.facts.target, sizeof e.facts.target, "/dev/loop3");
                    e.facts.image_file = false;
                    std::snprintf(e.facts.model, sizeof e.facts.model, "loop device of /x/card.img");
                    e.facts.removable = 0;
                    // The second member names the file system and is put into the sentence; the
                    // rows with other kinds leave it empty.
                    e.sector_zero = {SectorZero::kFileSystem, "FAT32"};
                  },
                  "hd1  HD1.IMG -> /dev/loop3: loop device of /x/card.img, fixed, 40000 "
                  "sectors (hex), 128 MB; sector 0: a FAT32 file system, no partition table "
                  "(use --whole-disk)"},
        EntryCase{"RemovableCardOfGigabytes",
                  [](DiskEntry& e) {
                    e.path = "/dev/sdb";
                    e.facts.image_file = false;
                    std::snprintf(e.facts.model, sizeof e.facts.model, "Generic STORAGE DEVICE");
                    e.facts.removable = 1;
                    // That is 62333952 sectors or 31914983424 bytes; divided by 2^30 it gives the
                    // 29.7 GB of the line, so sizes are shown in binary units.
                    e.sectors = 0x3b72400;  // 31.9 GB as sold
                    e.sector_zero = {SectorZero::kNoSignature, ""};
                  },
                  "hd0  /dev/sdb: Generic STORAGE DEVICE, removable, 3b72400 sectors (hex), "
                  "29.7 GB; sector 0: no partition table (use --whole-disk)"},
        EntryCase{"NamedByPath",
                  [](DiskEntry& e) {
                    // With no drive name the line begins at the path, without the two blanks that
                    // otherwise follow the drive.
                    e.drive = "";
                    e.path = "card.img";
                    e.sector_zero = {SectorZero::kEmptyPartitionTable, ""};
                  },
                  "card.img: image file, 40000 sectors (hex), 128 MB; sector 0: a partition "
                  "table with no partition (use --whole-disk)"},
        EntryCase{"NotReadableButSized",
                  [](DiskEntry& e) {
                    e.path = "/dev/sda";
                    e.facts.image_file = false;
                    std::snprintf(e.facts.model, sizeof e.facts.model, "QEMU HARDDISK");
                    e.facts.removable = 0;
                    e.size_known = true;
                    // sector_zero still says partition table here, yet the line must not: a
                    // problem takes the place of the sector 0 part, while the size, being known,
                    // stays.
                    e.problem = "cannot be read: Permission denied (reading a disk needs root)";
                  },
                  "hd0  /dev/sda: QEMU HARDDISK, fixed, 40000 sectors (hex), 128 MB; cannot be "
                  "read: Permission denied (reading a disk needs root)"},
        EntryCase{"NothingKnown",
                  [](DiskEntry& e) {
                    // With neither size nor model known, the line goes straight from the path to
                    // the problem.
                    e.size_known = false;
                    e.facts.image_file = false;
                    e.sectors = 0;
                    e.problem = "cannot be read: a FIFO, not a disk (a disk is an image file or "
                                "a block device)";
                  },
                  "hd0  HD0.IMG: cannot be read: a FIFO, not a disk (a disk is an image file "
                  "or a block device)"},
        EntryCase{"EmptyImage",
                  [](DiskEntry& e) {
                    // A known size of zero is printed as 0 sectors, unlike an unknown size, which
                    // is left out.
                    e.sectors = 0;
                    e.problem = "sector 0 is past the end of the disk (0 bytes) (use --whole-disk)";
                  },
                  "hd0  HD0.IMG: image file, 0 sectors (hex), 0 MB; sector 0 is past the end "
                  "of the disk (0 bytes) (use --whole-disk)"},
        EntryCase{"DeviceThatTellsNoEnd",
                  [](DiskEntry& e) {
                    e.path = "/dev/sdz";
                    e.facts.image_file = false;
                    e.facts.removable = 1;
                    // This value means that the device told no end, so the line says "size untold"
                    // and prints no number, although size_known is set.
                    e.sectors = DiskService::kNoEnd;
                  },
                  "hd0  /dev/sdz: removable, size untold; sector 0: partition table"},
        // What the file system and the host told, escaped: the path, where
        // the link leads, the model.
        EntryCase{"ControlsInTheNames",
                  [](DiskEntry& e) {
                    e.drive = "hd1";
                    e.path = "HD1.IMG";
                    // Escape and bell turn into four visible characters each, the line feed into a
                    // backslash and an n, so a name can neither drive the terminal nor break the
                    // line.
                    std::snprintf(e.facts.target, sizeof e.facts.target, "/x/\x1b]0;owned\x07\n");
                    e.facts.image_file = false;
                    std::snprintf(e.facts.model, sizeof e.facts.model, "Card\rReader");
                    e.facts.removable = 1;
                  },
                  "hd1  HD1.IMG -> /x/\\x1b]0;owned\\x07\\n: Card\\rReader, removable, 40000 "
                  "sectors (hex), 128 MB; sector 0: partition table"},
        EntryCase{"ControlsInAPathNamed",
                  [](DiskEntry& e) {
                    e.drive = "";
                    // 0x7f is escaped as well, although it lies above the printable characters and
                    // not below them.
                    e.path = "./\x7f\x01.img";
                  },
                  "./\\x7f\\x01.img: image file, 40000 sectors (hex), 128 MB; sector 0: partition "
                  "table"}),
    [](const auto& instance) { return std::string(instance.param.label); });

// A line cut short by its buffer stops before an escape that does not fit,
// and nothing follows it.
TEST(DiskEntryLineCut, StopsBeforeAnEscapeThatDoesNotFit) {
  DiskEntry entry;
  entry.drive = "hd0";
  entry.path = "HD0\x1b.IMG";
  // The terminating zero needs one of the ten bytes. After the eight characters of "hd0  HD0" only
  // one is left, and the escape wants four, so none of it is written.
  char line[10];  // "hd0  HD0" and two bytes of "\x1b"
  format_disk_entry(entry, line, sizeof line);
  EXPECT_STREQ(line, "hd0  HD0");
}

}  // namespace
}  // namespace sarvelt
