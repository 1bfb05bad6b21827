// SPDX-License-Identifier: GPL-3.0-or-later
// The host file service: binary streams, "\" paths, directories, close all.
#include "platform/files/host_files.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "disk/sector_reader.h"
#include "platform/disk/host_disk_service.h"
#include "support/host_fixtures.h"

namespace sarvelt {
namespace {

using testing::read_file;
using testing::write_file;

// Exercises the host file service by writing through its streams and then reading the resulting
// files back independently with read_file. Names go to the service relative and with backslashes,
// while many checks use full paths from dir_, so both meet only because the temporary directory is
// the current one. The first tests cover round trips, emptying, directories, buffering and stream
// slots. The parameterized ones open a disk image, put something in the output's place, and check
// that create_log refuses or creates as the table says and that the image keeps its bytes.
std::string host_name(const char* name) {
  char path[256];
  HostFileService::host_path(name, path, sizeof path);
  return path;
}

// GoogleTest builds a new fixture for each test, so streams left open in one test take no slots
// from the next.
class HostFiles : public testing::InTempDirectory {
 protected:
  HostFileService files;
};

TEST_F(HostFiles, BytesPassUnchangedBothWays) {
  // CR LF and 0x1A are what a text-mode stream may translate or take for the end of the file.
  const std::string record = "   1a2b0,      18, 1a2\r\n\x1a\0end";
  Stream* out = files.create("SARVELT.LOG");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->write(record.data(), record.size()), record.size());
  EXPECT_EQ(out->write(record.data(), 0), 0u);
  ASSERT_TRUE(files.close(out));
  Stream* in = files.open_read("SARVELT.LOG");
  ASSERT_NE(in, nullptr);
  std::string back;
  // c is an int so that the end mark -1 stays distinct from a byte 0xFF.
  for (int c; (c = in->get()) != -1;) back += static_cast<char>(c);
  EXPECT_EQ(back, record);
  files.close(in);
}

TEST_F(HostFiles, CreateEmptiesAnExistingFile) {
  write_file(dir_.file("JPEGERR.LOG"), "old contents that must go");
  Stream* out = files.create("JPEGERR.LOG");
  ASSERT_NE(out, nullptr);
  // Three bytes replace 25; if the file were not emptied, the last 22 old ones would still follow
  // "new".
  out->write("new", 3);
  files.close(out);
  EXPECT_EQ(read_file(dir_.file("JPEGERR.LOG")), "new");
}

// A name that is a hard link to another file (the user's, or the disk
// image's backing file) is made afresh: the other name keeps its bytes.
TEST_F(HostFiles, ANameSharedWithAnotherFileIsMadeAfreshAndTheOtherKeepsItsBytes) {
  write_file(dir_.file("keep.jpg"), "the user's own photo");
  ASSERT_TRUE(files.make_directory("JPEGFIND"));
  for (const char* name : {"JPEGFIND\\00000010.JPG", "SARVELT.LOG"}) {
    SCOPED_TRACE(name);
    const std::string path = host_name(name);
    // link() fails if the new name exists, so neither name may have been created earlier in the
    // test. It raises the link count of keep.jpg to 2.
    ASSERT_EQ(::link(dir_.file("keep.jpg").c_str(), path.c_str()), 0);
    // The comparison goes through std::string because == on two char pointers would compare
    // addresses. The two names take different routes, so both create and create_log are held to
    // the rule.
    Stream* out = std::string(name) == "SARVELT.LOG" ? files.create_log(name) : files.create(name);
    ASSERT_NE(out, nullptr);
    out->write("recovered", 9);
    ASSERT_TRUE(files.close(out));
    EXPECT_EQ(read_file(dir_.file("keep.jpg")), "the user's own photo");
    EXPECT_EQ(read_file(path), "recovered");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // A count of 1 shows that the name got a file of its own; writing into the shared one would
    // have left it at 2.
    EXPECT_EQ(info.st_nlink, 1u);
  }
}

TEST_F(HostFiles, BackslashPathsLandInTheDirectory) {
  EXPECT_TRUE(files.make_directory("JPEGFIND"));
  EXPECT_TRUE(files.make_directory("JPEGFIND"));  // already there: used
  Stream* out = files.create("JPEGFIND\\0001A2B0.JPG");
  ASSERT_NE(out, nullptr);
  out->write("\xff\xd8", 2);
  files.close(out);
  EXPECT_EQ(read_file(dir_.file("JPEGFIND/0001A2B0.JPG")), "\xff\xd8");
}

TEST_F(HostFiles, AFileWhereTheDirectoryShouldBe) {
  write_file(dir_.file("JPEGFAIL"), "x");
  // An existing directory counts as success but an existing plain file does not, so the result
  // cannot rest on the name merely being taken.
  EXPECT_FALSE(files.make_directory("JPEGFAIL"));
  EXPECT_EQ(files.create("JPEGFAIL\\00000000.JPG"), nullptr);
  EXPECT_EQ(files.open_read("MISSING.LOG"), nullptr);
}

TEST_F(HostFiles, CloseAllPutsEveryBufferedByteInItsFile) {
  Stream* a = files.create("A.LOG");
  Stream* b = files.create("B.LOG");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->write("first", 5);
  b->write("second", 6);
  // Neither stream is closed singly, so close_all alone has to write out the 5 and 6 buffered
  // bytes.
  files.close_all();
  EXPECT_EQ(read_file(dir_.file("A.LOG")), "first");
  EXPECT_EQ(read_file(dir_.file("B.LOG")), "second");
  // Every slot is free again.
  for (int i = 0; i < HostFileService::kMaxStreams; ++i) ASSERT_NE(files.create("C.LOG"), nullptr);
  // The loop left kMaxStreams streams open, all on the same name, so this request finds no slot
  // and gets null rather than a reused stream.
  EXPECT_EQ(files.create("C.LOG"), nullptr);
}

// What stands in an output's place before it is created, and what the
// creation must do: refuse it (leaving it and what it names untouched), or
// create the file. The disk being read is the image "disk.img", open in a
// host disk service as HD0.IMG.
struct OutputCase {
  const char* name;
  void (*prepare)();   // in the current directory, which holds disk.img
  const char* output;  // the program's name of the file
  bool created;
};

void write_other() { write_file("other.txt", "keep me"); }

// A hard link to the open disk is refused, whereas one to an unrelated file is replaced by a fresh
// file in the test above. The FIFO case would hang, not fail, if the open waited for a reader.
const OutputCase kOutputCases[] = {
    {"PlainFileIsEmptied", [] { write_file("SARVELT.LOG", "old records"); }, "SARVELT.LOG", true},
    {"LinkToTheDiskIsRefused", [] { ASSERT_EQ(symlink("disk.img", "JPEGERR.LOG"), 0); },
     "JPEGERR.LOG", false},
    {"HardLinkToTheDiskIsRefused", [] { ASSERT_EQ(link("disk.img", "SARVELT.LOG"), 0); },
     "SARVELT.LOG", false},
    {"LinkToAnotherFileIsRefused",
     [] {
       // The target must exist first, or this would be the dangling-link case over again.
       write_other();
       ASSERT_EQ(symlink("other.txt", "SARVELT.LOG"), 0);
     },
     "SARVELT.LOG", false},
    {"DanglingLinkIsRefused", [] { ASSERT_EQ(symlink("made.txt", "SARVELT.LOG"), 0); },
     "SARVELT.LOG", false},
    {"FifoIsRefusedWithoutWaiting", [] { ASSERT_EQ(mkfifo("SARVELT.LOG", 0666), 0); },
     "SARVELT.LOG", false},
    {"DirectoryIsRefused", [] { ASSERT_EQ(mkdir("SARVELT.LOG", 0777), 0); }, "SARVELT.LOG", false},
    {"DirectoryLinkedElsewhereIsUsed",
     [] {
       ASSERT_EQ(mkdir("elsewhere", 0777), 0);
       ASSERT_EQ(symlink("elsewhere", "JPEGFIND"), 0);
     },
     "JPEGFIND\\00000800.JPG", true},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class OutputRule : public testing::InTempDirectory,
                   public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputRule, CreatesOnlyPlainFilesThatAreNotTheDisk) {
  const OutputCase& c = GetParam();
  const std::string disk_bytes(4096, '\x5A');
  write_file("disk.img", disk_bytes);
  ASSERT_EQ(symlink("disk.img", "HD0.IMG"), 0);
  HostDiskService disk;
  uint8_t sector[512];
  ASSERT_EQ(read_sectors(disk, 1, 0, sector, 0x80, ReadStream::kBlocks), 0);  // the disk is open
  // An ASSERT inside prepare returns only from prepare, so the failure has to be caught here to
  // stop the test.
  ASSERT_NO_FATAL_FAILURE(c.prepare());
  struct stat before {};
  // lstat looks at the entry itself, so a dangling link counts as being there.
  const bool was_there = lstat(host_name(c.output).c_str(), &before) == 0;

  HostFileService files;
  Stream* out = files.create_log(c.output);
  EXPECT_EQ(out != nullptr, c.created);
  if (out != nullptr) {
    ASSERT_EQ(out->write("new", 3), 3u);
    // A log's record is in the file as soon as it is written.
    EXPECT_EQ(read_file(host_name(c.output)), "new");
    files.close(out);
  } else if (was_there) {
    struct stat after {};
    ASSERT_EQ(lstat(host_name(c.output).c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // The same inode and mode mean the refused entry was neither removed and remade nor changed in
    // kind or permissions.
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  EXPECT_EQ(read_file("disk.img"), disk_bytes);
  struct stat made {};
  EXPECT_NE(lstat("made.txt", &made), 0) << "a dangling link's target was created";
  // Only the case that calls write_other has this file.
  if (lstat("other.txt", &made) == 0) {
    EXPECT_EQ(read_file("other.txt"), "keep me");
  }
}

INSTANTIATE_TEST_SUITE_P(InPlace, OutputRule, ::testing::ValuesIn(kOutputCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Something that is no regular file in an output's place is refused without
// being opened: the open of a device or a FIFO has effects of its own (a
// FIFO's reader would get the end of its input).
TEST_F(HostFiles, AFifoInAnOutputsPlaceIsNeverOpenedEvenWithAReader) {
  ASSERT_EQ(mkfifo("SARVELT.LOG", 0666), 0);
  const int reader = ::open("SARVELT.LOG", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, "SARVELT.LOG", IN_OPEN), 0);
  EXPECT_EQ(files.create_log("SARVELT.LOG"), nullptr);
  EXPECT_EQ(files.create("SARVELT.LOG"), nullptr);
  alignas(inotify_event) char events[512];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the FIFO was opened";
  ::close(watch);
  ::close(reader);
}

TEST_F(HostFiles, AnImageIsHeldInItsBufferUntilClosed) {
  Stream* image = files.create("IMAGE.JPG");
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->write("abc", 3), 3u);
  // With create, three bytes stay in the buffer until the close; a log from create_log shows them
  // at once.
  EXPECT_EQ(read_file(dir_.file("IMAGE.JPG")), "");
  ASSERT_TRUE(files.close(image));
  EXPECT_EQ(read_file(dir_.file("IMAGE.JPG")), "abc");
}

TEST(HostPath, TurnsBackslashesIntoSlashesAndRefusesWhatDoesNotFit) {
  char out[32];
  ASSERT_TRUE(HostFileService::host_path("JPEGFIND\\0001A2B0.JPG", out, sizeof out));
  EXPECT_STREQ(out, "JPEGFIND/0001A2B0.JPG");
  // The path has 8 + 1 + 12 = 21 characters, so with its terminating zero it needs 22 bytes and 21
  // are one too few.
  EXPECT_FALSE(HostFileService::host_path("JPEGFIND\\0001A2B0.JPG", out, 21));
}

}  // namespace
}  // namespace sarvelt
