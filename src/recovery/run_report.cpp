// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/run_report.h"

#include <charconv>
#include <cstring>

#include "platform/text/printable_name.h"

namespace sarvelt {

namespace {

// Writes the run's XML report piece by piece so that the file ends with its closing tag after each
// successful write. begin() puts down the header, each add() one image and finish() the end time,
// in that order; each builds its text in the shared buffer_ and hands it to write(), which lays it
// over the closing tag of the write before. Outside text passes through escape_xml(), which lets
// no control character or broken UTF-8 into the file. A failed write sets failed_, after which all
// three refuse to go on.
constexpr std::string_view kClosing = "</dfxml>\n";
// The most bytes one text of the report takes once escaped: a path of
// 4096 bytes all of them quotes.
constexpr size_t kMaxEscapedText = 24 * 1024;

// The length of the valid UTF-8 character XML text may hold at `p` (`left`
// bytes there), or 0: a byte of no valid character, a C1 control, a
// surrogate, U+FFFE or U+FFFF.
size_t xml_character(const uint8_t* p, size_t left) {
  const uint8_t c = p[0];
  size_t length = 0;
  uint32_t code = 0;
  // C0 and C1 are left out because they could only begin overlong forms, and nothing above F4
  // begins a valid character.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07u;
  } else {
    return 0;
  }
  // A character cut off by the end of the text is refused before its missing bytes are read.
  if (left < length) return 0;
  // Each further byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 41 = 233, U+00E9.
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3Fu);
  }
  // Indexed by length, the least code that needs that many bytes. E0 80 80 decodes to 0, below
  // 0x800, and is refused.
  static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF) return 0;  // overlong, past Unicode
  if (code <= 0x9F) return 0;                                  // C1 controls
  if (code >= 0xD800 && code <= 0xDFFF) return 0;             // surrogates
  if (code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

// Pieces of the report put together in a buffer, whole pieces only.
class Text {
 public:
  Text(char* out, size_t room) : out_(out), room_(room) {}

  // A piece that does not fit is dropped whole and full_ stays set, though a shorter piece may
  // still go in after it. The text may then have a gap, which is why add() checks full() before
  // writing.
  void raw(std::string_view piece) {
    if (piece.size() > room_ - length_) {
      full_ = true;
      return;
    }
    if (!piece.empty()) std::memcpy(out_ + length_, piece.data(), piece.size());
    length_ += piece.size();
  }
  void number(uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    raw(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  // Text escaped; what does not fit is left off, "..." after what did.
  void escaped(std::string_view text, bool name_backslash) {
    // Three bytes are held back for the "...": with 10 bytes of room, "abcdefgh" becomes
    // "abcdefg...". A text cut at kMaxEscapedText does not set full_, so one overlong text alone
    // does not cost the whole object.
    const size_t limit = room_ - length_ < kMaxEscapedText ? room_ - length_ : kMaxEscapedText;
    const size_t reserve = limit < 3 ? limit : 3;
    size_t taken = 0;
    length_ += escape_xml(text, name_backslash, out_ + length_, limit - reserve, &taken);
    if (taken < text.size()) raw("...");
  }
  // A program's file name, "\" between its folders: "/" there.
  void file_name(const char* name) {
    // Each folder is escaped by itself and joined with "/", so "A\B.JPG" becomes "A/B.JPG" and no
    // separator reaches the escaping.
    std::string_view rest(name);
    for (;;) {
      const size_t separator = rest.find('\\');
      escaped(rest.substr(0, separator), false);
      if (separator == std::string_view::npos) return;
      raw("/");
      rest.remove_prefix(separator + 1);
    }
  }
  // `indent` and `name` go in as they stand and must be valid XML already; only `text` is escaped.
  void element(std::string_view indent, std::string_view name, std::string_view text) {
    raw(indent);
    raw("<");
    raw(name);
    raw(">");
    escaped(text, false);
    raw("</");
    raw(name);
    raw(">\n");
  }
  void number_element(std::string_view indent, std::string_view name, uint64_t value) {
    raw(indent);
    raw("<");
    raw(name);
    raw(">");
    number(value);
    raw("</");
    raw(name);
    raw(">\n");
  }

  size_t length() const { return length_; }
  bool full() const { return full_; }

 private:
  char* out_;
  size_t room_;
  size_t length_ = 0;
  bool full_ = false;
};

}  // namespace

// Returns the bytes written, without a closing NUL, and gives in `taken` how much of `text` they
// stand for; less than its size means that room ran out.
size_t escape_xml(std::string_view text, bool name_backslash, char* out, size_t room,
                  size_t* taken) {
  static constexpr char kHex[] = "0123456789abcdef";
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t written = 0;
  size_t at = 0;
  while (at < text.size()) {
    const uint8_t c = bytes[at];
    char escape[8];
    const char* piece = escape;
    size_t length = 0;
    size_t consumed = 1;
    switch (c) {
      case '&':
        piece = "&amp;";
        length = 5;
        break;
      case '<':
        piece = "&lt;";
        length = 4;
        break;
      case '>':
        piece = "&gt;";
        length = 4;
        break;
      case '"':
        piece = "&quot;";
        length = 6;
        break;
      case '\'':
        piece = "&apos;";
        length = 6;
        break;
      case '\\':
        piece = "\\\\";
        // Doubling keeps a real backslash apart from the one that starts a "\x0a" escape.
        length = name_backslash ? 2 : 1;
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          escape[0] = static_cast<char>(c);
          // A character outside ASCII is copied as it stands, its length serving as both the bytes
          // read and the bytes written.
          length = 1;
        } else if (c >= 0x80 && (consumed = xml_character(bytes + at, text.size() - at)) > 0) {
          piece = text.data() + at;
          length = consumed;
        } else {
          // xml_character() may just have set this to 0, and the loop would then never move on. A
          // newline becomes "\x0a", so a text never breaks the line its element stands on, which
          // the line-by-line reading of the photo page relies on.
          consumed = 1;
          escape[0] = '\\';
          escape[1] = 'x';
          escape[2] = kHex[c >> 4];
          escape[3] = kHex[c & 15];
          length = 4;
        }
    }
    // Stops before a piece that does not fit, so that no entity or character is ever split.
    if (length > room - written) break;
    std::memcpy(out + written, piece, length);
    written += length;
    at += consumed;
  }
  if (taken != nullptr) *taken = at;
  return written;
}

// buffer_ holds `length` bytes to keep, then `tail_length` bytes of closing tag. With tail_at_ at
// 1000, an object of 400 bytes is written as 409 bytes there and tail_at_ moves to 1400, where the
// next write replaces the tag. The position moves only after a successful write.
bool RunReport::write(size_t length, size_t tail_length) {
  if (!file_.write_at(tail_at_, buffer_, length + tail_length)) {
    failed_ = true;
    return false;
  }
  tail_at_ += length;
  tail_bytes_ = tail_length;
  return true;
}

bool RunReport::begin(const ReportedRun& run) {
  if (begun_ || failed_) return false;
  // Set before anything is written, so begin() gets one attempt even when it fails.
  begun_ = true;
  // Room for the closing tag is kept out of the text's reach, so the copy behind the text always
  // fits.
  Text text(buffer_, kBufferBytes - kClosing.size());
  text.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  text.raw(
      "<dfxml version=\"1.2.0\""
      " xmlns=\"http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML\""
      " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:sarvelt=\"");
  text.raw(kNamespace);
  text.raw("\">\n");
  text.raw("  <metadata>\n    <dc:type>Carve Report</dc:type>\n  </metadata>\n");
  text.raw("  <creator version=\"1.0\">\n");
  text.element("    ", "program", run.program);
  text.element("    ", "version", run.version);
  text.raw("    <execution_environment>\n");
  text.element("      ", "start_time", run.start_time);
  text.raw("    </execution_environment>\n  </creator>\n  <source>\n");
  text.raw("    <image_filename>");
  text.escaped(run.disk_path, kHostBackslash == Backslash::kDoubled);
  text.raw("</image_filename>\n");
  text.number_element("    ", "sectorsize", run.sector_bytes);
  text.number_element("    ", "image_size", run.disk_bytes);
  text.raw("    <sarvelt:range first_sector=\"");
  text.number(run.first_sector);
  text.raw("\" sectors=\"");
  text.number(run.sector_count);
  text.raw("\"/>\n  </source>\n");
  const size_t length = text.length();
  std::memcpy(buffer_ + length, kClosing.data(), kClosing.size());
  return write(length, kClosing.size());
}

bool RunReport::add(const ReportedImage& image) {
  // A refusal for too many runs, or for want of room below, writes nothing and leaves failed_
  // alone: that image is missing from the report, but the next can still be added.
  if (!begun_ || finished_ || failed_ || image.runs.size() > kMaxRuns) return false;
  Text text(buffer_, kBufferBytes - kClosing.size());
  text.raw("  <fileobject>\n    <filename>");
  text.file_name(image.file_name);
  text.raw("</filename>\n    <name_type>r</name_type>\n");
  text.number_element("    ", "filesize", image.file_bytes);
  text.raw("    <byte_runs>\n");
  // The runs are listed in file order, each starting where the one before ended: runs of 4096 and
  // 1000 bytes get the offsets 0 and 4096.
  uint64_t file_offset = 0;
  for (const DiskRun& run : image.runs) {
    text.raw("      <byte_run file_offset=\"");
    text.number(file_offset);
    text.raw("\" img_offset=\"");
    text.number(run.first_byte);
    text.raw("\" len=\"");
    text.number(run.bytes);
    text.raw("\"/>\n");
    file_offset += run.bytes;
  }
  text.raw("    </byte_runs>\n");
  if (image.sha256[0] != '\0') {
    text.raw("    <hashdigest type=\"sha256\">");
    text.escaped(image.sha256, false);
    text.raw("</hashdigest>\n");
  }
  // The whole element goes on one line, since the photo page looks for its attributes and its
  // words in a single line.
  text.raw("    <sarvelt:judgement kind=\"");
  text.escaped(image.kind, false);
  // This piece also closes the quote of `kind`; the optional attributes that follow bring their
  // own leading space.
  text.raw(image.picture ? "\" picture=\"1\"" : "\" picture=\"0\"");
  if (image.reason[0] != '\0') {
    text.raw(" reason=\"");
    text.escaped(image.reason, false);
    text.raw("\"");
  }
  if (image.twin[0] != '\0') {
    text.raw(" twin=\"");
    text.file_name(image.twin);
    text.raw("\"");
  }
  text.raw(">");
  text.escaped(image.words, false);
  text.raw("</sarvelt:judgement>\n");
  if (image.date_taken[0] != '\0') text.element("    ", "sarvelt:date_taken", image.date_taken);
  if (image.camera[0] != '\0') text.element("    ", "sarvelt:camera", image.camera);
  text.raw("  </fileobject>\n");
  // Short of room the object would not be whole: it is left out.
  if (text.full()) return false;
  const size_t length = text.length();
  std::memcpy(buffer_ + length, kClosing.data(), kClosing.size());
  if (!write(length, kClosing.size())) return false;
  ++images_;
  return true;
}

bool RunReport::finish(const char* end_time, bool stopped) {
  if (!begun_ || finished_ || failed_) return false;
  // As in begin(), there is one attempt; from here on add() refuses too.
  finished_ = true;
  // The whole buffer is available because the closing tag is part of the text here. It is written
  // with no tail, as nothing will be laid over it.
  Text text(buffer_, kBufferBytes);
  text.raw(stopped ? "  <sarvelt:end_time stopped=\"1\">" : "  <sarvelt:end_time>");
  text.escaped(end_time, false);
  text.raw("</sarvelt:end_time>\n");
  text.raw(kClosing);
  return write(text.length(), 0);
}

}  // namespace sarvelt
