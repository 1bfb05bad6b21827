// SPDX-License-Identifier: GPL-3.0-or-later
// The run's report on a placed file in memory: well-formed XML after every
// write (checked by a small well-formedness reader of the test's own), one
// write per image, the DFXML elements and the program's own, text escaped
// whatever a name holds, and what is refused.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/run_report.h"
#include "testing/memory_placed_file.h"

namespace sarvelt {
namespace {

// "" when `xml` is a well-formed document (one root element, tags that
// nest, attributes quoted, every & an entity, no < in text, valid UTF-8,
// no control character but tab, LF and CR); else what is wrong and where.
class WellFormed {
 public:
  // Returns the first fault met, since every step hands a non-empty result straight up. The reader
  // keeps only a view, so `xml` has to outlive the call, not more.
  static std::string check(std::string_view xml) {
    WellFormed reader(xml);
    return reader.document();
  }

 private:
  explicit WellFormed(std::string_view xml) : xml_(xml) {}

  // Never empty, which lets "" stand for success in all the methods below. The position is where
  // reading stopped, which may lie a little past the fault's beginning.
  std::string fault(const std::string& what) const {
    return what + " at byte " + std::to_string(at_);
  }
  // ASCII names only, which is enough for the report's tags; the colon counts, so sarvelt:range is
  // read as one name.
  bool name_char(char c) const {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == ':' || c == '-' || c == '.';
  }
  // Takes the longest run of name characters and leaves at_ on the byte after it. `out` is set
  // only on success.
  std::string name(std::string& out) {
    const size_t from = at_;
    while (at_ < xml_.size() && name_char(xml_[at_])) ++at_;
    if (at_ == from) return fault("no name");
    out = std::string(xml_.substr(from, at_ - from));
    return "";
  }
  void blanks() {
    while (at_ < xml_.size() && (xml_[at_] == ' ' || xml_[at_] == '\n' || xml_[at_] == '\t' ||
                                 xml_[at_] == '\r'))
      ++at_;
  }
  // Character data up to `stop`: entities whole, no '<', valid UTF-8.
  std::string characters(char stop) {
    // Stops on `stop` without taking it, and also returns "" at the end of the input, so a caller
    // that needs the closing character must check for it.
    while (at_ < xml_.size() && xml_[at_] != stop) {
      const unsigned char c = static_cast<unsigned char>(xml_[at_]);
      // Reached only inside an attribute's value, where `stop` is the quote; in text a '<' ends
      // the loop instead.
      if (c == '<') return fault("< in text");
      if (c == '&') {
        const size_t end = xml_.find(';', at_);
        if (end == std::string_view::npos) return fault("& with no ;");
        const std::string_view entity = xml_.substr(at_ + 1, end - at_ - 1);
        // The five entities XML predefines, or a numeric reference with at least one character
        // after the #.
        if (entity != "amp" && entity != "lt" && entity != "gt" && entity != "quot" &&
            entity != "apos" && !(entity.size() > 1 && entity[0] == '#'))
          return fault("unknown entity");
        at_ = end + 1;
        continue;
      }
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return fault("control character");
      if (c >= 0x80) {
        // The lead byte gives the length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four. From 0x80
        // to 0xC1 it is 0: a continuation byte on its own, or a lead that could only begin an
        // overlong form.
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // The length is held against the input before the loop reads the following bytes, so a
        // character cut off at the end is a fault and not a read past the view.
        if (length == 0 || at_ + length > xml_.size()) return fault("no UTF-8");
        for (size_t i = 1; i < length; ++i)
          if ((static_cast<unsigned char>(xml_[at_ + i]) & 0xC0) != 0x80)
            return fault("no UTF-8");
        at_ += length;
        continue;
      }
      ++at_;
    }
    return "";
  }
  std::string document() {
    // The declaration may be absent. When present it is skipped up to its "?>" and its attributes
    // are not looked at.
    if (xml_.substr(0, 5) == "<?xml") {
      const size_t end = xml_.find("?>");
      if (end == std::string_view::npos) return fault("declaration not closed");
      at_ = end + 2;
    }
    blanks();
    // The names of the elements still open, innermost last; an end tag must match the last one.
    std::vector<std::string> open;
    bool root_seen = false;
    while (at_ < xml_.size()) {
      if (xml_[at_] != '<') {
        // Blanks were skipped before the root, so anything here that is not a tag is stray text,
        // as in the document "text".
        if (open.empty()) return fault("text outside the root");
        if (std::string f = characters('<'); !f.empty()) return f;
        continue;
      }
      ++at_;
      if (at_ < xml_.size() && xml_[at_] == '/') {
        ++at_;
        std::string tag;
        if (std::string f = name(tag); !f.empty()) return f;
        // In <a><b></a></b> the list holds a, b when </a> comes; the last is b, so the tags do not
        // nest.
        if (open.empty() || open.back() != tag) return fault("</" + tag + "> closes nothing open");
        open.pop_back();
        blanks();
        // The increment steps past the '>' in the same test; the bound is checked first, so the
        // end of the input is never read.
        if (at_ >= xml_.size() || xml_[at_++] != '>') return fault("end tag not closed");
        // The root has just closed. Only blanks may follow, so <a></a><b/> is refused here.
        if (open.empty()) {
          blanks();
          return at_ == xml_.size() ? "" : fault("more after the root");
        }
        continue;
      }
      if (open.empty() && root_seen) return fault("a second root");
      std::string tag;
      if (std::string f = name(tag); !f.empty()) return f;
      std::vector<std::string> attributes;
      for (;;) {
        blanks();
        if (at_ >= xml_.size()) return fault("tag not closed");
        // Leaves at_ on the '>' or '/', which the code after the loop uses to tell a start tag
        // from an empty one.
        if (xml_[at_] == '>' || xml_[at_] == '/') break;
        std::string attribute;
        if (std::string f = name(attribute); !f.empty()) return f;
        for (const std::string& seen : attributes)
          if (seen == attribute) return fault("attribute twice");
        attributes.push_back(attribute);
        // Two bytes are needed, the = and the quote, and the bound on at_ + 1 covers both reads.
        // <a b=1/> fails on the second.
        if (at_ + 1 >= xml_.size() || xml_[at_] != '=' ||
            (xml_[at_ + 1] != '"' && xml_[at_ + 1] != '\''))
          return fault("attribute without a quoted value");
        const char quote = xml_[at_ + 1];
        at_ += 2;
        if (std::string f = characters(quote); !f.empty()) return f;
        // characters() also comes back without a fault when the input runs out, so the missing
        // quote is caught here.
        if (at_ >= xml_.size()) return fault("value not closed");
        ++at_;
      }
      root_seen = true;
      if (xml_[at_] == '/') {
        if (at_ + 1 >= xml_.size() || xml_[at_ + 1] != '>') return fault("empty tag not closed");
        at_ += 2;
        // An empty element is never put on the list. When the list is empty this element was the
        // root, and the document ends with it.
        if (open.empty()) {
          blanks();
          return at_ == xml_.size() ? "" : fault("more after the root");
        }
        continue;
      }
      ++at_;
      open.push_back(tag);
    }
    // The input ended before the root closed: either no tag was met at all, or the innermost open
    // one is named.
    return open.empty() ? fault("no root") : fault("<" + open.back() + "> never closed");
  }

  // A view of the caller's text; at_ is the offset of the next byte to read.
  std::string_view xml_;
  size_t at_ = 0;
};

size_t count_of(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

// The disk has 60 MiB, 62914560 bytes or 122880 sectors. The range of 0x1D000 sectors from 0x800
// ends at sector 120832, inside it.
ReportedRun card_run() {
  ReportedRun run;
  run.version = "0.1.60";
  run.disk_path = "card.img";
  run.disk_bytes = 60 << 20;
  run.first_sector = 0x800;
  run.sector_count = 0x1D000;
  run.start_time = "2024-05-01T10:00:00Z";
  return run;
}

// A run is a byte offset on the disk and a length in bytes, so sector numbers are multiplied by
// 512. Sector 0x1A2C0 is also the number in the file name used with this run.
const DiskRun kOneRun[] = {{0x1A2C0 * uint64_t{512}, 123456}};
// Three pieces in the order of the file: 786432 + 1048576 + 238257 = 2073265 bytes, the first from
// the sector that names the file, 0x26EA.
const DiskRun kPieces[] = {{0x26EA * uint64_t{512}, 0xC0000},
                           {0x8D40 * uint64_t{512}, 0x100000},
                           {0x9F80 * uint64_t{512}, 0x3A2B1}};
constexpr const char* kHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// An image with one run, a hash and no optional fields; tests change what they need. It keeps the
// caller's pointer, so `name` must outlive it, as the literals passed here do.
ReportedImage found(const char* name) {
  ReportedImage image;
  image.file_name = name;
  image.file_bytes = 123456;
  image.runs = kOneRun;
  image.sha256 = kHash;
  image.kind = "ends";
  image.words = "ends";
  return image;
}

TEST(RunReport, IsWellFormedAfterEveryWrite) {
  MemoryPlacedFile file;
  RunReport report(file);
  ASSERT_TRUE(report.begin(card_run()));
  EXPECT_EQ(WellFormed::check(file.contents()), "");
  EXPECT_EQ(file.writes(), 1u);

  // One of each shape: a plain image, a copy and its twin that name each other, the twin with
  // several runs, date and camera, and an image with no picture and no hash.
  ReportedImage images[4] = {found("JPEGFIND\\0001A2C0.JPG"), found("JPEGFAIL\\000026EA.JPG"),
                             found("JPEGJOIN\\000026EA.JPG"), found("JPEGFIND\\00030000.JPG")};
  images[1].kind = "joined";
  images[1].words = "in pieces, put back together";
  images[1].twin = "JPEGJOIN\\000026EA.JPG";
  images[2].runs = kPieces;
  images[2].kind = "joined";
  images[2].words = "in pieces, put back together";
  images[2].twin = "JPEGFAIL\\000026EA.JPG";
  images[2].date_taken = "2021-06-01T12:00:00+02:00";
  images[2].camera = "Canon EOS 5D";
  images[3].kind = "no-picture";
  images[3].words = "no picture";
  images[3].reason = "a broken segment";
  images[3].picture = false;
  images[3].sha256 = "";
  for (size_t i = 0; i < std::size(images); ++i) {
    ASSERT_TRUE(report.add(images[i])) << i;
    // The head was the first write, so after image i there are i + 2. As the file must be
    // well-formed each time, the object and the closing tag after it have to arrive in the same
    // write.
    EXPECT_EQ(file.writes(), i + 2) << "one write per image";
    EXPECT_EQ(WellFormed::check(file.contents()), "") << i << "\n" << file.contents();
    EXPECT_EQ(count_of(file.contents(), "<fileobject>"), i + 1);
    // The report's own idea of its length must agree with the file at every step, or the next
    // object would land in the wrong place.
    EXPECT_EQ(report.size(), file.contents().size());
  }
  ASSERT_TRUE(report.finish("2024-05-01T10:05:00Z", false));
  EXPECT_EQ(WellFormed::check(file.contents()), "");
  EXPECT_EQ(report.images(), 4u);
  EXPECT_NE(file.contents().find("  <sarvelt:end_time>2024-05-01T10:05:00Z</sarvelt:end_time>\n"
                                 "</dfxml>\n"),
            std::string::npos);
  EXPECT_FALSE(report.add(images[0])) << "nothing after the end";
  // The head, four images and the end make six; the add refused above did not reach the file.
  EXPECT_EQ(file.writes(), 6u);
}

TEST(RunReport, WritesTheHeadAndEachImageAsDfxml) {
  MemoryPlacedFile file;
  RunReport report(file);
  ASSERT_TRUE(report.begin(card_run()));
  ReportedImage photo = found("JPEGJOIN\\000026EA.JPG");
  photo.file_bytes = 0xC0000 + 0x100000 + 0x3A2B1;
  photo.runs = kPieces;
  photo.kind = "joined";
  photo.words = "in pieces, put back together";
  photo.twin = "JPEGFIND\\000026EA.JPG";
  photo.date_taken = "2021-06-01T12:00:00+02:00";
  photo.camera = "Canon EOS 5D";
  ASSERT_TRUE(report.add(photo));
  const std::string& xml = file.contents();
  EXPECT_EQ(xml.substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  // Each line is looked for on its own, so their order is not tested. The numbers are decimal:
  // 0x800 is written as 2048 and 0x1D000 as 118784.
  for (const char* line :
       {"<dfxml version=\"1.2.0\"", "    <program>sarvelt</program>\n",
        "    <version>0.1.60</version>\n",
        "      <start_time>2024-05-01T10:00:00Z</start_time>\n",
        "    <image_filename>card.img</image_filename>\n", "    <sectorsize>512</sectorsize>\n",
        "    <image_size>62914560</image_size>\n",
        "    <sarvelt:range first_sector=\"2048\" sectors=\"118784\"/>\n"})
    EXPECT_NE(xml.find(line), std::string::npos) << line;
  // Compared byte for byte. file_offset is the sum of the lengths before a run: 0, then 786432,
  // then 786432 + 1048576 = 1835008. Backslashes in the file's name and the twin's come out as
  // slashes.
  const std::string object =
      "  <fileobject>\n"
      "    <filename>JPEGJOIN/000026EA.JPG</filename>\n"
      "    <name_type>r</name_type>\n"
      "    <filesize>2073265</filesize>\n"
      "    <byte_runs>\n"
      "      <byte_run file_offset=\"0\" img_offset=\"5100544\" len=\"786432\"/>\n"
      "      <byte_run file_offset=\"786432\" img_offset=\"18513920\" len=\"1048576\"/>\n"
      "      <byte_run file_offset=\"1835008\" img_offset=\"20905984\" len=\"238257\"/>\n"
      "    </byte_runs>\n"
      "    <hashdigest type=\"sha256\">" +
      std::string(kHash) +
      "</hashdigest>\n"
      "    <sarvelt:judgement kind=\"joined\" picture=\"1\" twin=\"JPEGFIND/000026EA.JPG\">"
      "in pieces, put back together</sarvelt:judgement>\n"
      "    <sarvelt:date_taken>2021-06-01T12:00:00+02:00</sarvelt:date_taken>\n"
      "    <sarvelt:camera>Canon EOS 5D</sarvelt:camera>\n"
      "  </fileobject>\n"
      "</dfxml>\n";
  // Without this a shorter report would make the subtraction below wrap around.
  ASSERT_GE(xml.size(), object.size());
  EXPECT_EQ(xml.substr(xml.size() - object.size()), object);
}

// `text` is a std::string so that a case can hold a NUL. name_backslash asks for a backslash to be
// doubled, which keeps one that belongs to a name apart from one that begins an escape such as
// \x07.
struct EscapeCase {
  const char* label;
  std::string text;
  bool name_backslash;
  std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.label; }

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, KeepsTheReportWellFormed) {
  const EscapeCase& c = GetParam();
  char out[256];
  size_t taken = 0;
  const size_t length = escape_xml(c.text, c.name_backslash, out, sizeof out, &taken);
  EXPECT_EQ(std::string(out, length), c.escaped);
  // `taken` counts bytes of the input, not of the output; the buffer is large enough for every
  // case, so all of the text is used.
  EXPECT_EQ(taken, c.text.size());
  // The same text as a disk's path and as a camera's model.
  MemoryPlacedFile file;
  RunReport report(file);
  ReportedRun run = card_run();
  // Passed as a C string, so the text with a NUL inside reaches the report only up to the NUL; the
  // call above covers the rest.
  run.disk_path = c.text.c_str();
  ASSERT_TRUE(report.begin(run));
  ReportedImage image = found("JPEGFIND\\0001A2C0.JPG");
  image.camera = c.text.c_str();
  ASSERT_TRUE(report.add(image));
  EXPECT_EQ(WellFormed::check(file.contents()), "");
}

// Bytes that are no valid UTF-8 are written one by one as \xNN: a lone Latin-1 byte, an overlong
// form, a surrogate, a value past U+10FFFF, a cut character. U+0085 and U+FFFE are well encoded
// yet escaped as well, being a control and a noncharacter.
INSTANTIATE_TEST_SUITE_P(
    Texts, Escaping,
    ::testing::Values(
        EscapeCase{"MarkupCharacters", "a&b<c>d\"e'f", false, "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        EscapeCase{"ControlCharacters", std::string("\x1b[31m\a\r\n\t\x7f", 10), false,
                   "\\x1b[31m\\x07\\x0d\\x0a\\x09\\x7f"},
        EscapeCase{"NulInside", std::string("a\0b", 3), false, "a\\x00b"},
        EscapeCase{"BackslashOfAName", "a\\b", true, "a\\\\b"},
        EscapeCase{"BackslashBetweenFolders", "C:\\card.img", false, "C:\\card.img"},
        EscapeCase{"Utf8Kept", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", false,
                   "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},
        EscapeCase{"Latin1Byte", "Caf\xe9", false, "Caf\\xe9"},
        EscapeCase{"C1Control", "a\xc2\x85z", false, "a\\xc2\\x85z"},
        EscapeCase{"Overlong", "\xc0\xaf", false, "\\xc0\\xaf"},
        EscapeCase{"Surrogate", "\xed\xa0\x80", false, "\\xed\\xa0\\x80"},
        EscapeCase{"PastUnicode", "\xf4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80"},
        EscapeCase{"NoCharacterFffe", "\xef\xbf\xbe", false, "\\xef\\xbf\\xbe"},
        EscapeCase{"CutCharacterAtTheEnd", "ab\xe2\x82", false, "ab\\xe2\\x82"}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(EscapeXml, LeavesNoEscapeHalfWritten) {
  char out[16];
  size_t taken = 0;
  // Room for one entity and a half.
  EXPECT_EQ(escape_xml("&&", false, out, 8, &taken), 5u);
  // Each & becomes five bytes. The second would end at 10, past the 8 allowed, so only one input
  // byte is taken and a caller can go on from there.
  EXPECT_EQ(taken, 1u);
  // The control byte needs four bytes as \x01; 2 + 4 is more than 5, so only "ab" is written.
  EXPECT_EQ(escape_xml("ab\x01", false, out, 5, &taken), 2u);
  EXPECT_EQ(taken, 2u);
  // A character of two bytes is not split either: with room for one, nothing is written and
  // nothing taken.
  EXPECT_EQ(escape_xml("\xc3\xa9", false, out, 1, &taken), 0u);
  EXPECT_EQ(taken, 0u);
}

TEST(RunReport, RefusesWhatWouldNotBeAWholeObject) {
  MemoryPlacedFile file;
  RunReport report(file);
  EXPECT_FALSE(report.add(found("JPEGFIND\\0001A2C0.JPG"))) << "before the head";
  EXPECT_EQ(file.writes(), 0u);
  ASSERT_TRUE(report.begin(card_run()));
  EXPECT_FALSE(report.begin(card_run())) << "one head";
  // One run more than a report accepts for an image; the span below covers the same vector without
  // its last element, to test both sides of the limit.
  std::vector<DiskRun> runs(RunReport::kMaxRuns + 1, DiskRun{512, 512});
  ReportedImage image = found("JPEGJOIN\\0001A2C0.JPG");
  image.runs = runs;
  EXPECT_FALSE(report.add(image));
  image.runs = std::span<const DiskRun>(runs.data(), RunReport::kMaxRuns);
  // A refused image does not stop the report: the next one is accepted.
  EXPECT_TRUE(report.add(image));
  // The head and the accepted image; neither the second head nor the image with too many runs was
  // written.
  EXPECT_EQ(file.writes(), 2u);
  EXPECT_EQ(WellFormed::check(file.contents()), "");
}

TEST(RunReport, StopsAtAWriteThatFailed) {
  MemoryPlacedFile file;
  // Writes are counted from 0: 0 is the head, 1 the first image, and 2 is the first to fail.
  file.fail_from(2);  // the head and one image reach the file
  RunReport report(file);
  ASSERT_TRUE(report.begin(card_run()));
  ASSERT_TRUE(report.add(found("JPEGFIND\\0001A2C0.JPG")));
  EXPECT_FALSE(report.add(found("JPEGFIND\\0002A2C0.JPG")));
  EXPECT_TRUE(report.failed());
  // The failure is lasting: later calls are refused without trying the file, which the count of
  // three attempts below confirms.
  EXPECT_FALSE(report.add(found("JPEGFIND\\0003A2C0.JPG")));
  EXPECT_FALSE(report.finish("2024-05-01T10:05:00Z", false));
  EXPECT_EQ(file.writes(), 3u) << "nothing tried after the failed write";
  // The file keeps the state of its last good write, one image and the closing tag, so it can
  // still be read.
  EXPECT_EQ(WellFormed::check(file.contents()), "");
  EXPECT_EQ(count_of(file.contents(), "<fileobject>"), 1u);
}

TEST(RunReport, TellsARunStoppedBeforeItsEnd) {
  MemoryPlacedFile file;
  RunReport report(file);
  ASSERT_TRUE(report.begin(card_run()));
  // The second argument says that the run was stopped; it adds stopped="1" to the end time, which
  // a run that reached its end does not have.
  ASSERT_TRUE(report.finish("2024-05-01T10:01:00Z", true));
  EXPECT_NE(file.contents().find("<sarvelt:end_time stopped=\"1\">2024-05-01T10:01:00Z<"),
            std::string::npos);
  EXPECT_EQ(WellFormed::check(file.contents()), "");
}

// A reader that accepted everything would make the checks above pass for nothing, so it is tried
// on a set of faults and on one good document.
TEST(WellFormedCheck, FindsWhatIsBroken) {
  // The test's own reader, on documents it must refuse.
  for (const char* broken :
       {"<a><b></a></b>", "<a>x & y</a>", "<a>1 < 2</a>", "<a b=\"1\" b=\"2\"/>", "<a></a><b/>",
        "<a>\x01</a>", "<a>\xff</a>", "<a>", "<a b=1/>", "text"})
    EXPECT_NE(WellFormed::check(broken), "") << broken;
  // The good document brings together a declaration, single quotes, an empty element inside the
  // root, an entity, a two-byte character and a final line feed.
  EXPECT_EQ(WellFormed::check("<?xml version=\"1.0\"?>\n<a x='1'><b/>t&amp;<c>\xc3\xa9</c></a>\n"),
            "");
}

}  // namespace
}  // namespace sarvelt
