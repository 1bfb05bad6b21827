// SPDX-License-Identifier: GPL-3.0-or-later
// A whole recovery on a real disk image: a master boot record written by
// sfdisk, a FAT32 partition made by mkfs.fat, real JPEG files from cjpeg
// (baseline, progressive, one with an EXIF thumbnail from exiftool) copied in
// with mcopy and deleted with mdel, as a user's deleted photos would be. The
// real program then scans the whole partition from piped answers.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

// The disk: 36 MiB (sparse; only a few MiB hold data), one partition from
// sector 0x800 to the end. FAT32 wants at least 65,525 clusters, hence the
// size with one-sector clusters.
constexpr uint32_t kDiskMiB = 36;
constexpr uint32_t kPartitionStart = 0x800;
constexpr uint32_t kPartitionSectors = kDiskMiB * 2048 - kPartitionStart;

// One generated picture: a gradient with pseudo-random noise on it, so that
// the encoder's output size follows the amount of noise.
struct Picture {
  const char* name;  // the 8.3 name on the FAT volume
  int width;
  int height;
  int noise;  // 0..255
  uint32_t seed;
  int quality;
  bool progressive;
  bool thumbnail;  // an EXIF APP1 segment with an embedded JPEG preview
};

const Picture kPictures[] = {
    {"SMALL.JPG", 180, 135, 60, 11, 90, false, false},      // about 15 KB
    {"EXIF.JPG", 640, 480, 60, 12, 90, false, true},        // about 210 KB
    {"PROG.JPG", 1200, 900, 255, 13, 90, true, false},      // about 900 KB
    {"BIG.JPG", 1800, 1300, 255, 14, 97, false, false},     // about 3 MB
};

std::string ppm(int width, int height, int noise, uint32_t seed) {
  std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  out.reserve(out.size() + static_cast<size_t>(width) * height * 3);
  uint32_t x = seed;
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      x = x * 1103515245u + 12345u;
      const int n = noise == 0 ? 0 : static_cast<int>((x >> 16) % static_cast<uint32_t>(noise + 1));
      out += static_cast<char>((i * 255 / width + n) & 0xFF);
      out += static_cast<char>((j * 255 / height + n) & 0xFF);
      out += static_cast<char>(((i + j) * 3 + n) & 0xFF);
    }
  }
  return out;
}

// Runs a fixture command; a failure stops the test with its output.
void fixture(const std::string& command) {
  const CommandResult result = run_command(command + " 2>&1");
  ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

// The first sector of the disk at which `bytes` stand whole and unbroken, or
// -1 when the file does not lie in one piece on the disk.
int64_t contiguous_at(const std::string& disk, const std::string& bytes) {
  const std::string head = bytes.substr(0, 512);
  for (size_t at = disk.find(head); at != std::string::npos; at = disk.find(head, at + 1)) {
    if (at % 512 == 0 && disk.compare(at, bytes.size(), bytes) == 0)
      return static_cast<int64_t>(at / 512);
  }
  return -1;
}

std::vector<std::string> files_in(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

TEST(Fat32Recovery, DeletedJpegsComeBackByteForByte) {
  for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "mdel", "cjpeg", "djpeg", "exiftool",
                           "sha256sum", "truncate"}) {
    if (!have_tool(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/test installs it)";
  }
  TempDir dir;
  const std::string disk = dir.file("HD0.IMG");
  const std::string volume = shell_quote(disk + "@@" + std::to_string(kPartitionStart * 512));
  const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";

  // The pictures.
  std::vector<std::string> originals;
  for (const Picture& p : kPictures) {
    const std::string raw = dir.file(std::string(p.name) + ".ppm");
    const std::string jpeg = dir.file(p.name);
    write_file(raw, ppm(p.width, p.height, p.noise, p.seed));
    fixture("cjpeg -quality " + std::to_string(p.quality) + (p.progressive ? " -progressive" : "") +
            " -outfile " + shell_quote(jpeg) + " " + shell_quote(raw));
    if (p.thumbnail) {
      const std::string small = dir.file("thumb.ppm");
      const std::string thumb = dir.file("thumb.jpg");
      write_file(small, ppm(160, 120, 40, 99));
      fixture("cjpeg -quality 85 -outfile " + shell_quote(thumb) + " " + shell_quote(small));
      fixture("exiftool -q -overwrite_original " + shell_quote("-ThumbnailImage<=" + thumb) + " " +
              shell_quote(jpeg));
    }
    originals.push_back(read_file(jpeg));
  }

  // The preview inside the EXIF segment ends with its own end marker, well
  // before the image's end: the recovery must not stop there.
  const std::string& with_preview = originals[1];
  const size_t preview_end = with_preview.find("\xFF\xD9");
  ASSERT_NE(preview_end, std::string::npos);
  ASSERT_LT(preview_end + 2, with_preview.size()) << "the EXIF picture carries no preview";
  ASSERT_GT(originals.back().size(), 2'500'000u);
  ASSERT_LT(originals.front().size(), 20'000u);

  // The disk: MBR, FAT32, the files copied in (a text file among them that
  // stays), then the pictures deleted.
  fixture("truncate -s " + std::to_string(kDiskMiB) + "M " + shell_quote(disk));
  fixture("printf 'label: dos\\nlabel-id: 0x5a17e1f0\\nstart=" + std::to_string(kPartitionStart) +
          ", type=c\\n' | PATH=$PATH:/usr/sbin:/sbin sfdisk -q " + shell_quote(disk));
  fixture("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -F 32 -s 1 -n PHOTOS -i 5a17e1f0 --offset " +
          std::to_string(kPartitionStart) + " " + shell_quote(disk) + " " +
          std::to_string(kPartitionSectors / 2));
  write_file(dir.file("NOTES.TXT"), std::string(3000, 'n') + "\r\n");
  fixture(mtools + "mcopy -i " + volume + " " + shell_quote(dir.file("SMALL.JPG")) + " " +
          shell_quote(dir.file("NOTES.TXT")) + " " + shell_quote(dir.file("EXIF.JPG")) + " " +
          shell_quote(dir.file("PROG.JPG")) + " " + shell_quote(dir.file("BIG.JPG")) + " ::");
  fixture(mtools + "mdel -i " + volume + " ::SMALL.JPG ::EXIF.JPG ::PROG.JPG ::BIG.JPG");
  const CommandResult listing = run_command(mtools + "mdir -b -i " + volume + " :: 2>&1");
  ASSERT_EQ(listing.output.find(".JPG"), std::string::npos) << listing.output;

  // Where each picture lies on the disk; on a fresh volume every one lies in
  // one piece, which is what the recovery can bring back.
  const std::string image = read_file(disk);
  std::vector<uint32_t> starts;
  for (size_t i = 0; i < originals.size(); ++i) {
    const int64_t start = contiguous_at(image, originals[i]);
    ASSERT_GE(start, static_cast<int64_t>(kPartitionStart)) << kPictures[i].name << " is broken up";
    starts.push_back(static_cast<uint32_t>(start));
  }
  const std::string hash_before = sha256_of(disk);

  // The run: the whole partition, every question answered yes.
  char answers[64];
  std::snprintf(answers, sizeof answers, "%x\\ny%x\\nyy", kPartitionStart, kPartitionSectors);
  const std::string console = dir.file("console.txt");
  const CommandResult run =
      run_command("cd " + shell_quote(dir.path()) + " && printf '" + answers + "' | timeout 300 " +
                  shell_quote(SARVELT_BINARY) + " >" + shell_quote(console) + " 2>&1");
  const std::string shown = read_file(console);
  ASSERT_EQ(run.status, 0) << shown;

  std::vector<std::string> expected_names;
  for (size_t i = 0; i < originals.size(); ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X.JPG", starts[i]);
    expected_names.push_back(name);
    SCOPED_TRACE(std::string(kPictures[i].name) + " at sector " + name);

    const std::string recovered_path = dir.file(std::string("JPEGFIND/") + name);
    const std::string recovered = read_file(recovered_path);
    EXPECT_EQ(recovered.size(), originals[i].size());
    EXPECT_TRUE(recovered == originals[i]) << "recovered bytes differ";
    const CommandResult decoded =
        run_command("djpeg -outfile /dev/null " + shell_quote(recovered_path) + " 2>&1");
    EXPECT_EQ(decoded.status, 0) << decoded.output;
    EXPECT_NE(shown.find(std::string("JPEGFIND\\") + name), std::string::npos)
        << "no line on the console";
  }
  EXPECT_EQ(files_in(dir.file("JPEGFIND")).size(), originals.size());
  EXPECT_TRUE(files_in(dir.file("JPEGFAIL")).empty());
  EXPECT_EQ(read_file(dir.file("SARVELT.LOG")).size(), 24 * originals.size());
  EXPECT_EQ(read_file(dir.file("JPEGERR.LOG")).size(), 0u);

  // The disk was only read.
  EXPECT_EQ(sha256_of(disk), hash_before);
}

}  // namespace
}  // namespace sarvelt::testing
