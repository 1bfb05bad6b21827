// SPDX-License-Identifier: GPL-3.0-or-later
// A card filled as a camera fills it, made by real tools: sfdisk, mkfs.fat
// (FAT16, 4 KiB clusters), photos from cjpeg copied in with mcopy, one
// deleted and a larger one copied into its hole (mtools, like a camera,
// takes the first free clusters: the new photo lies in two pieces), then
// all deleted. --reassemble puts the photo in pieces back together in
// JPEGJOIN; everything else is what a run without the option leaves.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

constexpr uint32_t kPartitionStart = 0x800;
constexpr uint32_t kPartitionSectors = 48 * 2048;

// A picture with the smooth parts and edges of a photograph.
std::string ppm(int width, int height, uint32_t seed) {
  std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  uint32_t x = seed;
  for (int y = 0; y < height; ++y)
    for (int column = 0; column < width; ++column) {
      x = x * 1103515245u + 12345u;
      const double wave = std::sin(column * 0.013 * (seed % 5 + 1)) * std::cos(y * 0.021);
      const bool block = ((column / 97) + (y / 61) + seed) % 3 == 0;
      for (int c = 0; c < 3; ++c) {
        const double level = 128 + 90 * wave + (block ? 40 : -10) + c * 15 + ((x >> (8 + c)) & 15);
        out.push_back(static_cast<char>(level < 0 ? 0 : level > 255 ? 255 : level));
      }
    }
  return out;
}

void fixture(const std::string& command) {
  const CommandResult result = run_command(command + " 2>&1");
  ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

std::string file_name(uint64_t sector) {
  char name[16];
  std::snprintf(name, sizeof name, "%08llX.JPG", static_cast<unsigned long long>(sector));
  return name;
}

class Reassemble : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "mdel", "cjpeg", "truncate"})
      if (!have_tool(tool)) GTEST_SKIP() << "needs sfdisk, mkfs.fat, mtools and cjpeg";
    const std::string disk = made_.file("card.img");
    const std::string volume = shell_quote(disk + "@@" + std::to_string(kPartitionStart * 512));
    const char* names[] = {"A.JPG", "B.JPG", "C.JPG", "D.JPG"};
    const int widths[] = {640, 560, 640, 960};
    for (int i = 0; i < 4; ++i) {
      write_file(made_.file("photo.ppm"), ppm(widths[i], widths[i] * 3 / 4, 3 + 7 * i));
      fixture("cjpeg -quality 92 -sample 2x2 -outfile " + shell_quote(made_.file(names[i])) + " " +
              shell_quote(made_.file("photo.ppm")));
      photos_.push_back(read_file(made_.file(names[i])));
    }
    ASSERT_GT(photos_[3].size(), photos_[1].size() + 8192);
    fixture("truncate -s 64M " + shell_quote(disk));
    fixture("printf 'label: dos\\nstart=" + std::to_string(kPartitionStart) + ", size=" +
            std::to_string(kPartitionSectors) + ", type=6\\n' | PATH=$PATH:/usr/sbin:/sbin sfdisk -q " +
            shell_quote(disk));
    fixture("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -F 16 -s 8 -n CAMERA --offset " +
            std::to_string(kPartitionStart) + " " + shell_quote(disk) + " " +
            std::to_string(kPartitionSectors / 2));
    const std::string m = "MTOOLS_SKIP_CHECK=1 ";
    fixture(m + "mcopy -i " + volume + " " + shell_quote(made_.file("A.JPG")) + " " +
            shell_quote(made_.file("B.JPG")) + " " + shell_quote(made_.file("C.JPG")) + " ::");
    fixture(m + "mdel -i " + volume + " ::B.JPG");
    fixture(m + "mcopy -i " + volume + " " + shell_quote(made_.file("D.JPG")) + " ::");
    fixture(m + "mdel -i " + volume + " '::*.JPG'");
    const std::string bytes = read_file(disk);
    // D begins where B began, and does not lie in one piece.
    const size_t d = bytes.find(photos_[3].substr(0, 4096));
    ASSERT_NE(d, std::string::npos);
    ASSERT_EQ(d % 512, 0u);
    ASSERT_NE(bytes.compare(d, photos_[3].size(), photos_[3]), 0) << "D lies in one piece";
    d_start_ = d / 512;
    fixture("ln -s " + shell_quote(disk) + " " + shell_quote(plain_.file("HD0.IMG")));
    fixture("ln -s " + shell_quote(disk) + " " + shell_quote(joined_.file("HD0.IMG")));
  }

  // `address_kib`: the limit of the program's address space (ulimit -v),
  // none when 0.
  static CommandResult run(const TempDir& dir, const std::string& options,
                           uint32_t address_kib = 0) {
    const std::string limit =
        address_kib == 0 ? "" : "ulimit -v " + std::to_string(address_kib) + " && ";
    return run_command("cd " + shell_quote(dir.path()) + " && " + limit + "timeout 120 " +
                       shell_quote(SARVELT_BINARY) + " --whole-disk " + options +
                       " </dev/null >/dev/null 2>errors.txt");
  }

  TempDir made_;
  TempDir plain_;
  TempDir joined_;
  std::vector<std::string> photos_;
  uint64_t d_start_ = 0;
};

TEST_F(Reassemble, ThePhotoInPiecesComesBackWholeAndNothingElseChanges) {
  ASSERT_EQ(run(plain_, "").status, 0) << read_file(plain_.file("errors.txt"));
  ASSERT_EQ(run(joined_, "--reassemble").status, 0) << read_file(joined_.file("errors.txt"));

  EXPECT_TRUE(read_file(joined_.file("JPEGJOIN/" + file_name(d_start_))) == photos_[3]);
  EXPECT_NE(read_file(joined_.file("JPEGFIND/" + file_name(d_start_))), photos_[3]);
  // One record: the start, two pieces, the first one from the start.
  const std::string log = read_file(joined_.file("JPEGJOIN.LOG"));
  char head[32];
  std::snprintf(head, sizeof head, "%8llx,   2,%8llx,", static_cast<unsigned long long>(d_start_),
                static_cast<unsigned long long>(d_start_));
  EXPECT_EQ(log.rfind(head, 0), 0u) << log;
  EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
  const std::string errors = read_file(joined_.file("errors.txt"));
  EXPECT_NE(errors.find("sarvelt: 1 photo in pieces put back together in JPEGJOIN, 0 could not be\n"),
            std::string::npos)
      << errors;
  // Without the option: no JPEGJOIN, no line; with it, the same logs and
  // copies.
  EXPECT_NE(access(plain_.file("JPEGJOIN.LOG").c_str(), F_OK), 0);
  EXPECT_EQ(read_file(plain_.file("errors.txt")).find("JPEGJOIN"), std::string::npos);
  for (const std::string& name : {std::string("SARVELT.LOG"), std::string("JPEGERR.LOG")})
    EXPECT_EQ(read_file(joined_.file(name)), read_file(plain_.file(name))) << name;
  const CommandResult same = run_command("diff -r " + shell_quote(plain_.file("JPEGFIND")) + " " +
                                         shell_quote(joined_.file("JPEGFIND")) + " && diff -r " +
                                         shell_quote(plain_.file("JPEGFAIL")) + " " +
                                         shell_quote(joined_.file("JPEGFAIL")));
  EXPECT_EQ(same.status, 0) << same.output;
}

// A photo put back together whose file cannot be written is a failure of
// the run: the line says how many, and the status is 1. Root is no help
// against a file where JPEGJOIN should be, nor against a directory where
// JPEGJOIN.LOG should be.
struct BlockedJoin {
  const char* name;
  const char* in_the_way;  // made a regular file, or a directory when it ends in '/'
  const char* line;        // on standard error
  bool log_made;           // JPEGJOIN.LOG holds nothing, but was made
};

void PrintTo(const BlockedJoin& c, std::ostream* out) { *out << c.name; }

class ReassembleBlocked : public Reassemble, public ::testing::WithParamInterface<BlockedJoin> {};

TEST_P(ReassembleBlocked, EndsWithStatusOneAndSaysWhatWasNotWritten) {
  const BlockedJoin& c = GetParam();
  const std::string way = c.in_the_way;
  if (way.back() == '/')
    ASSERT_EQ(mkdir(joined_.file(way).c_str(), 0755), 0);
  else
    write_file(joined_.file(way), "not a directory\n");

  const int status = run(joined_, "--reassemble").status;
  const std::string errors = read_file(joined_.file("errors.txt"));
  EXPECT_EQ(status, 1) << errors;
  EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
  EXPECT_NE(access(joined_.file("JPEGJOIN/" + file_name(d_start_)).c_str(), F_OK), 0);
  if (c.log_made) {
    EXPECT_EQ(read_file(joined_.file("JPEGJOIN.LOG")), "");
  }
  // The copies are made all the same.
  EXPECT_EQ(access(joined_.file("JPEGFIND/" + file_name(d_start_)).c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(
    InTheWay, ReassembleBlocked,
    ::testing::Values(
        BlockedJoin{"FileNamedLikeTheDirectory", "JPEGJOIN",
                    "sarvelt: 1 photo put back together could not be written to JPEGJOIN\n", true},
        BlockedJoin{"DirectoryNamedLikeTheLog", "JPEGJOIN.LOG/",
                    "sarvelt: JPEGJOIN.LOG cannot be created: no photo in pieces was put back "
                    "together\n",
                    false}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The photo in pieces whose last piece is gone (its clusters zeroed on the
// disk): it could not be put back together, and the last lines name it.
TEST_F(Reassemble, APhotoThatCouldNotBePutBackTogetherIsNamed) {
  std::string bytes = read_file(made_.file("card.img"));
  const std::string& d = photos_[3];
  const size_t last = (d.size() - 1) / 4096 * 4096;
  const size_t at = bytes.find(d.substr(last));
  ASSERT_NE(at, std::string::npos);
  ASSERT_NE(at, d_start_ * 512 + last) << "D's last cluster lies in its first piece";
  bytes.replace(at, d.size() - last, d.size() - last, '\0');
  write_file(made_.file("card.img"), bytes);

  ASSERT_EQ(run(joined_, "--reassemble").status, 0) << read_file(joined_.file("errors.txt"));
  const std::string errors = read_file(joined_.file("errors.txt"));
  EXPECT_NE(errors.find("sarvelt: 0 photos in pieces put back together in JPEGJOIN, 1 could not "
                        "be\n"),
            std::string::npos)
      << errors;
  char line[128];
  std::snprintf(line, sizeof line,
                "sarvelt: the photo in pieces that could not be put back together starts at "
                "sector %llx (hex)\n",
                static_cast<unsigned long long>(d_start_));
  EXPECT_NE(errors.find(line), std::string::npos) << errors;
  EXPECT_EQ(read_file(joined_.file("JPEGJOIN.LOG")), "");
}

// Under a limit of the address space that leaves the extraction room but
// not the reassembly's ring, the reassembly ends as a report: status 1, one
// line, the copies made, no photo of JPEGJOIN written in part.
TEST_F(Reassemble, MemoryRunOutEndsTheReassemblyWithAReport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
  if (emulated()) GTEST_SKIP() << "the emulator's own address space counts against the limit";
  // The lowest limit, by steps of 8 MiB, at which a run without the option
  // goes through.
  uint32_t limit = 0;
  for (uint32_t kib = 16 << 10; kib <= 512 << 10 && limit == 0; kib += 8 << 10) {
    TempDir trial;
    fixture("ln -s " + shell_quote(made_.file("card.img")) + " " +
            shell_quote(trial.file("HD0.IMG")));
    if (run(trial, "", kib).status == 0) limit = kib;
  }
  ASSERT_NE(limit, 0u);
  ASSERT_EQ(run(plain_, "").status, 0);
  const int status = run(joined_, "--reassemble", limit).status;
  const std::string errors = read_file(joined_.file("errors.txt"));
  EXPECT_EQ(status, 1) << errors;
  EXPECT_NE(errors.find("sarvelt: the search for photos in pieces ran out of memory and ended "
                        "there; "),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("terminate"), std::string::npos) << errors;
  // The photo in pieces is not there, or whole.
  const std::string joined = "JPEGJOIN/" + file_name(d_start_);
  if (access(joined_.file(joined).c_str(), F_OK) == 0) {
    EXPECT_TRUE(read_file(joined_.file(joined)) == photos_[3]);
  }
  const CommandResult same = run_command("diff -r " + shell_quote(plain_.file("JPEGFIND")) + " " +
                                         shell_quote(joined_.file("JPEGFIND")));
  EXPECT_EQ(same.status, 0) << same.output;
}

// A P6 picture calm in its top tenth, busy below: the rows where the noise
// begins join the rows above many times worse than the calm rows do.
std::string calm_then_busy(int width, int height, uint32_t seed) {
  std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  out.reserve(out.size() + size_t{3} * width * height);
  uint32_t x = seed;
  for (int y = 0; y < height; ++y) {
    const uint32_t noise = y < height / 10 ? 2 : 60;
    for (int column = 0; column < width * 3; ++column) {
      x = x * 1103515245u + 12345u;
      out.push_back(static_cast<char>(64 + column / 3 * 127 / width + (x >> 16) % noise));
    }
  }
  return out;
}

// A busy photo of no restart markers, larger than the distance its data are
// followed past the rows that stopped joining, alone on a disk of zeros:
// whole, and never a photo that could not be put back together.
TEST(ReassembleWhole, ALargeBusyPhotoInOnePieceIsWhole) {
  if (emulated()) GTEST_SKIP() << "a 9 MB photo decoded under the emulator takes minutes";
  if (!have_tool("cjpeg")) GTEST_SKIP() << "needs cjpeg";
  TempDir dir;
  write_file(dir.file("photo.ppm"), calm_then_busy(4000, 3000, 5));
  fixture("cjpeg -quality 97 -outfile " + shell_quote(dir.file("photo.jpg")) + " " +
          shell_quote(dir.file("photo.ppm")));
  const std::string photo = read_file(dir.file("photo.jpg"));
  ASSERT_GT(photo.size(), size_t{8} << 20);
  ASSERT_LT(photo.size(), size_t{10} << 20);
  std::string disk(0x100 * 512, '\0');
  disk += photo;
  disk.resize(disk.size() + (4096 - disk.size() % 4096) % 4096 + (1 << 20), '\0');
  write_file(dir.file("HD0.IMG"), disk);
  const CommandResult result = run_command(
      "cd " + shell_quote(dir.path()) + " && timeout 120 " + shell_quote(SARVELT_BINARY) +
      " --whole-disk --reassemble </dev/null >/dev/null 2>errors.txt");
  const std::string errors = read_file(dir.file("errors.txt"));
  EXPECT_EQ(result.status, 0) << errors;
  EXPECT_NE(errors.find("sarvelt: 0 photos in pieces put back together in JPEGJOIN, 0 could not "
                        "be\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(read_file(dir.file("JPEGJOIN.LOG")), "");
  EXPECT_TRUE(read_file(dir.file("JPEGFIND/00000100.JPG")) == photo);
}

}  // namespace
}  // namespace sarvelt::testing
