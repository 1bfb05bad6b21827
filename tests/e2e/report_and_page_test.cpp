// SPDX-License-Identifier: GPL-3.0-or-later
// The report and the page on the host's files, read by real readers: the
// report written through the host's placed file is read back by Python's
// XML parser after every image (DFXML's structure, its namespace, the
// byte runs and hashes, a digest the system's sha256sum agrees with), and
// a page made from a small card's worth of photos (cjpeg's) is loaded by
// a headless Chromium from the file system: it loads, its thumbnails are
// there, one for each picture, and each whole photo's copy decodes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/host_files.h"
#include "platform/files/host_placed_file.h"
#include "recovery/photo_page.h"
#include "recovery/run_report.h"
#include "recovery/sha256.h"
#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

// Python's parser on the report: the structure DFXML gives it, then one
// line "fileobjects=N runs=R stopped=S ended=E".
constexpr const char* kReader = R"(
import sys, xml.etree.ElementTree as ET
D = '{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}'
S = '{urn:sarvelt:report}'
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == D + 'dfxml', root.tag
assert root.get('version') == '1.2.0'
creator = root.find(D + 'creator')
assert creator.find(D + 'program').text == 'sarvelt'
assert creator.find(D + 'execution_environment/' + D + 'start_time') is not None
source = root.find(D + 'source')
assert source.find(D + 'image_filename').text == 'card.img'
assert source.find(D + 'sectorsize').text == '512'
runs = 0
objects = root.findall(D + 'fileobject')
for o in objects:
    assert o.find(D + 'filename').text.startswith('JPEG')
    size = int(o.find(D + 'filesize').text)
    total = 0
    for r in o.find(D + 'byte_runs').findall(D + 'byte_run'):
        assert int(r.get('img_offset')) % 512 == 0
        assert int(r.get('file_offset')) == total
        total += int(r.get('len'))
        runs += 1
    assert total == size, (total, size)
    h = o.find(D + 'hashdigest')
    assert h.get('type') == 'sha256' and len(h.text) == 64
    assert o.find(S + 'judgement').get('kind')
end = root.find(S + 'end_time')
print('fileobjects=%d runs=%d ended=%d' % (len(objects), runs, end is not None))
)";

// Runs the reader over the report and gives back the one line it prints. The script is written
// beside the report, as the report's path plus ".py". With 2>&1 a failed assert's traceback lands
// in the output, and the "failed: " in front makes the caller's comparison fail with the reason in
// its message.
std::string read_report(const std::string& path) {
  const std::string script = path + ".py";
  write_file(script, kReader);
  const CommandResult result =
      run_command("python3 " + shell_quote(script) + " " + shell_quote(path) + " 2>&1");
  return result.status == 0 ? result.output : "failed: " + result.output;
}

// The digest comes from the program's own Sha256, in one update. The buffer becomes a string as a
// C string does, so finish_hex has to end it with a NUL.
std::string hex_of(const std::string& bytes) {
  Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  char hex[Sha256::kHexBytes];
  hash.finish_hex(hex);
  return hex;
}

// The values agree with each other and with the reader: 64 << 11 is 131072 sectors, which at 512
// bytes make the 67108864 bytes of 64 << 20, and "card.img" is the image name the script asserts.
ReportedRun card_run() {
  ReportedRun run;
  run.version = "0.1.60";
  run.disk_path = "card.img";
  run.disk_bytes = 64 << 20;
  run.sector_count = 64 << 11;
  run.start_time = "2024-05-01T10:00:00Z";
  return run;
}

// The tests create files by bare name and read them back through dir_.file(), so the fixture's
// directory has to be the current one while they run.
class ReportAndPage : public InTempDirectory {};

// The report is parsed while it is still open, after begin and after each add: it has to be
// well-formed XML at those points, with finish adding only the end time that turns ended=0 into
// ended=1.
TEST_F(ReportAndPage, ReportReadsBackAfterEveryImage) {
  if (!have_tool("python3")) GTEST_SKIP() << "needs python3";
  HostPlacedFile file;
  ASSERT_TRUE(file.create("SARVELT.XML"));
  RunReport report(file);
  ASSERT_TRUE(report.begin(card_run()));
  EXPECT_EQ(read_report(dir_.file("SARVELT.XML")), "fileobjects=0 runs=0 ended=0\n");

  const std::string bytes(5000, 'x');
  write_file(dir_.file("copy.bin"), bytes);
  const std::string digest = hex_of(bytes);
  // Ties the program's digest to the system tool's before it is used as the expected value in the
  // report.
  EXPECT_EQ(digest, sha256_of(dir_.file("copy.bin")));
  const DiskRun one[] = {{0x800 * uint64_t{512}, 5000}};
  // Two pieces that add up to the file's size, 4096 + 904 = 5000. The reader wants file_offset to
  // be the sum of the lengths before it, so 0 and then 4096, and img_offset to be a multiple of
  // 512.
  const DiskRun pieces[] = {{0x900 * uint64_t{512}, 4096}, {0x1200 * uint64_t{512}, 904}};
  const char* names[] = {"JPEGFIND\\00000800.JPG", "JPEGFAIL\\00000900.JPG",
                         "JPEGJOIN\\00000900.JPG"};
  for (int i = 0; i < 3; ++i) {
    ReportedImage image;
    image.file_name = names[i];
    image.file_bytes = 5000;
    image.runs = i == 2 ? std::span<const DiskRun>(pieces) : std::span<const DiskRun>(one);
    image.sha256 = digest.c_str();
    image.kind = i == 0 ? "ends" : "joined";
    image.words = i == 0 ? "ends" : "in pieces, put back together";
    // The second and third images name each other as twins; the first has none, which is the empty
    // string.
    image.twin = i == 1 ? names[2] : i == 2 ? names[1] : "";
    // The characters XML reserves: written unescaped, they would stop the parser and so fail the
    // next read.
    image.camera = "Cam <&> \"1\"";
    ASSERT_TRUE(report.add(image));
    // Runs add up over the images: 1, then 2, then 4, since the third image brings two.
    const int runs = i == 2 ? 4 : i + 1;
    EXPECT_EQ(read_report(dir_.file("SARVELT.XML")),
              "fileobjects=" + std::to_string(i + 1) + " runs=" + std::to_string(runs) +
                  " ended=0\n");
  }
  ASSERT_TRUE(report.finish("2024-05-01T10:05:00Z", false));
  EXPECT_EQ(read_report(dir_.file("SARVELT.XML")), "fileobjects=3 runs=4 ended=1\n");
}

// A P6 picture of gradients, `seed` moving them.
std::string ppm(int width, int height, int seed) {
  std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The mask keeps each sample in one byte, as the header's 255 promises. At 64 columns x * 4
      // runs from 0 to 252, so red climbs once across the picture, and the seed shifts where it
      // starts.
      out.push_back(static_cast<char>((x * 4 + seed * 40) & 255));
      out.push_back(static_cast<char>((y * 4) & 255));
      out.push_back(static_cast<char>((x + y + seed * 90) & 255));
    }
  return out;
}

std::string chromium() {
  for (const char* name : {"chromium", "chromium-browser"})
    if (have_tool(name)) return name;
  return "";
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The piece must not be empty.
size_t count_of(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

TEST_F(ReportAndPage, PageLoadsInAHeadlessBrowser) {
  const std::string browser = chromium();
  if (browser.empty())
    GTEST_SKIP() << "no chromium here (Debian's package: apt-get install chromium)";
  if (!have_tool("cjpeg")) GTEST_SKIP() << "needs cjpeg for the photos";
  // The shell's redirection below creates files but no directories, so both must be there before
  // the loop.
  ASSERT_EQ(mkdir(dir_.file("JPEGFIND").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir_.file("JPEGJOIN").c_str(), 0777), 0);
  // Three photos, a copy and its twin among them, and an image with no
  // picture (FF D8 inside other data).
  struct Fixture {
    const char* name;
    const char* date;
    const char* kind;
    bool picture;
    const char* twin;
  } fixtures[] = {
      {"JPEGFIND\\00000800.JPG", "2021-06-01T12:00:00+02:00", "ends", true, ""},
      {"JPEGFIND\\00000900.JPG", "2021-06-02T09:00:00", "joined", true, "JPEGJOIN\\00000900.JPG"},
      {"JPEGFIND\\00000A00.JPG", "", "ends", true, ""},
      {"JPEGFIND\\00000B00.JPG", "", "no-picture", false, ""},
      {"JPEGJOIN\\00000900.JPG", "2021-06-02T09:00:00", "joined", true, "JPEGFIND\\00000900.JPG"},
  };
  HostPlacedFile file;
  ASSERT_TRUE(file.create("SARVELT.XML"));
  RunReport report(file);
  ASSERT_TRUE(report.begin(card_run()));
  int seed = 0;
  for (const Fixture& f : fixtures) {
    std::string path = f.name;
    // The report's names have a backslash; the host's path needs a slash. Each name holds exactly
    // one, so replacing the first is enough.
    path.replace(path.find('\\'), 1, "/");
    if (f.picture) {
      // The seed moves on for each picture, so the copy and its twin differ in bytes and digest:
      // what links them is the twin name alone.
      write_file(dir_.file("in.ppm"), ppm(64, 48, seed++));
      const CommandResult made = run_command("cjpeg -quality 80 " +
                                             shell_quote(dir_.file("in.ppm")) + " > " +
                                             shell_quote(dir_.file(path)));
      ASSERT_EQ(made.status, 0);
    } else {
      // The length 7 is given because the third byte is zero, and a plain C string would end there
      // after two bytes.
      write_file(dir_.file(path), std::string("\xFF\xD8\x00\x13\x57\x9B\xDF", 7) +
                                      std::string(4000, '\x5A'));
    }
    const std::string bytes = read_file(dir_.file(path));
    const std::string digest = hex_of(bytes);
    // The array and the digest are only pointed to by the image, so they are declared where they
    // outlive the call to add.
    const DiskRun run[] = {{uint64_t{0x800} * 512, bytes.size()}};
    ReportedImage image;
    image.file_name = f.name;
    image.file_bytes = bytes.size();
    image.runs = run;
    image.sha256 = digest.c_str();
    image.kind = f.kind;
    image.words = f.kind;
    image.picture = f.picture;
    image.twin = f.twin;
    image.date_taken = f.date;
    ASSERT_TRUE(report.add(image));
  }
  ASSERT_TRUE(report.finish("2024-05-01T10:05:00Z", false));
  // The page is made from the report by its name, so the report is finished and closed first.
  file.close();

  HostFileService files;
  const PageOutcome outcome = write_photo_page(files, "SARVELT.XML", "SARVELT.HTML");
  ASSERT_TRUE(outcome.written);
  // Both halves of the pair count as pictures, the image without one does not: 5 - 1 = 4. Two
  // names pointing at each other make one pair.
  EXPECT_EQ(outcome.pictures, 4u);
  EXPECT_EQ(outcome.pairs, 1u);

  // A page of the test's own beside it loads every thumbnail the page
  // names and tells each one's decoded width (the page itself holds no
  // script).
  const std::string page = read_file(dir_.file("SARVELT.HTML"));
  // The widths are read at the load event, which waits for these images because they are not
  // marked lazy as the page's are. An image that fails to decode has a naturalWidth of 0.
  std::string probe =
      "<!DOCTYPE html><html><body><pre id=\"widths\"></pre>\n<script>\n"
      "addEventListener('load', () => { document.getElementById('widths').textContent = "
      "Array.from(document.images).map(i => i.naturalWidth).join(' '); });\n</script>\n";
  const std::string marker = "<img loading=\"lazy\" src=\"";
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1)) {
    const size_t from = at + marker.size();
    // The address is copied as the page has it, up to the closing quote; it resolves the same way
    // because the probe lies in the page's directory.
    probe += "<img src=\"" + page.substr(from, page.find('"', from) - from) + "\">\n";
  }
  probe += "</body></html>\n";
  write_file(dir_.file("probe.html"), probe);

  const std::string profile = dir_.file("profile");
  // Chromium will not start as root with its sandbox on, hence the switch for that case. The
  // profile stays in the test's directory, away from the user's own. The string ends in a space so
  // that either page's address can follow.
  const std::string command =
      "timeout 60 " + browser + (geteuid() == 0 ? " --no-sandbox" : "") +
      " --headless --disable-gpu --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --user-data-dir=" +
      shell_quote(profile) + " --dump-dom ";
  const CommandResult shown =
      run_command(command + shell_quote("file://" + dir_.file("SARVELT.HTML")) + " 2>/dev/null");
  ASSERT_EQ(shown.status, 0);
  EXPECT_NE(shown.output.find("<h1>Images recovered</h1>"), std::string::npos) << shown.output;
  // What is counted is the document as the browser built it, not the file's text.
  EXPECT_EQ(count_of(shown.output, "<img loading=\"lazy\""), 4u) << shown.output;
  EXPECT_EQ(count_of(shown.output, "<div class=\"pair\">"), 1u);
  EXPECT_EQ(count_of(shown.output, "<details class=\"no-picture\">"), 1u);

  const CommandResult probed = run_command(
      command + shell_quote("file://" + dir_.file("probe.html")) + " 2>/dev/null");
  ASSERT_EQ(probed.status, 0);
  // One width for each thumbnail, 64 as ppm made them; a broken one would show as 0 and a missing
  // one would shorten the list.
  EXPECT_NE(probed.output.find("<pre id=\"widths\">64 64 64 64</pre>"), std::string::npos)
      << probed.output;
}

}  // namespace
}  // namespace sarvelt::testing
