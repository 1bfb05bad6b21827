// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF facts on EXIF blocks put together byte by byte: little- and
// big-endian TIFF, with and without the offset of the date taken, what a
// camera writes for no date, and segments made to hurt (offsets past the
// end, a pointer back to IFD0, counts that overflow, a segment cut short).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "picture/exif_facts.h"

namespace sarvelt::picture {
namespace {

using Bytes = std::vector<uint8_t>;

// One IFD entry: its value's bytes (put in the entry when four or fewer,
// else after the IFDs, the entry pointing there) unless `raw` is set, when
// `raw_value` is the entry's last four bytes as they stand.
struct Field {
  uint16_t tag = 0;
  uint16_t type = 2;
  uint32_t count = 0;
  Bytes value;
  bool raw = false;
  uint32_t raw_value = 0;
};

Field text(uint16_t tag, const std::string& s, bool nul = true) {
  Field f;
  f.tag = tag;
  f.value.assign(s.begin(), s.end());
  if (nul) f.value.push_back(0);
  f.count = static_cast<uint32_t>(f.value.size());
  return f;
}
Field raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  Field f;
  f.tag = tag;
  f.type = type;
  f.count = count;
  f.raw = true;
  f.raw_value = value;
  return f;
}

class TiffWriter {
 public:
  explicit TiffWriter(bool big) : big_(big) {}
  void u16(Bytes& b, size_t at, uint16_t v) const {
    b[at] = static_cast<uint8_t>(big_ ? v >> 8 : v);
    b[at + 1] = static_cast<uint8_t>(big_ ? v : v >> 8);
  }
  void u32(Bytes& b, size_t at, uint32_t v) const {
    for (int i = 0; i < 4; ++i)
      b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (big_ ? 24 - 8 * i : 8 * i));
  }
  // Header, IFD0 (its fields and, when `exif` is not empty, the pointer to
  // the Exif IFD), the Exif IFD, then the values that take more than four
  // bytes.
  Bytes build(std::vector<Field> ifd0, const std::vector<Field>& exif) const {
    const size_t ifd0_at = 8;
    const size_t ifd0_size = 2 + 12 * (ifd0.size() + (exif.empty() ? 0 : 1)) + 4;
    const size_t exif_at = ifd0_at + ifd0_size;
    if (!exif.empty()) ifd0.push_back(raw(0x8769, 4, 1, static_cast<uint32_t>(exif_at)));
    const size_t exif_size = exif.empty() ? 0 : 2 + 12 * exif.size() + 4;
    Bytes b(exif_at + exif_size, 0);
    b[0] = b[1] = big_ ? 'M' : 'I';
    u16(b, 2, 42);
    u32(b, 4, static_cast<uint32_t>(ifd0_at));
    put_ifd(b, ifd0_at, ifd0);
    if (!exif.empty()) put_ifd(b, exif_at, exif);
    return b;
  }

 private:
  void put_ifd(Bytes& b, size_t at, const std::vector<Field>& fields) const {
    u16(b, at, static_cast<uint16_t>(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      const size_t e = at + 2 + 12 * i;
      u16(b, e, f.tag);
      u16(b, e + 2, f.type);
      u32(b, e + 4, f.count);
      if (f.raw) {
        u32(b, e + 8, f.raw_value);
      } else if (f.value.size() <= 4) {
        std::memcpy(b.data() + e + 8, f.value.data(), f.value.size());
      } else {
        u32(b, e + 8, static_cast<uint32_t>(b.size()));
        b.insert(b.end(), f.value.begin(), f.value.end());
      }
    }
  }
  bool big_;
};

void put_segment(Bytes& out, uint8_t marker, const Bytes& body) {
  const size_t length = body.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length)});
  out.insert(out.end(), body.begin(), body.end());
}

Bytes exif_body(const Bytes& tiff) {
  Bytes body = {'E', 'x', 'i', 'f', 0, 0};
  body.insert(body.end(), tiff.begin(), tiff.end());
  return body;
}

// SOI, a JFIF APP0, the Exif APP1, then the start of a scan.
Bytes photo(const Bytes& tiff) {
  Bytes out = {0xFF, 0xD8};
  put_segment(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
  put_segment(out, 0xE1, exif_body(tiff));
  out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 63, 0});
  return out;
}

constexpr uint16_t kModel = 0x0110;
constexpr uint16_t kDate = 0x9003;
constexpr uint16_t kOffset = 0x9011;

Bytes typical(bool big, const std::string& model, const std::string& date,
              const std::string& offset) {
  std::vector<Field> exif = {text(kDate, date)};
  if (!offset.empty()) exif.push_back(text(kOffset, offset));
  return photo(TiffWriter(big).build({text(kModel, model)}, exif));
}

struct ExifCase {
  const char* label;
  Bytes bytes;
  const char* date;    // "" for none
  const char* offset;  // "" for none
  TakenClock clock;
  int64_t seconds;
  const char* model;
};

void PrintTo(const ExifCase& c, std::ostream* out) { *out << c.label; }

class Exif : public ::testing::TestWithParam<ExifCase> {};

TEST_P(Exif, GivesTheDateTakenAndTheModel) {
  const ExifCase& c = GetParam();
  const ExifFacts facts = read_exif_facts(c.bytes);
  EXPECT_STREQ(facts.date_taken, c.date);
  EXPECT_STREQ(facts.offset, c.offset);
  EXPECT_EQ(facts.clock, c.clock);
  EXPECT_EQ(facts.seconds, c.seconds);
  EXPECT_STREQ(facts.camera_model, c.model);
}

// 2021-06-01 is day 18779 of the epoch, 2019-12-31 day 18261.
constexpr int64_t kJune2021 = 18779 * int64_t{86400};
constexpr int64_t kEnd2019 = 18261 * int64_t{86400};

Bytes with_xmp_first() {
  Bytes out = {0xFF, 0xD8};
  const std::string xmp = "http://ns.adobe.com/xap/1.0/";
  Bytes body(xmp.begin(), xmp.end());
  body.insert(body.end(), {0, '<', 'x', '/', '>'});
  put_segment(out, 0xE1, body);
  put_segment(out, 0xE1,
              exif_body(TiffWriter(false).build({text(kModel, "XMP first")},
                                                {text(kDate, "2021:06:01 00:00:00")})));
  return out;
}

// The Exif segment cut where the bytes given end, inside the Exif IFD.
Bytes cut_inside_exif_ifd() {
  Bytes b = typical(false, "Cut", "2021:06:01 12:00:00", "");
  // SOI, APP0 (18 bytes), APP1's marker and length, "Exif\0\0", then the
  // TIFF up to 4 bytes into the Exif IFD's entry.
  const size_t tiff_at = 2 + 18 + 4 + 6;
  const size_t exif_at = 8 + 2 + 12 * 2 + 4;
  b.resize(tiff_at + exif_at + 2 + 4);
  return b;
}

Bytes ifd_pointing_at_itself() {
  // The Exif IFD pointer leads back to IFD0 (8): read once, no date.
  return photo(TiffWriter(true).build({text(kModel, "Loop"), raw(0x8769, 4, 1, 8)}, {}));
}

Bytes model_past_the_end() {
  return photo(TiffWriter(false).build({raw(kModel, 2, 40, 0xFFFFFF00)},
                                       {text(kDate, "2021:06:01 12:00:00")}));
}

Bytes count_that_overflows() {
  // A count of 2^32 - 1 at an offset near 2^32: offset + count wraps in 32
  // bits.
  return photo(TiffWriter(false).build({raw(kModel, 2, 0xFFFFFFFF, 0x10)},
                                       {text(kDate, "2021:06:01 12:00:00")}));
}

Bytes entry_count_past_the_end() {
  Bytes tiff = TiffWriter(false).build({text(kModel, "Many")}, {});
  tiff[8] = 0xFF;  // 65535 entries in IFD0, one there
  tiff[9] = 0xFF;
  return photo(tiff);
}

Bytes exif_pointer_past_the_end() {
  return photo(TiffWriter(false).build({text(kModel, "Far"), raw(0x8769, 4, 1, 0x7FFFFFF0)}, {}));
}

Bytes segment_longer_than_bytes() {
  Bytes b = typical(true, "Long", "2021:06:01 12:00:00", "+02:00");
  b.resize(b.size() - 10);  // no scan: the segment runs to the end of the bytes
  b[2 + 18 + 2] = 0xFF;     // APP1's length: 65535
  b[2 + 18 + 3] = 0xFF;
  return b;
}

Bytes bad_magic() {
  Bytes tiff = TiffWriter(false).build({text(kModel, "Magic")}, {});
  tiff[2] = 43;
  return photo(tiff);
}

Bytes short_app1() {
  Bytes out = {0xFF, 0xD8};
  put_segment(out, 0xE1, {'E', 'x', 'i', 'f'});
  put_segment(out, 0xE1, {});
  out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x02});
  return out;
}

Bytes model_of_numbers() {
  // Model as a LONG: not text, none taken.
  return photo(TiffWriter(false).build({raw(kModel, 4, 1, 0x41414141)}, {}));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, Exif,
    ::testing::Values(
        ExifCase{"LittleEndianWithOffset",
                 typical(false, "Canon EOS 5D", "2021:06:01 12:00:00", "+02:00"),
                 "2021:06:01 12:00:00", "+02:00", TakenClock::kUtc, kJune2021 + 10 * 3600,
                 "Canon EOS 5D"},
        ExifCase{"BigEndianWithoutOffset",
                 typical(true, "NIKON D750", "2019:12:31 23:59:59", ""), "2019:12:31 23:59:59", "",
                 TakenClock::kLocal, kEnd2019 + 86399, "NIKON D750"},
        ExifCase{"BigEndianWithOffsetWestOfUtc",
                 typical(true, "E-M10", "2021:06:01 12:00:00", "-05:30"), "2021:06:01 12:00:00",
                 "-05:30", TakenClock::kUtc, kJune2021 + 17 * 3600 + 1800, "E-M10"},
        ExifCase{"ModelTrimmedOfBlanksAndControls",
                 typical(false, "  Pixel\x01 7\t\x7f\xc3\xa9  ", "2021:06:01 12:00:00", ""),
                 "2021:06:01 12:00:00", "", TakenClock::kLocal, kJune2021 + 12 * 3600,
                 "Pixel 7"},
        ExifCase{"ModelInsideTheEntry", typical(true, "X1", "2021:06:01 12:00:00", ""),
                 "2021:06:01 12:00:00", "", TakenClock::kLocal, kJune2021 + 12 * 3600, "X1"},
        ExifCase{"ModelLongerThanKept",
                 typical(false, std::string(100, 'M'), "2021:06:01 12:00:00", ""),
                 "2021:06:01 12:00:00", "", TakenClock::kLocal, kJune2021 + 12 * 3600,
                 "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"},
        ExifCase{"DateOfBlanks", typical(false, "A", "    :  :     :  :  ", "+02:00"), "", "",
                 TakenClock::kNone, 0, "A"},
        ExifCase{"DateOfZeros", typical(false, "A", "0000:00:00 00:00:00", ""), "", "",
                 TakenClock::kNone, 0, "A"},
        ExifCase{"TwentyNinthOfFebruaryInACommonYear",
                 typical(false, "A", "2021:02:29 10:00:00", ""), "", "", TakenClock::kNone, 0,
                 "A"},
        ExifCase{"TwentyNinthOfFebruaryInALeapYear",
                 typical(false, "A", "2020:02:29 00:00:00", ""), "2020:02:29 00:00:00", "",
                 TakenClock::kLocal, 18321 * int64_t{86400}, "A"},
        ExifCase{"OffsetOutOfRangeLeavesLocalTime",
                 typical(false, "A", "2021:06:01 12:00:00", "+25:00"), "2021:06:01 12:00:00", "",
                 TakenClock::kLocal, kJune2021 + 12 * 3600, "A"},
        ExifCase{"DateWithoutItsNul",
                 photo(TiffWriter(false).build({}, {text(kDate, "2021:06:01 12:00:00", false)})),
                 "2021:06:01 12:00:00", "", TakenClock::kLocal, kJune2021 + 12 * 3600, ""},
        ExifCase{"AnXmpSegmentBeforeTheExifOne", with_xmp_first(), "2021:06:01 00:00:00", "",
                 TakenClock::kLocal, kJune2021, "XMP first"},
        ExifCase{"NoStartOfImage", Bytes{0x00, 0xD8, 0xFF, 0xE1, 0, 2}, "", "",
                 TakenClock::kNone, 0, ""},
        ExifCase{"NoExifSegment", Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xE1}, "", "",
                 TakenClock::kNone, 0, ""},
        ExifCase{"CutInsideTheExifIfd", cut_inside_exif_ifd(), "", "", TakenClock::kNone, 0,
                 "Cut"},
        ExifCase{"ExifPointerBackToIfd0", ifd_pointing_at_itself(), "", "", TakenClock::kNone, 0,
                 "Loop"},
        ExifCase{"ModelPastTheEnd", model_past_the_end(), "2021:06:01 12:00:00", "",
                 TakenClock::kLocal, kJune2021 + 12 * 3600, ""},
        ExifCase{"CountThatOverflows", count_that_overflows(), "2021:06:01 12:00:00", "",
                 TakenClock::kLocal, kJune2021 + 12 * 3600, ""},
        ExifCase{"EntryCountPastTheEnd", entry_count_past_the_end(), "", "", TakenClock::kNone,
                 0, "Many"},
        ExifCase{"ExifPointerPastTheEnd", exif_pointer_past_the_end(), "", "",
                 TakenClock::kNone, 0, "Far"},
        ExifCase{"SegmentLongerThanTheBytes", segment_longer_than_bytes(),
                 "2021:06:01 12:00:00", "+02:00", TakenClock::kUtc, kJune2021 + 10 * 3600,
                 "Long"},
        ExifCase{"TiffMagicWrong", bad_magic(), "", "", TakenClock::kNone, 0, ""},
        ExifCase{"App1TooShortForExif", short_app1(), "", "", TakenClock::kNone, 0, ""},
        ExifCase{"ModelThatIsNoText", model_of_numbers(), "", "", TakenClock::kNone, 0, ""}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(ExifFacts, EveryTruncationStaysInsideTheBytes) {
  // Each prefix of a photo read on its own (the sanitizers' builds catch a
  // read past it): the facts of a prefix are none, some or all of the
  // photo's, never others.
  const Bytes whole = typical(true, "Canon EOS R5", "2021:06:01 12:00:00", "+02:00");
  for (size_t size = 0; size <= whole.size(); ++size) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    const ExifFacts facts = read_exif_facts(prefix);
    if (facts.camera_model[0] != '\0') {
      EXPECT_STREQ(facts.camera_model, "Canon EOS R5") << size;
    }
    if (facts.clock != TakenClock::kNone) {
      EXPECT_STREQ(facts.date_taken, "2021:06:01 12:00:00") << size;
    }
  }
  EXPECT_EQ(read_exif_facts(whole).clock, TakenClock::kUtc);
}

TEST(ExifFacts, FormatsTheDateTakenAsAnXmlDateTime) {
  const struct {
    const char* date;
    const char* offset;
    const char* expected;
  } cases[] = {
      {"2021:06:01 12:00:00", "+02:00", "2021-06-01T12:00:00+02:00"},
      {"2021:06:01 12:00:00", "-05:30", "2021-06-01T12:00:00-05:30"},
      {"2021:06:01 12:00:00", "+00:00", "2021-06-01T12:00:00Z"},
      {"2021:06:01 12:00:00", "", "2021-06-01T12:00:00"},
      {"    :  :     :  :  ", "", ""},
  };
  for (const auto& c : cases) {
    const ExifFacts facts = read_exif_facts(typical(false, "A", c.date, c.offset));
    char out[kDateTimeBytes];
    const size_t length = format_date_time(facts, out);
    EXPECT_STREQ(out, c.expected) << c.date << " " << c.offset;
    EXPECT_EQ(length, std::strlen(c.expected));
  }
}

TEST(ExifFacts, CountsDaysFromTheEpoch) {
  const struct {
    int year, month, day;
    int64_t days;
  } cases[] = {
      {1970, 1, 1, 0},      {1969, 12, 31, -1},  {2000, 2, 29, 11016}, {2000, 3, 1, 11017},
      {2038, 1, 19, 24855}, {1900, 3, 1, -25508}, {2100, 3, 1, 47541},
  };
  for (const auto& c : cases)
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days)
        << c.year << "-" << c.month << "-" << c.day;
}

}  // namespace
}  // namespace sarvelt::picture
