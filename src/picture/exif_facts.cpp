// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/exif_facts.h"

#include <cstring>

#include "platform/text/byte_order.h"

namespace sarvelt::picture {

namespace {

// Finds the Exif segment among a JPEG's leading markers and turns its date, UTC offset and camera
// model into an ExifFacts value. read_exif_facts walks the markers and hands the first Exif
// payload to read_tiff, which goes through IFD0 and then the Exif IFD with the bounds-checked
// reader. The text parsers write to the facts only what they accept, so a failure at any step
// leaves defaults or what was already read. format_date_time later builds its text from those
// stored strings.
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint16_t kTagModel = 0x0110;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagDateTimeOriginal = 0x9003;
constexpr uint16_t kTagOffsetTimeOriginal = 0x9011;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeUndefined = 7;
constexpr uint16_t kTypeIfd = 13;
constexpr size_t kEntryBytes = 12;

// The TIFF block of the Exif segment: every read checked against its end.
class Tiff {
 public:
  explicit Tiff(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The byte order and IFD0's offset; false when the header is none.
  bool read_header(uint32_t& ifd0) {
    if (bytes_.size() < 8) return false;
    const uint8_t* p = bytes_.data();
    if (p[0] == 'I' && p[1] == 'I') {
      big_ = false;
    } else if (p[0] == 'M' && p[1] == 'M') {
      big_ = true;
    } else {
      return false;
    }
    uint16_t magic = 0;
    // The byte order has to be set before this read: 42 read in the wrong order comes out as 10752
    // and the header is refused.
    return u16(2, magic) && magic == 42 && u32(4, ifd0);
  }

  bool u16(uint64_t at, uint16_t& value) const {
    // The first test keeps the subtraction from wrapping below zero. Offsets are 64-bit, so a
    // 32-bit offset from the data plus a few bytes cannot wrap either.
    if (at > bytes_.size() || bytes_.size() - at < 2) return false;
    const uint8_t* p = bytes_.data() + at;
    value = big_ ? load_be16(p) : load_le16(p);
    return true;
  }
  bool u32(uint64_t at, uint32_t& value) const {
    if (at > bytes_.size() || bytes_.size() - at < 4) return false;
    const uint8_t* p = bytes_.data() + at;
    value = big_ ? load_be32(p) : load_le32(p);
    return true;
  }

  // The bytes of the text (or undefined) value of the entry at `entry`;
  // empty when it is of another type or lies past the block's end.
  std::span<const uint8_t> text(uint64_t entry) const {
    uint16_t type = 0;
    uint32_t count = 0;
    if (!u16(entry + 2, type) || !u32(entry + 4, count)) return {};
    if (type != kTypeAscii && type != kTypeUndefined) return {};
    uint64_t at = entry + 8;  // four bytes or fewer sit in the entry itself
    if (count > 4) {
      uint32_t offset = 0;
      if (!u32(entry + 8, offset)) return {};
      // Longer values are stored elsewhere, at an offset counted from the start of the TIFF block,
      // not of the file.
      at = offset;
    }
    // A count of 0 passes and gives an empty span, which callers treat like a missing value.
    if (at > bytes_.size() || bytes_.size() - at < count) return {};
    return bytes_.subspan(static_cast<size_t>(at), count);
  }

  // The offset the entry at `entry` points to (a LONG or an IFD); false
  // when it is of another type.
  bool pointer(uint64_t entry, uint32_t& offset) const {
    uint16_t type = 0;
    uint32_t count = 0;
    if (!u16(entry + 2, type) || !u32(entry + 4, count)) return false;
    if ((type != kTypeLong && type != kTypeIfd) || count < 1) return false;
    return u32(entry + 8, offset);
  }

  // Calls `visit(tag, entry)` for each entry of the IFD at `offset` that
  // lies whole inside the block: at most 65535 of them, once each.
  template <typename Visit>
  void for_each_entry(uint32_t offset, Visit visit) const {
    uint16_t count = 0;
    if (!u16(offset, count)) return;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t entry = uint64_t{offset} + 2 + uint64_t{i} * kEntryBytes;
      // The count comes from the data and may promise more entries than the block holds, so the
      // walk stops at the first that does not fit. This check also means the tag read below cannot
      // fail.
      if (entry > bytes_.size() || bytes_.size() - entry < kEntryBytes) return;
      uint16_t tag = 0;
      u16(entry, tag);
      visit(tag, entry);
    }
  }

 private:
  std::span<const uint8_t> bytes_;
  bool big_ = false;
};

// The caller must have checked that `count` bytes are there. On failure `value` may hold the
// digits read so far.
bool digits(const uint8_t* p, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    value = value * 10 + (p[i] - '0');
  }
  return true;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1 to 12, as it indexes the table.
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// "YYYY:MM:DD HH:MM:SS" (a NUL or anything after it); its seconds as if
// it were UTC. False for anything else, blanks and zeros among it.
bool read_date(std::span<const uint8_t> text, ExifFacts& facts, int64_t& seconds) {
  if (text.size() < 19) return false;
  const uint8_t* p = text.data();
  if (p[4] != ':' || p[7] != ':' || p[10] != ' ' || p[13] != ':' || p[16] != ':') return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(p, 4, year) || !digits(p + 5, 2, month) || !digits(p + 8, 2, day) ||
      !digits(p + 11, 2, hour) || !digits(p + 14, 2, minute) || !digits(p + 17, 2, second))
    return false;
  // The order matters: the month's range is tested before days_in_month uses it. A second of 60 is
  // refused.
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
      hour > 23 || minute > 59 || second > 59)
    return false;
  // Copied only once every field has passed, so a refused date leaves date_taken empty.
  std::memcpy(facts.date_taken, p, 19);
  facts.date_taken[19] = '\0';
  seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

// "+HH:MM" or "-HH:MM", at most 18 hours either way.
bool read_offset(std::span<const uint8_t> text, ExifFacts& facts) {
  if (text.size() < 6) return false;
  const uint8_t* p = text.data();
  if ((p[0] != '+' && p[0] != '-') || p[3] != ':') return false;
  int hours = 0, minutes = 0;
  if (!digits(p + 1, 2, hours) || !digits(p + 4, 2, minutes)) return false;
  // 18:00 is accepted and 18:01 is not.
  if (minutes > 59 || hours * 60 + minutes > 18 * 60) return false;
  std::memcpy(facts.offset, p, 6);
  facts.offset[6] = '\0';
  const int east = hours * 60 + minutes;
  // "-05:30" gives 5 * 60 + 30 = 330, stored as -330.
  facts.offset_minutes = static_cast<int16_t>(p[0] == '-' ? -east : east);
  return true;
}

void read_model(std::span<const uint8_t> text, ExifFacts& facts) {
  size_t length = 0;
  for (uint8_t c : text) {
    if (c == '\0') break;
    if (c < 0x20 || c > 0x7E) continue;  // control bytes and all beyond ASCII
    if (c == ' ' && length == 0) continue;
    // Leaves room for the closing NUL, so at most 63 characters are kept.
    if (length + 1 == ExifFacts::kModelBytes) break;
    facts.camera_model[length++] = static_cast<char>(c);
  }
  while (length > 0 && facts.camera_model[length - 1] == ' ') --length;
  facts.camera_model[length] = '\0';
}

void read_tiff(std::span<const uint8_t> block, ExifFacts& facts) {
  Tiff tiff(block);
  uint32_t ifd0 = 0;
  if (!tiff.read_header(ifd0)) return;
  bool has_exif_ifd = false;
  uint32_t exif_ifd = 0;
  tiff.for_each_entry(ifd0, [&](uint16_t tag, uint64_t entry) {
    // The first Model that yields any text wins; one that came out empty lets a later entry try.
    if (tag == kTagModel && facts.camera_model[0] == '\0') {
      read_model(tiff.text(entry), facts);
    } else if (tag == kTagExifIfd && !has_exif_ifd) {
      has_exif_ifd = tiff.pointer(entry, exif_ifd);
    }
  });
  // A pointer back to IFD0 would only walk the same entries again.
  if (!has_exif_ifd || exif_ifd == ifd0) return;
  std::span<const uint8_t> date;
  std::span<const uint8_t> offset;
  tiff.for_each_entry(exif_ifd, [&](uint16_t tag, uint64_t entry) {
    // Entries may come in any order, so both texts are gathered first and parsed after the walk.
    if (tag == kTagDateTimeOriginal && date.empty()) date = tiff.text(entry);
    if (tag == kTagOffsetTimeOriginal && offset.empty()) offset = tiff.text(entry);
  });
  int64_t seconds = 0;
  if (!read_date(date, facts, seconds)) return;
  if (read_offset(offset, facts)) {
    facts.clock = TakenClock::kUtc;
    // Local time is UTC plus the offset, so the offset is taken away: 12:00 at +02:00 loses 7200
    // seconds and becomes 10:00 UTC.
    facts.seconds = seconds - int64_t{facts.offset_minutes} * 60;
  } else {
    facts.clock = TakenClock::kLocal;
    facts.seconds = seconds;
  }
}

}  // namespace

int64_t days_from_civil(int year, int month, int day) {
  // Years counted from March, so that the leap day ends the year.
  const int64_t y = month <= 2 ? year - 1 : year;
  // Rounds down for negative years too, as plain division would round toward zero. An era is 400
  // years, or 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  // March 1 is day 0 and April 1 is (153 + 2) / 5 = 31. January and February count as months 10
  // and 11 of the year before.
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 1970-01-01 has era 4 and day_of_era 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

ExifFacts read_exif_facts(std::span<const uint8_t> bytes) {
  ExifFacts facts;
  const size_t size = bytes.size();
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return facts;
  size_t at = 2;
  while (at + 4 <= size) {
    if (bytes[at] != 0xFF) return facts;
    // Fill bytes before a marker.
    while (at + 4 <= size && bytes[at + 1] == 0xFF) ++at;
    // Skipping fill bytes may have left too few bytes for the marker and its length.
    if (at + 4 > size) return facts;
    const uint8_t marker = bytes[at + 1];
    if (marker == kStartOfScan || marker == kEndOfImage) return facts;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
      at += 2;
      continue;
    }
    const size_t length = load_be16(bytes.data() + at + 2);
    // The length counts its own two bytes, so a smaller one is invalid and would make `length - 2`
    // wrap.
    if (length < 2) return facts;
    const size_t body = at + 4;
    // A segment running past the given bytes is clipped, so its facts can still be read if they
    // lie in the part present.
    const size_t body_end = body + (length - 2) < size ? body + (length - 2) : size;
    // An APP1 segment holding something else is passed over like any other, and the walk goes on.
    if (marker == kApp1 && body_end - body >= 6 &&
        std::memcmp(bytes.data() + body, "Exif\0\0", 6) == 0) {
      read_tiff(bytes.subspan(body + 6, body_end - body - 6), facts);
      return facts;
    }
    at += 2 + length;
  }
  return facts;
}

size_t format_date_time(const ExifFacts& facts, char (&out)[kDateTimeBytes]) {
  out[0] = '\0';
  if (facts.clock == TakenClock::kNone) return 0;
  const char* d = facts.date_taken;
  // Exactly 19 characters with no NUL: "2024:05:01 10:20:30" becomes "2024-05-01T10:20:30".
  const char text[] = {d[0], d[1], d[2],  d[3],  '-', d[5],  d[6],  '-', d[8],  d[9],
                       'T',  d[11], d[12], ':',  d[14], d[15], ':', d[17], d[18]};
  size_t length = sizeof text;
  std::memcpy(out, text, length);
  if (facts.clock == TakenClock::kUtc) {
    if (facts.offset_minutes == 0) {
      out[length++] = 'Z';
    } else {
      std::memcpy(out + length, facts.offset, 6);
      length += 6;
    }
  }
  // At the longest, 19 + 6 = 25 characters, the NUL takes the last of the 26 bytes.
  out[length] = '\0';
  return length;
}

}  // namespace sarvelt::picture
