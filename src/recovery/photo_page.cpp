// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/photo_page.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "recovery/open_stream.h"

namespace sarvelt {

namespace {

// Day keys past every date: the pictures with no date, then no pictures.
constexpr uint32_t kUndated = 99999998;
// Being the largest key, this sorts the images with no picture after the undated ones, so the one
// comparison in before() also gives the order of the page's sections.
constexpr uint32_t kNoPicture = 99999999;

// One fileobject of the report, its texts as the report escaped them
// (they are valid HTML as they stand). Texts too long for their field are
// cut before the escape they would split.
struct Entry {
  // Stays kUndated unless a date with readable year, month and day is found; read_pass() replaces
  // it with kNoPicture for an image that has no picture.
  uint32_t day = kUndated;   // YYYYMMDD
  uint32_t second = 0;       // of the day taken
  uint32_t start = 0;        // the start sector, from the file name
  uint64_t sequence = 0;     // its place in the report
  uint64_t bytes = 0;
  bool picture = true;
  char name[48] = "";
  char kind[16] = "";
  char words[48] = "";
  char reason[64] = "";
  char twin[48] = "";
  char date[32] = "";
  char camera[400] = "";
};

// Strict order of the page: day, time within the day, start sector, then place in the report. The
// sequence differs for each entry of a pass, so no two entries tie; a batch can then resume
// exactly after the last entry written, with no image repeated or skipped.
bool before(const Entry& a, const Entry& b) {
  if (a.day != b.day) return a.day < b.day;
  if (a.second != b.second) return a.second < b.second;
  if (a.start != b.start) return a.start < b.start;
  return a.sequence < b.sequence;
}

// Copies at most N - 1 bytes and always closes with a NUL. In a 16-byte field, "Foto Labor &amp;
// Co" is first cut to 15 bytes, "Foto Labor &amp", whose '&' has no ';' after it; the cut moves
// back to 11 and "Foto Labor " is kept.
template <size_t N>
void keep(char (&field)[N], std::string_view text) {
  size_t length = text.size() < N - 1 ? text.size() : N - 1;
  if (length < text.size()) {
    // Not inside an entity: back to before an '&' that has no ';' after it.
    const std::string_view cut = text.substr(0, length);
    const size_t amp = cut.rfind('&');
    if (amp != std::string_view::npos && cut.find(';', amp) == std::string_view::npos)
      length = amp;
  }
  // An absent attribute comes as a view with a null pointer, which memcpy must not be given even
  // for zero bytes.
  if (length > 0) std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// Succeeds only when all `count` characters are digits: from_chars skips no space and takes no
// sign, and must stop exactly at the end. The bounds test comes first because the view has no NUL
// to stop at.
bool number_at(std::string_view text, size_t at, size_t count, uint32_t& value) {
  if (at + count > text.size()) return false;
  const auto result = std::from_chars(text.data() + at, text.data() + at + count, value);
  return result.ec == std::errc() && result.ptr == text.data() + at + count;
}

// The text of `<tag>TEXT</tag>` when `line` (trimmed) is that element.
bool element_text(std::string_view line, std::string_view tag, std::string_view& text) {
  // The shortest element has the name twice and five marks around it: "<a></a>" is 2 * 1 + 5 = 7
  // characters and gives an empty text.
  if (line.size() < 2 * tag.size() + 5 || line[0] != '<' || line.substr(1, tag.size()) != tag ||
      line[tag.size() + 1] != '>')
    return false;
  // For "<filesize>12</filesize>" the last "</" is at 12 and the text starts at 8 + 2 = 10, so two
  // characters are taken. The view points into `line` and lasts no longer than it.
  const size_t close = line.rfind("</");
  if (close == std::string_view::npos || close < tag.size() + 2) return false;
  text = line.substr(tag.size() + 2, close - tag.size() - 2);
  return true;
}

// The value of ` name="VALUE"` among the attributes of `line`'s tag.
std::string_view attribute(std::string_view line, std::string_view name) {
  // The report escapes '>' and '"' inside values, so the first '>' ends the tag and the next '"'
  // ends the value.
  const size_t tag_end = line.find('>');
  const std::string_view tag = line.substr(0, tag_end);
  char key[24];
  // The key adds a space, '=' and '"' to the name, so a name of up to 21 characters fits the 24
  // bytes. A longer name gives the same empty result as an attribute that is not there.
  if (name.size() + 3 > sizeof key) return {};
  // The leading space makes the match start at a whole attribute name, not at the tail of a longer
  // one.
  key[0] = ' ';
  if (!name.empty()) std::memcpy(key + 1, name.data(), name.size());
  key[name.size() + 1] = '=';
  key[name.size() + 2] = '"';
  const std::string_view wanted(key, name.size() + 3);
  const size_t at = tag.find(wanted);
  if (at == std::string_view::npos) return {};
  const size_t from = at + wanted.size();
  const size_t end = tag.find('"', from);
  if (end == std::string_view::npos) return {};
  return tag.substr(from, end - from);
}

// The start sector of "FOLDER/SSSSSSSS.JPG"; 0xFFFFFFFF for another name.
uint32_t start_of(std::string_view name) {
  // The eight characters after the last '/' are read as hexadecimal: "FOLDER/0000001A.JPG" gives
  // 26. A name too short, or with another character among the eight, gets the largest value and so
  // sorts last among images of the same day and second.
  const size_t slash = name.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  uint32_t value = 0;
  if (file.size() < 8) return 0xFFFFFFFF;
  const auto result = std::from_chars(file.data(), file.data() + 8, value, 16);
  return result.ec == std::errc() && result.ptr == file.data() + 8 ? value : 0xFFFFFFFF;
}

// The report read back line by line, each line trimmed of its indent.
class ReportLines {
 public:
  static constexpr size_t kMaxLine = 32 * 1024;

  // The stream is borrowed and must stay open while lines are read; the buffer is owned here.
  explicit ReportLines(Stream* stream) : stream_(stream), buffer_(new char[kBufferBytes]) {}

  // The next line; false at the end of the report. A line longer than
  // kMaxLine is given cut there (no line the report writes is).
  bool next(std::string_view& line) {
    // Each turn either gives a line from the bytes buffered or fetches more. The view given points
    // into the buffer, and the next call may move those bytes, so callers copy what they want to
    // keep.
    for (;;) {
      const char* newline =
          static_cast<const char*>(std::memchr(buffer_.get() + head_, '\n', tail_ - head_));
      // The last condition gives out a final line with no newline, as a report that stops in
      // mid-line has.
      if (newline != nullptr || tail_ - head_ >= kMaxLine || (ended_ && tail_ > head_)) {
        const size_t end = newline != nullptr ? static_cast<size_t>(newline - buffer_.get())
                                              : std::min(tail_, head_ + kMaxLine);
        line = std::string_view(buffer_.get() + head_, end - head_);
        head_ = newline != nullptr ? end + 1 : end;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
          line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        return true;
      }
      if (ended_) return false;
      // Less than kMaxLine is left unread here, and moving it to the front frees over half the
      // buffer. The read therefore never asks for zero bytes, whose result of 0 would be taken for
      // the end of the report.
      std::memmove(buffer_.get(), buffer_.get() + head_, tail_ - head_);
      tail_ -= head_;
      head_ = 0;
      const size_t got = stream_->read(buffer_.get() + tail_, kBufferBytes - tail_);
      if (got == 0) ended_ = true;
      tail_ += got;
    }
  }

 private:
  static constexpr size_t kBufferBytes = 2 * kMaxLine;
  Stream* stream_;
  std::unique_ptr<char[]> buffer_;
  size_t head_ = 0;
  size_t tail_ = 0;
  bool ended_ = false;
};

// Totals for the page's summary, filled by the first pass alone and complete before the head is
// written.
struct Counts {
  uint64_t images = 0;
  uint64_t pictures = 0;
  uint64_t no_picture = 0;
  uint64_t undated = 0;
  // Images by the judgement's kind, the kinds in the order first met.
  static constexpr int kKinds = 8;
  char kinds[kKinds][16] = {};
  char words[kKinds][48] = {};
  uint64_t of_kind[kKinds] = {};
  int kind_count = 0;
  char source[1024] = "";

  void count(const Entry& e) {
    ++images;
    if (!e.picture) {
      ++no_picture;
    } else {
      ++pictures;
      if (e.day == kUndated) ++undated;
    }
    // Kinds are found by linear search and take the wording of the first image that had them. Once
    // kKinds are known, an image of a further kind still counts in the totals above but gets no
    // line of its own.
    for (int k = 0; k < kind_count; ++k)
      if (std::strcmp(kinds[k], e.kind) == 0) {
        ++of_kind[k];
        return;
      }
    if (kind_count == kKinds) return;
    std::memcpy(kinds[kind_count], e.kind, sizeof e.kind);
    std::memcpy(words[kind_count], e.words, sizeof e.words);
    of_kind[kind_count++] = 1;
  }
};

// One pass over the report: the `capacity` first entries after `after`
// (all of them when `after` is null) into `heap`, and every entry counted
// into `counts` when it is given. Returns how many entries there were
// after `after`; false in `opened` when the report cannot be opened.
uint64_t read_pass(FileService& files, const char* report_name, const Entry* after,
                   Entry* heap, size_t capacity, size_t& kept, Counts* counts, bool& opened) {
  // `heap` is a max-heap under before(): heap[0] is the latest entry kept, the one to give up when
  // an earlier one turns up. The entries come back in heap order, so the caller must sort them
  // before use.
  kept = 0;
  OpenStream report(files, files.open_read(report_name));
  opened = report.get() != nullptr;
  if (!opened) return 0;
  ReportLines lines(report.get());
  std::string_view line;
  Entry entry;
  bool inside = false;
  uint64_t sequence = 0;
  uint64_t candidates = 0;
  while (lines.next(line)) {
    std::string_view text;
    if (line == "<fileobject>") {
      // Everything is reset, so a field missing from this object can't keep the value of the one
      // before.
      entry = Entry();
      entry.sequence = sequence++;
      inside = true;
    } else if (!inside) {
      // Outside the file objects only the source's name is wanted, and only by the counting pass.
      if (counts != nullptr && element_text(line, "image_filename", text))
        keep(counts->source, text);
    } else if (element_text(line, "filename", text)) {
      keep(entry.name, text);
      entry.start = start_of(text);
    } else if (element_text(line, "filesize", text)) {
      // A size that is not a number leaves `bytes` at 0.
      std::from_chars(text.data(), text.data() + text.size(), entry.bytes);
    } else if (line.starts_with("<sarvelt:judgement ")) {
      keep(entry.kind, attribute(line, "kind"));
      keep(entry.reason, attribute(line, "reason"));
      keep(entry.twin, attribute(line, "twin"));
      // Only an explicit "0" marks an image with no picture; without the attribute it is taken as
      // having one.
      entry.picture = attribute(line, "picture") != "0";
      const size_t open_end = line.find('>');
      const size_t close = line.rfind("</");
      if (open_end != std::string_view::npos && close != std::string_view::npos &&
          close > open_end)
        keep(entry.words, line.substr(open_end + 1, close - open_end - 1));
    } else if (element_text(line, "sarvelt:date_taken", text)) {
      keep(entry.date, text);
      // "2024-05-03 14:07:09" gives day 20240503 and second 14 * 3600 + 7 * 60 + 9 = 50829. The
      // characters between the numbers are not compared. A date without a readable time keeps
      // second 0 and comes first in its day.
      uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
      if (number_at(text, 0, 4, year) && number_at(text, 5, 2, month) &&
          number_at(text, 8, 2, day)) {
        entry.day = year * 10000 + month * 100 + day;
        if (number_at(text, 11, 2, hour) && number_at(text, 14, 2, minute) &&
            number_at(text, 17, 2, second))
          entry.second = hour * 3600 + minute * 60 + second;
      }
    } else if (element_text(line, "sarvelt:camera", text)) {
      keep(entry.camera, text);
    } else if (line == "</fileobject>") {
      // An object is counted and kept only at its closing tag, so one cut short at the end of the
      // report does not appear on the page.
      inside = false;
      // Clearing the time as well leaves the images with no picture ordered by start sector,
      // whatever date they carry.
      if (!entry.picture) {
        entry.day = kNoPicture;
        entry.second = 0;
      }
      if (counts != nullptr) counts->count(entry);
      // Drops what earlier batches wrote, `after` itself included, since before() is false for an
      // entry against itself. Counting comes first so that it does not depend on the batch.
      if (after != nullptr && !before(*after, entry)) continue;
      // Counts the entries that find no room too; that is how the caller learns that another pass
      // is needed.
      ++candidates;
      if (kept < capacity) {
        heap[kept++] = entry;
        std::push_heap(heap, heap + kept, before);
      } else if (before(entry, heap[0])) {
        // With the heap full, the latest entry kept is moved to the end and overwritten by this
        // earlier one. It is not lost: a later pass finds it again.
        std::pop_heap(heap, heap + kept, before);
        heap[kept - 1] = entry;
        std::push_heap(heap, heap + kept, before);
      }
    }
  }
  return candidates;
}

// The class names styled here are those PageWriter gives its elements, "kind-" being followed by
// the kind from the report; a name changed in one place must change in the other.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Images recovered</title>\n"
    "<style>\n"
    "body { font-family: sans-serif; margin: 1em; background: #f4f4f4; color: #222; }\n"
    "h2 { margin: 1.2em 0 0.4em; font-size: 1.2em; }\n"
    ".images { display: flex; flex-wrap: wrap; gap: 10px; align-items: flex-start; }\n"
    "figure { margin: 0; width: 200px; background: #fff; border: 1px solid #ccc; "
    "padding: 6px; }\n"
    "figure img { display: block; width: 200px; height: 150px; object-fit: contain; "
    "background: #ddd; }\n"
    "figcaption { font-size: 12px; line-height: 1.4; overflow-wrap: anywhere; }\n"
    ".pair { display: flex; gap: 6px; padding: 4px; border: 2px solid #777; "
    "background: #e8e8e8; }\n"
    ".kind-cut figcaption .judgement, .kind-lost figcaption .judgement { color: #a40; }\n"
    ".kind-no-picture { width: auto; }\n"
    "details { margin-top: 1.5em; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

// The page as it is written: a buffer of the page stream's writes, the
// group and the pair open.
class PageWriter {
 public:
  // One writer serves all batches, so a group or pair open at the end of one batch goes on in the
  // next.
  explicit PageWriter(Stream* page) : page_(page) {}

  void raw(std::string_view text) {
    // What is buffered goes out first, so that a piece larger than the whole buffer, written
    // directly below, still lands after it.
    if (text.size() > sizeof buffer_ - length_) flush();
    if (text.size() > sizeof buffer_) {
      put(text.data(), text.size());
      return;
    }
    if (!text.empty()) std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += text.size();
  }
  void number(uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    raw(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  // 1536 bytes print as "1.5 KiB". The unit is chosen before rounding, so 1048575 bytes print as
  // "1024.0 KiB".
  void size(uint64_t bytes) {
    char text[32];
    int length = 0;
    if (bytes < 1024) {
      length = std::snprintf(text, sizeof text, "%llu bytes",
                             static_cast<unsigned long long>(bytes));
    } else if (bytes < 1024 * 1024) {
      length = std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    } else {
      length = std::snprintf(text, sizeof text, "%.1f MiB",
                             static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    raw(std::string_view(text, static_cast<size_t>(length)));
  }

  // The source and the words go out unescaped because they are still escaped from the report;
  // escaping them again would show the entities as text.
  void head(const Counts& counts) {
    raw(kHead);
    raw("<h1>Images recovered</h1>\n<p class=\"summary\">");
    if (counts.source[0] != '\0') {
      raw("From <b>");
      raw(counts.source);
      raw("</b>: ");
    }
    number(counts.images);
    raw(counts.images == 1 ? " image" : " images");
    for (int k = 0; k < counts.kind_count; ++k) {
      raw(k == 0 ? ": " : ", ");
      number(counts.of_kind[k]);
      raw(" ");
      raw(counts.words[k]);
    }
    raw(".</p>\n");
  }

  // Entries must come in the order of before(): groups open and close on a change of day key, and
  // a twin joins its pair only when it is the very next image.
  void image(const Entry& e) {
    if (e.day != group_) open_group(e);
    // The image that follows is not the twin awaited, so the pair ends with one figure.
    if (pair_open_ && std::strcmp(e.name, pair_twin_) != 0) close_pair();
    // Taken before a pair may be opened below; otherwise the first figure of a pair would close it
    // at once. It also keeps the second figure, which may name the first as its twin, from opening
    // a new pair.
    const bool closes_pair = pair_open_;
    if (!pair_open_ && e.twin[0] != '\0' && e.picture) {
      raw("<div class=\"pair\">\n");
      pair_open_ = true;
      std::memcpy(pair_twin_, e.twin, sizeof pair_twin_);
      ++pairs_;
    }
    raw("<figure class=\"image kind-");
    raw(e.kind);
    raw("\">");
    if (e.picture) {
      raw("<a href=\"");
      raw(e.name);
      raw("\"><img loading=\"lazy\" src=\"");
      raw(e.name);
      raw("\" alt=\"");
      raw(e.name);
      raw("\"></a>");
    }
    raw("<figcaption><a class=\"name\" href=\"");
    raw(e.name);
    raw("\">");
    raw(e.name);
    raw("</a><br><span class=\"size\">");
    size(e.bytes);
    raw("</span>");
    if (e.camera[0] != '\0') {
      raw(" &middot; <span class=\"camera\">");
      raw(e.camera);
      raw("</span>");
    }
    if (e.date[0] != '\0') {
      raw("<br><span class=\"taken\">");
      raw(e.date);
      raw("</span>");
    }
    raw("<br><span class=\"judgement\">");
    raw(e.words);
    if (e.reason[0] != '\0') {
      raw(" (");
      raw(e.reason);
      raw(")");
    }
    raw("</span></figcaption></figure>\n");
    if (closes_pair) close_pair();
  }

  // The last group closed, and the page's end; false when a write failed.
  bool end() {
    // The flush comes last, and only after it does failed_ cover every byte of the page.
    close_group();
    raw("</body>\n</html>\n");
    flush();
    return !failed_;
  }

  uint64_t days() const { return days_; }
  uint64_t pairs() const { return pairs_; }

 private:
  void put(const char* bytes, size_t count) {
    // After the first short write nothing more is written; callers carry on and learn of it from
    // end().
    if (!failed_ && page_->write(bytes, count) != count) failed_ = true;
  }
  void flush() {
    put(buffer_, length_);
    length_ = 0;
  }
  void close_pair() {
    if (!pair_open_) return;
    raw("</div>\n");
    pair_open_ = false;
  }
  void close_group() {
    // The pair lies inside the group, so its div is closed first.
    close_pair();
    if (group_ == 0) return;
    raw(group_ == kNoPicture ? "</div>\n</details>\n" : "</div>\n</section>\n");
    group_ = 0;
  }
  void open_group(const Entry& e) {
    close_group();
    group_ = e.day;
    if (e.day == kNoPicture) {
      raw("<details class=\"no-picture\">\n<summary>Images with no picture</summary>\n"
          "<div class=\"images\">\n");
    } else if (e.day == kUndated) {
      raw("<section class=\"undated\">\n<h2>No date taken</h2>\n<div class=\"images\">\n");
    } else {
      char day[11];
      // A day key is set only from a date with digits up to its tenth character, so the first ten
      // make the heading and the anchor, such as "day-2024-05-03".
      std::memcpy(day, e.date, 10);
      day[10] = '\0';
      raw("<section class=\"day\" id=\"day-");
      raw(day);
      raw("\">\n<h2>");
      raw(day);
      raw("</h2>\n<div class=\"images\">\n");
      ++days_;
    }
  }

  Stream* page_;
  char buffer_[64 * 1024];
  size_t length_ = 0;
  bool failed_ = false;
  uint32_t group_ = 0;  // the day key of the group open; 0: none
  bool pair_open_ = false;
  char pair_twin_[sizeof Entry::twin] = "";
  uint64_t days_ = 0;
  uint64_t pairs_ = 0;
};

}  // namespace

// Writes the page batch by batch; the memory used does not grow with the report. The totals in the
// outcome are filled as soon as the first pass is done, even if the page then can't be created.
PageOutcome write_photo_page(FileService& files, const char* report_name,
                             const char* page_name) {
  PageOutcome outcome;
  std::unique_ptr<Entry[]> heap(new Entry[kBatchImages]);
  std::unique_ptr<Counts> counts(new Counts);
  size_t kept = 0;
  bool opened = false;
  uint64_t left =
      read_pass(files, report_name, nullptr, heap.get(), kBatchImages, kept, counts.get(), opened);
  outcome.passes = 1;
  if (!opened) return outcome;
  outcome.images = counts->images;
  outcome.pictures = counts->pictures;
  outcome.no_picture = counts->no_picture;
  outcome.undated = counts->undated;

  // Created only once the report has been read, so a report that can't be opened leaves any page
  // already there untouched.
  OpenStream page(files, files.create(page_name));
  if (page.get() == nullptr) return outcome;
  std::unique_ptr<PageWriter> writer(new PageWriter(page.get()));
  writer->head(*counts);
  Entry last;
  for (;;) {
    std::sort_heap(heap.get(), heap.get() + kept, before);
    for (size_t i = 0; i < kept; ++i) writer->image(heap[i]);
    // With 5000 images the passes find 5000, 2952 and 904 entries and keep 2048, 2048 and 904; the
    // third has nothing left over and ends the loop. The test for 0 protects heap[kept - 1] below.
    if (left <= kept || kept == 0) break;
    // A copy, because the next pass overwrites the heap while still comparing against this entry.
    last = heap[kept - 1];
    left = read_pass(files, report_name, &last, heap.get(), kBatchImages, kept, nullptr, opened);
    ++outcome.passes;
    if (!opened) break;
  }
  const bool ended = writer->end();
  outcome.days = writer->days();
  outcome.pairs = writer->pairs();
  // Closing can still fail to put the last bytes in the file, so its result counts. When an
  // earlier step failed, the destructor closes the page instead.
  outcome.written = ended && opened && page.close();
  return outcome;
}

}  // namespace sarvelt
