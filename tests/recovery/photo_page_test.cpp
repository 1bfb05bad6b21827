// SPDX-License-Identifier: GPL-3.0-or-later
// The page made from a report in memory: its groups by day taken (their
// order and how many images each holds, in the order taken), the pictures
// with no date after them, the images with no picture folded away at the
// end, a copy and its twin side by side, nothing fetched from elsewhere;
// and a report longer than a batch, written in several passes in the same
// order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "recovery/photo_page.h"
#include "recovery/run_report.h"
#include "testing/memory_files.h"
#include "testing/memory_placed_file.h"

namespace sarvelt {
namespace {

// One image as a case describes it. The strings are owned here because ReportedImage is filled
// with their c_str() pointers. Left alone, the defaults give a whole picture of kind "ends" with
// no twin and no camera.
struct PageImage {
  std::string name;  // the program's name, "JPEGFIND\..."
  std::string date;  // "" for none
  std::string kind = "ends";
  bool picture = true;
  std::string twin;
  std::string camera;
};

// One run, byte offset 512 and 4096 bytes long, shared by the images here; its length matches the
// file_bytes that report_of sets.
const DiskRun kRun[] = {{512, 4096}};

// The report of `images` in their order, as the run writes it.
std::string report_of(const std::vector<PageImage>& images) {
  // The real RunReport writes the text, so the page is tested on the format a run leaves rather
  // than on XML typed by hand.
  MemoryPlacedFile file;
  RunReport report(file);
  ReportedRun run;
  run.version = "0.1.60";
  run.disk_path = "card.img";
  run.start_time = "2024-05-01T10:00:00Z";
  report.begin(run);
  for (const PageImage& i : images) {
    ReportedImage image;
    image.file_name = i.name.c_str();
    image.file_bytes = 4096;
    image.runs = kRun;
    image.kind = i.kind.c_str();
    image.words = i.kind.c_str();
    image.picture = i.picture;
    image.twin = i.twin.c_str();
    image.date_taken = i.date.c_str();
    image.camera = i.camera.c_str();
    // The pointers set above lead into `images`, which outlives this call. A refused image would
    // be missing from the report, so it is caught here and not later as a wrong group.
    EXPECT_TRUE(report.add(image));
  }
  report.finish("2024-05-01T10:05:00Z", false);
  return file.contents();
}

// One group as read back from the page. The defaulted comparison covers the heading and the names
// in order, so comparing two vectors of groups checks the order of groups and of images too.
struct Group {
  std::string heading;  // the day, "No date taken", or "no picture"
  std::vector<std::string> names;
  friend bool operator==(const Group&, const Group&) = default;
};

void PrintTo(const Group& g, std::ostream* out) {
  *out << g.heading << ":";
  for (const std::string& name : g.names) *out << " " << name;
}

// The text after the first `open` found from `from` on, up to the next `close`; "" when either is
// missing. In "<h2>2021-06-01</h2>" a is 0 and b is 14, so 14 - 0 - 4 = 10 characters are taken.
std::string between(const std::string& text, size_t from, const std::string& open,
                    const std::string& close) {
  const size_t a = text.find(open, from);
  if (a == std::string::npos) return "";
  const size_t b = text.find(close, a + open.size());
  return b == std::string::npos ? "" : text.substr(a + open.size(), b - a - open.size());
}

// The page's groups in order, each with the names of its figures in order.
std::vector<Group> groups_of(const std::string& page) {
  std::vector<Group> groups;
  size_t at = 0;
  for (;;) {
    const size_t section = page.find("<section", at);
    const size_t details = page.find("<details", at);
    // npos is the largest size_t, so the minimum picks whichever tag is found when the other is
    // absent, and is npos only when neither is left.
    const size_t start = std::min(section, details);
    if (start == std::string::npos) return groups;
    // The two positions can be equal only when both are npos, which has returned already, so this
    // tells the folded images from a day's section.
    const bool folded = start == details;
    const size_t end = page.find(folded ? "</details>" : "</section>", start);
    Group group;
    group.heading = folded ? "no picture" : between(page, start, "<h2>", "</h2>");
    // A figure past `end` belongs to a later group, and npos is never below `end`, so both stop
    // the loop. Names come from the link's href and therefore have forward slashes.
    for (size_t f = page.find("<figure", start); f < end; f = page.find("<figure", f + 1))
      group.names.push_back(between(page, f, "class=\"name\" href=\"", "\""));
    groups.push_back(group);
    // The search goes on from the closing tag, which matches neither opening pattern, so no group
    // is read twice.
    at = end;
  }
}

size_t count_of(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

// A report's images in disk order and what the page must make of them: groups in page order, and
// pairs, where a copy and its twin count as one.
struct PageCase {
  const char* label;
  std::vector<PageImage> images;
  std::vector<Group> groups;
  uint64_t pairs;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.label; }

class Page : public ::testing::TestWithParam<PageCase> {};

TEST_P(Page, GroupsTheImagesByDayTaken) {
  const PageCase& c = GetParam();
  MemoryFileService files;
  files.set_contents("SARVELT.XML", report_of(c.images));
  const PageOutcome outcome = write_photo_page(files, "SARVELT.XML", "SARVELT.HTML");
  // The checks below read the page, so the test ends here if there is none.
  ASSERT_TRUE(outcome.written);
  const std::string page = files.contents("SARVELT.HTML");
  EXPECT_EQ(groups_of(page), c.groups) << page;
  EXPECT_EQ(outcome.images, c.images.size());
  EXPECT_EQ(outcome.pairs, c.pairs);
  EXPECT_EQ(count_of(page, "<div class=\"pair\">"), c.pairs);
  // The largest case has five images, which fit in one batch; an empty report takes one pass as
  // well.
  EXPECT_EQ(outcome.passes, 1u);
  // One thumbnail for every picture, lazily loaded from the copy beside
  // the page; none for an image with no picture.
  size_t pictures = 0;
  for (const PageImage& i : c.images) {
    std::string path = i.name;
    // The report is given the program's backslash, the page links with a slash. Every name in the
    // cases needs a backslash, since replace would throw on npos.
    path.replace(path.find('\\'), 1, "/");
    const std::string thumbnail = "<img loading=\"lazy\" src=\"" + path + "\"";
    EXPECT_EQ(count_of(page, thumbnail), i.picture ? 1u : 0u) << path;
    pictures += i.picture;
  }
  // With the count per path above, this shows that no other image element is on the page.
  EXPECT_EQ(count_of(page, "<img "), pictures);
  EXPECT_EQ(outcome.pictures, pictures);
  // Static: nothing from the network, no script.
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("url("), std::string::npos);
  EXPECT_EQ(page.substr(0, 15), "<!DOCTYPE html>");
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

PageImage dated(const char* name, const char* date) {
  PageImage image;
  image.name = name;
  image.date = date;
  return image;
}
// Kind and picture flag are set together: the flag decides the folded group and the missing
// thumbnail that the test expects.
PageImage junk(const char* name) {
  PageImage image = dated(name, "");
  image.kind = "no-picture";
  image.picture = false;
  return image;
}
// Used in twos: the copy and its twin each name the other, and both carry the same date.
PageImage joined(const char* name, const char* date, const char* twin) {
  PageImage image = dated(name, date);
  image.kind = "joined";
  image.twin = twin;
  return image;
}

// The day is the one written in the date, not the day in UTC: 2021-01-01T00:00:00+01:00 is 23:00
// UTC on the day before, yet stays under 2021-01-01. A twin is drawn up to its copy:
// JPEGJOIN\0000A000 is last in the report but comes before JPEGFIND\0000C000, taken at the same
// time. Images with no picture keep the report's order.
INSTANTIATE_TEST_SUITE_P(
    Reports, Page,
    ::testing::Values(
        PageCase{"OneDayInTheOrderTaken",
                 {dated("JPEGFIND\\00000100.JPG", "2021-06-01T18:00:00+02:00"),
                  dated("JPEGFIND\\00000200.JPG", "2021-06-01T09:30:00"),
                  junk("JPEGFIND\\00000300.JPG"),
                  dated("JPEGFIND\\00000400.JPG", ""),
                  dated("JPEGFIND\\00000500.JPG", "2021-06-01T12:00:00Z")},
                 {{"2021-06-01",
                   {"JPEGFIND/00000200.JPG", "JPEGFIND/00000500.JPG", "JPEGFIND/00000100.JPG"}},
                  {"No date taken", {"JPEGFIND/00000400.JPG"}},
                  {"no picture", {"JPEGFIND/00000300.JPG"}}},
                 0},
        PageCase{"CopyAndTwinSideBySide",
                 {joined("JPEGFAIL\\0000A000.JPG", "2021-06-02T10:00:00", "JPEGJOIN\\0000A000.JPG"),
                  dated("JPEGFIND\\0000B000.JPG", "2021-06-01T10:00:00"),
                  dated("JPEGFIND\\0000C000.JPG", "2021-06-02T10:00:00"),
                  joined("JPEGJOIN\\0000A000.JPG", "2021-06-02T10:00:00",
                         "JPEGFAIL\\0000A000.JPG")},
                 {{"2021-06-01", {"JPEGFIND/0000B000.JPG"}},
                  {"2021-06-02",
                   {"JPEGFAIL/0000A000.JPG", "JPEGJOIN/0000A000.JPG", "JPEGFIND/0000C000.JPG"}}},
                 1},
        PageCase{"DaysAcrossAYear",
                 {dated("JPEGFIND\\00000100.JPG", "2021-01-01T00:00:00+01:00"),
                  dated("JPEGFIND\\00000200.JPG", "2020-12-31T23:59:59+01:00"),
                  dated("JPEGFIND\\00000300.JPG", "1999-12-31T12:00:00")},
                 {{"1999-12-31", {"JPEGFIND/00000300.JPG"}},
                  {"2020-12-31", {"JPEGFIND/00000200.JPG"}},
                  {"2021-01-01", {"JPEGFIND/00000100.JPG"}}},
                 0},
        PageCase{"OnlyImagesWithNoPicture",
                 {junk("JPEGFIND\\00000100.JPG"), junk("JPEGFAIL\\00000200.JPG")},
                 {{"no picture", {"JPEGFIND/00000100.JPG", "JPEGFAIL/00000200.JPG"}}},
                 0},
        PageCase{"NoImages", {}, {}, 0}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(PhotoPage, WritesAReportLongerThanABatchInSeveralPasses) {
  // Days given latest first across the disk, so that every batch takes
  // images from all over the report.
  std::vector<PageImage> images;
  // Three full batches and five images over, hence the four passes expected below.
  const size_t count = 3 * kBatchImages + 5;
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "JPEGFIND\\%08zX.JPG", i + 1);
    char date[32];
    // Runs 28, 27, ... 1 and starts again at 28 for i = 28, so neighbours in the report are on
    // different days and each day's images lie 28 apart.
    const size_t day = 28 - i % 28;
    std::snprintf(date, sizeof date, "2021-02-%02zuT%02zu:%02zu:00", day, (i / 60) % 24, i % 60);
    // Images 5, 102, 199 and so on have no picture, so the folded group also gathers from the
    // whole report.
    images.push_back(i % 97 == 5 ? junk(name) : dated(name, date));
  }
  MemoryFileService files;
  files.set_contents("SARVELT.XML", report_of(images));
  const PageOutcome outcome = write_photo_page(files, "SARVELT.XML", "SARVELT.HTML");
  ASSERT_TRUE(outcome.written);
  EXPECT_EQ(outcome.passes, 4u);
  EXPECT_EQ(outcome.images, count);
  const std::string page = files.contents("SARVELT.HTML");
  const std::vector<Group> groups = groups_of(page);
  ASSERT_EQ(groups.size(), 29u);  // 28 days and the images with no picture
  EXPECT_EQ(outcome.days, 28u);
  size_t shown = 0;
  // Days must come out earliest first, the reverse of how the report gives them, and across the
  // borders between passes.
  for (size_t g = 0; g < 28; ++g) {
    char day[16];
    std::snprintf(day, sizeof day, "2021-02-%02zu", g + 1);
    EXPECT_EQ(groups[g].heading, day);
    shown += groups[g].names.size();
  }
  EXPECT_EQ(groups[28].heading, "no picture");
  shown += groups[28].names.size();
  // An image dropped or written twice where two passes meet would change this sum.
  EXPECT_EQ(shown, count);
  EXPECT_EQ(groups[28].names.size(), outcome.no_picture);
  // Counted over the whole page, so a figure outside the groups would show as well.
  EXPECT_EQ(count_of(page, "<figure"), count);
}

TEST(PhotoPage, IsNotWrittenWithoutAReport) {
  MemoryFileService files;
  EXPECT_FALSE(write_photo_page(files, "SARVELT.XML", "SARVELT.HTML").written);
  EXPECT_FALSE(files.exists("SARVELT.HTML"));
  files.set_contents("SARVELT.XML", report_of({dated("JPEGFIND\\00000100.JPG", "")}));
  // Now the report is there and only the page's own file cannot be created; the outcome must still
  // say that nothing was written.
  files.refuse_create("SARVELT.HTML");
  EXPECT_FALSE(write_photo_page(files, "SARVELT.XML", "SARVELT.HTML").written);
}

TEST(PhotoPage, ReadsAStoppedRunsReport) {
  // A run stopped by a signal: no end time, the closing tag after the last
  // image.
  MemoryPlacedFile file;
  RunReport report(file);
  // finish() is never called, so the page is made from what the last add left in the file.
  report.begin(ReportedRun{});
  ReportedImage image;
  image.file_name = "JPEGFIND\\00000100.JPG";
  image.runs = kRun;
  image.kind = "ends";
  image.words = "ends";
  image.camera = "A&B <Cam>";
  report.add(image);
  MemoryFileService files;
  files.set_contents("SARVELT.XML", file.contents());
  const PageOutcome outcome = write_photo_page(files, "SARVELT.XML", "SARVELT.HTML");
  ASSERT_TRUE(outcome.written);
  EXPECT_EQ(outcome.images, 1u);
  const std::string page = files.contents("SARVELT.HTML");
  // The report holds the camera escaped for XML. The page has to decode it and escape it once for
  // HTML; without decoding, the text would read A&amp;amp;B.
  EXPECT_NE(page.find("<span class=\"camera\">A&amp;B &lt;Cam&gt;</span>"), std::string::npos);
}

}  // namespace
}  // namespace sarvelt
