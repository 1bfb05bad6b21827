// SPDX-License-Identifier: GPL-3.0-or-later
// What a photo's EXIF block tells of it: the date it was taken and the
// camera's model. Read from the photo's first bytes: the markers from SOI
// are walked up to the first scan for an APP1 segment that begins
// "Exif\0\0"; inside it, the TIFF header (II little-endian, MM big-endian),
// IFD0's Model (0x0110) and its pointer to the Exif IFD (0x8769), and there
// DateTimeOriginal (0x9003) and OffsetTimeOriginal (0x9011).
//
// The bytes may be anything (an image that is no photo, a segment written
// by a broken camera, data made to hurt): every field is read by the
// byte-order helpers inside the segment and inside the bytes given, every
// offset and count is checked in 64 bits before it is used, and only the
// two IFDs are ever read (never an IFD's link to the next one), so no chain
// of pointers can loop. Nothing is allocated; the facts are a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sarvelt::picture {

// How the date taken's seconds count.
enum class TakenClock : uint8_t {
  kNone,   // no date taken (none written, or not a date)
  kUtc,    // the photo gives its offset: seconds since 1970-01-01 00:00 UTC
  kLocal,  // no offset: the camera's clock as written, counted as if it were
           // UTC (the host's own zone may be applied to it, or none)
};

struct ExifFacts {
  // DateTimeOriginal as written, "YYYY:MM:DD HH:MM:SS"; "" when there is no
  // date (none, blanks, zeros, a field out of its range).
  char date_taken[20] = "";
  // OffsetTimeOriginal as written, "+HH:MM" or "-HH:MM"; "" when none (or
  // not an offset, or no date to go with it).
  char offset[7] = "";
  TakenClock clock = TakenClock::kNone;
  // Seconds since the epoch, by `clock`.
  int64_t seconds = 0;
  // The offset in minutes east of UTC, with kUtc.
  int16_t offset_minutes = 0;
  // Model, blanks trimmed at both ends, every byte that is no printable
  // ASCII dropped, at most kModelBytes - 1 characters; "" when none.
  static constexpr size_t kModelBytes = 64;
  char camera_model[kModelBytes] = "";
};

// The facts of the photo whose first bytes are `bytes` (from its SOI on).
ExifFacts read_exif_facts(std::span<const uint8_t> bytes);

// The date taken as an XML date and time: "YYYY-MM-DDTHH:MM:SS" and the
// offset ("+02:00", "Z" for +00:00) with kUtc, none with kLocal; into
// `out` (kDateTimeBytes, the NUL included). Returns its length, 0 (and
// "") when there is no date.
constexpr size_t kDateTimeBytes = 26;
size_t format_date_time(const ExifFacts& facts, char (&out)[kDateTimeBytes]);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int year, int month, int day);

}  // namespace sarvelt::picture
