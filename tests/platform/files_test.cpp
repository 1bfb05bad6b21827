// The host file service: binary streams, "\" paths, directories, close all.
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/host_fixtures.h"

namespace sarvelt {
namespace {

using testing::read_file;
using testing::write_file;

// Runs the host file service in a temporary directory: streams are created by relative name,
// written and closed, and the files are then read back with read_file through full paths. Contents
// are compared only after close or close_all, since written bytes may still sit in a stream's
// buffer. The service belongs to the fixture, so each test starts with all its slots free.
class HostFiles : public testing::InTempDirectory {
 protected:
  HostFileService files;
};

TEST_F(HostFiles, BytesPassUnchangedBothWays) {
  const std::string record = "   1a2b0,      18, 1a2\r\n\x1a\0end";
  Stream* out = files.create("SARVELT.LOG");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->write(record.data(), record.size()), record.size());
  // A write of no bytes returns 0, which here equals the requested size and is no error.
  EXPECT_EQ(out->write(record.data(), 0), 0u);
  ASSERT_TRUE(files.close(out));
  Stream* in = files.open_read("SARVELT.LOG");
  ASSERT_NE(in, nullptr);
  std::string back;
  for (int c; (c = in->get()) != -1;) back += static_cast<char>(c);
  EXPECT_EQ(back, record);
  files.close(in);
}

TEST_F(HostFiles, CreateEmptiesAnExistingFile) {
  write_file(dir_.file("JPEGERR.LOG"), "old contents that must go");
  Stream* out = files.create("JPEGERR.LOG");
  ASSERT_NE(out, nullptr);
  // Shorter than the old text on purpose, so that leftover bytes would show behind it.
  out->write("new", 3);
  files.close(out);
  EXPECT_EQ(read_file(dir_.file("JPEGERR.LOG")), "new");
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
  EXPECT_FALSE(files.make_directory("JPEGFAIL"));
  // The path runs through a plain file, so the open fails and the caller gets null.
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
  files.close_all();
  EXPECT_EQ(read_file(dir_.file("A.LOG")), "first");
  EXPECT_EQ(read_file(dir_.file("B.LOG")), "second");
  // Every slot is free again.
  for (int i = 0; i < HostFileService::kMaxStreams; ++i) ASSERT_NE(files.create("C.LOG"), nullptr);
  // One more than kMaxStreams: the streams from the loop are still open, so no slot is left.
  EXPECT_EQ(files.create("C.LOG"), nullptr);
}

TEST(HostPath, TurnsBackslashesIntoSlashesAndRefusesWhatDoesNotFit) {
  char out[32];
  ASSERT_TRUE(HostFileService::host_path("JPEGFIND\\0001A2B0.JPG", out, sizeof out));
  EXPECT_STREQ(out, "JPEGFIND/0001A2B0.JPG");
  // The converted path is 21 characters long and its terminating zero makes 22, so a size of 21 is
  // refused rather than cut short.
  EXPECT_FALSE(HostFileService::host_path("JPEGFIND\\0001A2B0.JPG", out, 21));
}

}  // namespace
}  // namespace sarvelt
