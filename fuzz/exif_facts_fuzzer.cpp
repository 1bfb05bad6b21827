// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF facts and the judgement of an image on any bytes, two ways from
// one input: the input as a photo's first bytes (from its SOI), and the
// input as the TIFF block of an Exif segment laid after an SOI, so that
// every input reaches the IFDs.
//
// Promises checked: every read stays inside the bytes (the sanitizers);
// a date taken is "YYYY:MM:DD HH:MM:SS" of digits or none, and there is a
// clock exactly when there is a date; an offset only with a UTC clock, its
// minutes what the text says; the seconds are those of the date and the
// offset; the model is printable ASCII with no blank at either end; the
// XML date and time is as long as it says and holds the date's digits. The
// judgement gives words and a reason for every image.
#include <cstring>

#include "fuzz_check.h"
#include "picture/exif_facts.h"
#include "picture/image_judgement.h"

namespace sarvelt::fuzz {
namespace {

using picture::ExifFacts;
using picture::TakenClock;

int two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

void check_facts(const ExifFacts& facts) {
  const size_t date_length = std::strlen(facts.date_taken);
  require(date_length == 0 || date_length == 19, "a date is 19 characters or none");
  require((date_length == 0) == (facts.clock == TakenClock::kNone), "a clock exactly with a date");
  if (date_length == 19) {
    const char* d = facts.date_taken;
    for (int i = 0; i < 19; ++i) {
      const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
      require(separator ? d[i] == (i == 10 ? ' ' : ':') : d[i] >= '0' && d[i] <= '9',
              "a date of digits and separators");
    }
    const int year = two(d) * 100 + two(d + 2);
    const int64_t seconds = picture::days_from_civil(year, two(d + 5), two(d + 8)) * 86400 +
                            two(d + 11) * 3600 + two(d + 14) * 60 + two(d + 17);
    require(facts.seconds == seconds - int64_t{facts.offset_minutes} * 60,
            "the seconds are the date's less its offset");
    char xml[picture::kDateTimeBytes];
    const size_t length = picture::format_date_time(facts, xml);
    require(length == std::strlen(xml) && length >= 19, "the XML date and time as long as told");
    require(std::memcmp(xml, d, 4) == 0 && xml[4] == '-' && xml[10] == 'T',
            "the XML date and time holds the date");
  }
  const size_t offset_length = std::strlen(facts.offset);
  require(offset_length == 0 || (offset_length == 6 && facts.clock == TakenClock::kUtc),
          "an offset only with a UTC clock");
  if (offset_length == 6) {
    const int minutes = two(facts.offset + 1) * 60 + two(facts.offset + 4);
    require(facts.offset_minutes == (facts.offset[0] == '-' ? -minutes : minutes),
            "the offset's minutes are its text's");
  } else {
    require(facts.offset_minutes == 0, "no offset, no minutes");
  }
  const size_t model_length = std::strlen(facts.camera_model);
  require(model_length < ExifFacts::kModelBytes, "the model fits");
  for (size_t i = 0; i < model_length; ++i)
    require(facts.camera_model[i] >= 0x20 && facts.camera_model[i] < 0x7F,
            "the model is printable ASCII");
  require(model_length == 0 || (facts.camera_model[0] != ' ' &&
                                facts.camera_model[model_length - 1] != ' '),
          "no blank at the model's ends");
}

void check_judgement(const uint8_t* data, size_t size) {
  picture::ImageFacts facts;
  facts.header = std::span<const uint8_t>(data, size);
  facts.image_bytes = size + (size > 0 ? data[0] : 0);
  facts.end_marker = size > 1 && (data[1] & 1) != 0;
  facts.following = static_cast<picture::Following>(size > 2 ? data[2] % 7 : 0);
  const picture::Verdict verdict = picture::judge_image(facts);
  require(verdict.reason != nullptr, "a reason, or none, for every image");
  require(picture::judgement_words(verdict.judgement)[0] != '\0', "words for every judgement");
  require(verdict.judgement != picture::Judgement::kWhole || facts.end_marker,
          "never whole without the end its copy holds");
}

}  // namespace
}  // namespace sarvelt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sarvelt;
  fuzz::check_facts(picture::read_exif_facts(std::span<const uint8_t>(data, size)));
  fuzz::check_judgement(data, size);

  // The input as the TIFF block of an Exif segment.
  static uint8_t photo[4 + 65535];
  const size_t tiff = size < 65535 - 8 ? size : 65535 - 8;
  const size_t length = tiff + 8;
  const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                          static_cast<uint8_t>(length), 'E', 'x', 'i', 'f', 0, 0};
  std::memcpy(photo, head, sizeof head);
  if (tiff > 0) std::memcpy(photo + sizeof head, data, tiff);
  fuzz::check_facts(picture::read_exif_facts(std::span<const uint8_t>(photo, sizeof head + tiff)));
  return 0;
}
