// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows host services on real files, run under Wine: disks read in
// whole device sectors, HD<n>.IMG, files written in binary and never
// through a link, and a pipe on standard input.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/sector_reader.h"
#include "platform/disk/host_disk_service.h"
#include "platform/disk/windows/disk_service_windows.h"
#include "platform/files/host_files.h"
#include "platform/console/input_stream.h"
#include "platform/staging/host_staging_area.h"
#include "platform/console/windows/terminal_console_windows.h"

namespace sarvelt {
namespace {

// Byte i of an image: differs from sector to sector and along each one.
char image_byte(size_t i) { return static_cast<char>((i / 512) * 37 + (i % 512) + 1); }

// Each byte follows from its offset alone, so a test can check any slice without keeping the
// image: byte 2560, the start of sector 5, is 5 * 37 + 0 + 1 = 186.
std::string image_bytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = image_byte(i);
  return bytes;
}

// ASSERT_ macros need a void function and leave only this helper, so after a failure here the
// calling test still runs on.
void write_whole(const char* name, const std::string& bytes) {
  const HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, bytes.size());
}

std::string read_whole(const char* name) {
  const HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  // A marker text instead of an empty string, so that a comparison tells a missing file from an
  // empty one.
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

void remove_tree(const std::string& path) {
  WIN32_FIND_DATAA entry;
  const HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      const std::string inner = path + "\\" + name;
      // Only real directories are entered. A directory that is a reparse point, such as a link, is
      // removed itself, so nothing behind it is deleted.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        remove_tree(inner);
      } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryA(inner.c_str());
      } else {
        DeleteFileA(inner.c_str());
      }
    } while (FindNextFileA(find, &entry));
    // The search handle is closed before the directory is removed, because an open one would keep
    // the directory in use. RemoveDirectoryA also needs it empty, hence the walk first.
    FindClose(find);
  }
  RemoveDirectoryA(path.c_str());
}

// Each test runs in a fresh directory of its own, the current directory.
class InDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char name[MAX_PATH];
    GetTempFileNameA(temp, "sar", 0, name);  // a unique name, made as a file
    // The file only reserved the name; it has to go before a directory can be made under it.
    DeleteFileA(name);
    ASSERT_TRUE(CreateDirectoryA(name, nullptr)) << name;
    directory_ = name;
    GetCurrentDirectoryA(sizeof previous_, previous_);
    ASSERT_TRUE(SetCurrentDirectoryA(name));
  }
  void TearDown() override {
    // Windows does not remove a process's current directory, so the test steps out before the tree
    // is deleted.
    SetCurrentDirectoryA(previous_);
    remove_tree(directory_);
  }

  std::string directory_;
  char previous_[MAX_PATH] = {};
};

// ---------------------------------------------------------------------------
// A device read in whole sectors.

struct SpanCase {
  const char* name;
  // The device's sector size in bytes, handed to read_disk_span; 1 stands for an image file, which
  // can be read at any offset.
  uint32_t unit;
  // Where the request starts, in bytes. It need not be a multiple of `unit` and may lie past the
  // end of the image.
  uint64_t offset;
  size_t count;
};

// The image: 300 KiB and a torn last sector of 100 bytes.
constexpr size_t kImageBytes = (300u << 10) + 100;

// The image ends at byte 307300. The request from 3584 for 1024 bytes ends at 4608 and so crosses
// the 4096 boundary. The one starting 512 bytes before 300 KiB can get only 612 of its 2048 bytes,
// the torn sector gives 100 of 512, and the one at 400 KiB gives none.
const SpanCase kSpanCases[] = {
    {"WholeSectorsOf4096", 4096, 8192, 16384},
    {"OneSmallSectorInsideALargeOne", 4096, 512, 512},
    {"AcrossTwoLargeSectors", 4096, 3584, 1024},
    {"MoreThanTheBounceBufferUnaligned", 4096, 512, 200u << 10},
    {"RunsPastTheEndOfTheDisk", 4096, (300u << 10) - 512, 2048},
    {"TheTornLastSector", 512, 300u << 10, 512},
    {"WhollyPastTheEnd", 512, 400u << 10, 512},
    {"AnImageFileAtAnyOffset", 1, 1000, 3333},
};

// googletest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the struct's raw bytes.
void PrintTo(const SpanCase& c, std::ostream* out) { *out << c.name; }

class DiskSpanTest : public InDirectory, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(DiskSpanTest, ReturnsExactlyTheDisksBytesUpToItsEnd) {
  const SpanCase& c = GetParam();
  const std::string image = image_bytes(kImageBytes);
  write_whole("DISK.IMG", image);
  const HANDLE handle = CreateFileA("DISK.IMG", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  std::vector<uint8_t> out(c.count, 0xEE);
  const size_t got = read_disk_span(handle, kImageBytes, c.unit, out.data(), c.count, c.offset);
  CloseHandle(handle);
  // The offset is compared first because the subtraction is unsigned: for a request past the end
  // it would wrap to a huge number, and the whole count would be expected instead of 0.
  const size_t expected =
      c.offset >= kImageBytes ? 0 : std::min<size_t>(c.count, kImageBytes - c.offset);
  ASSERT_EQ(got, expected);
  for (size_t i = 0; i < got; ++i)
    ASSERT_EQ(static_cast<char>(out[i]), image[c.offset + i]) << "byte " << i;
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, DiskSpanTest, ::testing::ValuesIn(kSpanCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// ---------------------------------------------------------------------------
// HD<n>.IMG through the disk service.

TEST_F(InDirectory, ReadsSectorsOfHdNImg) {
  write_whole("HD2.IMG", image_bytes(32 * 512));
  HostDiskService disk;
  uint8_t buffer[4096];
  // Drive 0x80 + n reads HD<n>.IMG, so 0x82 is HD2.IMG. The buffer holds exactly the 8 sectors
  // asked for, 5 to 12, and 0 means that all of them were read.
  ASSERT_EQ(read_sectors(disk, 8, 5, buffer, 0x82, ReadStream::kBlocks), 0);
  for (size_t i = 0; i < sizeof buffer; ++i)
    ASSERT_EQ(static_cast<char>(buffer[i]), image_byte(5 * 512 + i)) << i;
}

TEST_F(InDirectory, AReadPastTheEndFailsAndZeroFillsWhatIsMissing) {
  write_whole("HD0.IMG", image_bytes(12 * 512 + 100));  // 12 whole sectors and a torn one
  HostDiskService disk;
  uint8_t buffer[4096];
  // Filled with a value other than 0, so that zeros found afterwards must have been written by the
  // read.
  std::memset(buffer, 0xEE, sizeof buffer);
  // Sectors 8 to 15 are asked for and only 8 to 11 are whole, so 2048 bytes come from the image
  // and the rest are zeros. That includes the 100 bytes the torn sector 12 does hold: a sector
  // counts whole or not at all. Its first byte would be 189, so a partial copy would show.
  EXPECT_EQ(read_sectors(disk, 8, 8, buffer, 0x80, ReadStream::kBlocks), 1);
  for (size_t i = 0; i < 4 * 512; ++i)
    ASSERT_EQ(static_cast<char>(buffer[i]), image_byte(8 * 512 + i)) << i;
  for (size_t i = 4 * 512; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0) << i;
  // Filled again, since the second half is already zero from the read before and would prove
  // nothing. Sector 4000 lies wholly past the end, so the entire buffer must be cleared.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(read_sectors(disk, 8, 4000, buffer, 0x80, ReadStream::kBlocks), 1);
  for (uint8_t byte : buffer) ASSERT_EQ(byte, 0);
}

TEST_F(InDirectory, TheImageNamesTheDiskAndItsAbsenceFallsToThePhysicalDrive) {
  write_whole("HD3.IMG", image_bytes(512));
  char path[128];
  // disk_path takes the plain number n, where read_sectors takes the drive number 0x80 + n.
  HostDiskService::disk_path(3, path, sizeof path);
  EXPECT_STREQ(path, "HD3.IMG");
  HostDiskService::disk_path(9, path, sizeof path);
  // With no HD9.IMG, the path is either the physical drive's or empty, depending on the host.
  // Where a drive is named, the test stops after checking its name, as what a read from it returns
  // cannot be foretold.
  if (path[0] != '\0') {
    EXPECT_STREQ(path, "\\\\.\\PhysicalDrive9");
    return;
  }
  HostDiskService disk;  // no disk behind drive 0x89: every read fails
  uint8_t buffer[512];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(read_sectors(disk, 1, 0, buffer, 0x89, ReadStream::kBlocks), 1);
  for (uint8_t byte : buffer) ASSERT_EQ(byte, 0);
}

TEST_F(InDirectory, TheDiskIsOpenedForReadingOnlyAndOthersMayWriteIt) {
  write_whole("HD1.IMG", image_bytes(8 * 512));
  // An open that asked for write access would fail on a read-only file, so the successful read
  // below shows that only read access was asked for.
  SetFileAttributesA("HD1.IMG", FILE_ATTRIBUTE_READONLY);
  HostDiskService disk;
  uint8_t buffer[512];
  ASSERT_EQ(read_sectors(disk, 1, 7, buffer, 0x81, ReadStream::kBlocks), 0);
  // The attribute has to go before the writer's open, which would otherwise fail for that reason
  // and say nothing about sharing. DeleteFileA would also refuse the file at clean-up.
  SetFileAttributesA("HD1.IMG", FILE_ATTRIBUTE_NORMAL);
  // Open meanwhile: another program may still open it for writing.
  const HANDLE writer = CreateFileA("HD1.IMG", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  // The disk service is still in scope here with the image open, so this succeeds only if its
  // handle shares write access.
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_EQ(read_whole("HD1.IMG"), image_bytes(8 * 512));
}

// ---------------------------------------------------------------------------
// Files.

TEST_F(InDirectory, FilesAreWrittenAndReadInBinaryUnderBackslashNames) {
  HostFileService files;
  ASSERT_TRUE(files.make_directory("JPEGFIND"));
  ASSERT_TRUE(files.make_directory("JPEGFIND"));  // an existing one is used
  // These bytes show a stream in text mode: it would write a carriage return before the bare line
  // feed, and on reading could take 0x1A as the end of the file.
  const std::string bytes = std::string("\xFF\xD8 line\r\nlf\n\x1A after Ctrl-Z\r", 25);
  Stream* out = files.create("JPEGFIND\\0001A2B0.JPG");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->write(bytes.data(), bytes.size()), bytes.size());
  ASSERT_TRUE(files.close(out));
  EXPECT_EQ(read_whole("JPEGFIND\\0001A2B0.JPG"), bytes);
  Stream* in = files.open_read("JPEGFIND\\0001A2B0.JPG");
  ASSERT_NE(in, nullptr);
  std::string back;
  // get() returns a byte as a number from 0 to 255 and -1 at the end. The first byte is 0xFF, so a
  // sign-extended char would look like the end and leave `back` empty.
  for (int c = in->get(); c != -1; c = in->get()) back += static_cast<char>(c);
  EXPECT_EQ(back, bytes);
  files.close_all();
}

TEST_F(InDirectory, CreatingEmptiesAnOldFileAndFailsOnADirectory) {
  // Far longer than the two bytes written next, so that any old content left behind would show in
  // the comparison.
  write_whole("SARVELT.LOG", std::string(5000, 'x'));
  HostFileService files;
  Stream* out = files.create("SARVELT.LOG");
  ASSERT_NE(out, nullptr);
  out->write("ab", 2);
  ASSERT_TRUE(files.close(out));
  EXPECT_EQ(read_whole("SARVELT.LOG"), "ab");
  ASSERT_TRUE(CreateDirectoryA("JPEGERR.LOG", nullptr));
  EXPECT_EQ(files.create("JPEGERR.LOG"), nullptr);
}

// A name that is a hard link to another file is made afresh: the other
// name keeps its bytes.
TEST_F(InDirectory, ANameSharedWithAnotherFileIsMadeAfresh) {
  write_whole("KEEP.JPG", "the user's own photo");
  // The new name comes first and the existing file second. Both then name one file, so emptying
  // SARVELT.LOG in place would destroy the photo.
  if (!CreateHardLinkA("SARVELT.LOG", "KEEP.JPG", nullptr)) GTEST_SKIP() << "no hard link here";
  HostFileService files;
  Stream* out = files.create_log("SARVELT.LOG");
  ASSERT_NE(out, nullptr);
  out->write("recovered", 9);
  ASSERT_TRUE(files.close(out));
  EXPECT_EQ(read_whole("KEEP.JPG"), "the user's own photo");
  EXPECT_EQ(read_whole("SARVELT.LOG"), "recovered");
}

TEST_F(InDirectory, TheDiskBeingReadIsNeverWritten) {
  const std::string image = image_bytes(16 * 512);
  write_whole("HD0.IMG", image);
  HostDiskService disk;
  uint8_t buffer[512];
  // The read makes the service open the image before any name is tried. The file service below is
  // not handed the disk service, yet has to refuse the image.
  ASSERT_EQ(read_sectors(disk, 1, 0, buffer, 0x80, ReadStream::kBlocks), 0);  // the disk open
  HostFileService files;
  EXPECT_EQ(files.create("HD0.IMG"), nullptr);
  // A hard link has another name but is the same file, so comparing names would not be enough to
  // protect the disk.
  if (CreateHardLinkA("SARVELT.LOG", "HD0.IMG", nullptr)) {
    EXPECT_EQ(files.create_log("SARVELT.LOG"), nullptr) << "a second name of the disk";
  }
  EXPECT_EQ(read_whole("HD0.IMG"), image);
  // The counter-check: with the disk still open, create_log succeeds for an unrelated name, so the
  // refusals above are about the disk and not a general failure.
  Stream* other = files.create_log("JPEGERR.LOG");  // any other name is fine
  EXPECT_NE(other, nullptr);
  files.close_all();
}

TEST_F(InDirectory, ALinkIsNeverWrittenThrough) {
  write_whole("TARGET.TXT", "keep");
  // Wine answers yes and makes nothing; Windows wants the right to make
  // links (Administrator, or developer mode).
  const DWORD attributes = CreateSymbolicLinkA("SARVELT.LOG", "TARGET.TXT", 0)
                               ? GetFileAttributesA("SARVELT.LOG")
                               : INVALID_FILE_ATTRIBUTES;
  // INVALID_FILE_ATTRIBUTES has all its bits set and would pass the reparse point test, so it is
  // ruled out first. The second check catches a call that reported success but left no link.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "no symbolic link could be made here";
  HostFileService files;
  EXPECT_EQ(files.create("SARVELT.LOG"), nullptr);
  EXPECT_EQ(read_whole("TARGET.TXT"), "keep");
}

// ---------------------------------------------------------------------------
// Staged copies.

// The staging areas in the current directory.
std::vector<std::string> areas() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  const HANDLE find = FindFirstFileA(".sarvelt-staging-*", &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already filled in the first match, so the name is taken before the next one
  // is asked for. With no match at all, the function has returned an empty list above.
  do names.push_back(entry.cFileName);
  while (FindNextFileA(find, &entry));
  FindClose(find);
  return names;
}

TEST_F(InDirectory, AStagedCopyIsPlacedAsTheImageFileAndTheAreaGoes) {
  write_whole("HD0.IMG", image_bytes(64 * 512));
  ASSERT_TRUE(CreateDirectoryA("JPEGFIND", nullptr));
  // A file already has the name that the staged copy will get, so placing the copy has to replace
  // it.
  write_whole("JPEGFIND\\00000010.JPG", "an older file");
  HostDiskService disk;
  uint8_t first[512];
  ASSERT_EQ(read_sectors(disk, 1, 0, first, 0x80, ReadStream::kBlocks), 0);  // the disk open
  std::atomic<bool> cancelled{false};
  {
    // The inner block sets the area's lifetime: its destructor runs at the closing brace, and the
    // check after the block expects the directory to be gone.
    HostStagingArea area(disk);
    ASSERT_TRUE(area.open(0x80));
    ASSERT_EQ(areas().size(), 1u);
    // Neither number is a multiple of 512: the copy starts at byte 8195 and is 10317 bytes long,
    // so it begins and ends inside a sector.
    ASSERT_TRUE(area.stage("JPEGFIND", "00000010.JPG", 16 * 512 + 3, 20 * 512 + 77, cancelled));
    ASSERT_TRUE(area.stage("JPEGFIND", "00000002.JPG", 2 * 512, 512, cancelled));
    // Sectors 60 to 67 are asked for, but the image ends after sector 63. The stage fails as a
    // whole, which is why placing this name fails below too.
    EXPECT_FALSE(area.stage("JPEGFIND", "0000003C.JPG", 60 * 512, 8 * 512, cancelled))
        << "runs past the end";
    // Only for the byte count it holds.
    EXPECT_FALSE(area.place("JPEGFIND", "00000002.JPG", 511, "JPEGFIND\\00000002.JPG"));
    EXPECT_TRUE(
        area.place("JPEGFIND", "00000010.JPG", 20 * 512 + 77, "JPEGFIND\\00000010.JPG"));
    // The refusal for 511 bytes must have left the staged copy in place, since the same copy is
    // now accepted with its true size of 512.
    EXPECT_TRUE(area.place("JPEGFIND", "00000002.JPG", 512, "JPEGFIND\\00000002.JPG"));
    EXPECT_FALSE(area.place("JPEGFIND", "0000003C.JPG", 8 * 512, "JPEGFIND\\0000003C.JPG"));
    const std::string image = image_bytes(64 * 512);
    // Compared with the slice cut straight from the image, which also shows that nothing of the
    // older file remained.
    EXPECT_EQ(read_whole("JPEGFIND\\00000010.JPG"), image.substr(16 * 512 + 3, 20 * 512 + 77));
    EXPECT_EQ(read_whole("JPEGFIND\\00000002.JPG"), image.substr(2 * 512, 512));
    // A live run's area stays, whoever starts meanwhile.
    HostStagingArea::remove_leftovers();
    EXPECT_EQ(areas().size(), 1u);
  }
  EXPECT_TRUE(areas().empty());
}

TEST_F(InDirectory, AnEndedRunsAreaIsRemovedAndAnythingElseStays) {
  ASSERT_TRUE(CreateDirectoryA(".sarvelt-staging-abc123", nullptr));
  // This area carries the staging lock's text and no run holds the file, so it counts as left
  // over. The staged file beside it shows that an area is removed with its contents.
  write_whole(".sarvelt-staging-abc123\\lock", "sarvelt staging area\n");
  write_whole(".sarvelt-staging-abc123\\0000-0000-0000", "left");
  ASSERT_TRUE(CreateDirectoryA(".sarvelt-staging-mine00", nullptr));
  // The directory's name fits the pattern just as well, but the lock's text differs. The name
  // alone must therefore not be enough for a directory to be deleted.
  write_whole(".sarvelt-staging-mine00\\lock", "not a lock of ours");
  HostStagingArea::remove_leftovers();
  EXPECT_EQ(areas(), std::vector<std::string>{".sarvelt-staging-mine00"});
}

// ---------------------------------------------------------------------------
// A pipe on standard input.

TEST(HandleByteSource, APipeFeedsLinesAndKeysAndTellsItsEnd) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  DWORD written = 0;
  // One write carries a line and a single key. read_line must stop after the newline, at 3 bytes,
  // and leave the 'y' for read_byte, even if the source took all 4 bytes from the pipe at once.
  WriteFile(writer, "80\ny", 4, &written, nullptr);
  HandleByteSource source(reader);
  StreamInput input(source);
  EXPECT_TRUE(input.byte_waiting());
  char line[16];
  ASSERT_EQ(input.read_line(line, sizeof line), 3u);
  EXPECT_EQ(std::string(line, 3), "80\n");
  EXPECT_EQ(input.read_byte(), 'y');
  // Empty, the writer still there: nothing waits, and it is no end.
  bool at_end = true;
  EXPECT_FALSE(source.ready(&at_end));
  EXPECT_FALSE(input.byte_waiting());
  // This is the pipe's only write handle, so closing it ends the input. From here an empty pipe
  // means the end, where before it meant only that nothing had come yet.
  CloseHandle(writer);
  // The end counts as ready, because a read would now return at once instead of waiting; at_end
  // tells it apart from a waiting byte.
  EXPECT_TRUE(source.ready(&at_end));
  EXPECT_TRUE(at_end);
  EXPECT_EQ(input.read_byte(), kEndOfInput);
  EXPECT_TRUE(source.ended());
  CloseHandle(reader);
}

}  // namespace
}  // namespace sarvelt
