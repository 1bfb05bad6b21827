// SPDX-License-Identifier: GPL-3.0-or-later
// Photos made by cjpeg, spoilt the ways a disk spoils them: a marker put
// inside the data, an RST marker dropped or renumbered, the data cut short,
// bits flipped. Each gives its kind of fault at the MCU and byte where the
// damage lies, and never one before it.
#include <gtest/gtest.h>

#include <functional>

#include "picture/photo_tools.h"
#include "picture/scan_decoder.h"

namespace sarvelt::picture::testing {
namespace {

struct Clean {
  Bytes photo;
  JpegFrame frame;
  std::vector<uint64_t> begins;  // where each MCU begins
  std::vector<uint64_t> restarts;  // each RST marker's FF
};

Clean clean_photo(const std::string& options, uint32_t seed) {
  Clean clean;
  clean.photo = make_photo(synthetic_ppm(120, 90, seed), options);
  const JpegHeader header = read_jpeg_header(clean.photo);
  EXPECT_EQ(header.fault, HeaderFault::kNone);
  clean.frame = header.frame;
  const ScanDecoder decoder(clean.frame);
  ContiguousScanBytes bytes(clean.photo);
  ScanState state = decoder.start(clean.frame.scan_offset);
  McuBlocks mcu;
  for (;;) {
    const uint64_t begin = state.mcu_position();
    if (!decoder.decode_mcu(bytes, state, mcu).ok()) break;
    clean.begins.push_back(begin);
  }
  EXPECT_EQ(clean.begins.size(), decoder.mcu_count());
  for (size_t i = clean.frame.scan_offset; i + 1 < clean.photo.size(); ++i)
    if (clean.photo[i] == 0xFF && clean.photo[i + 1] >= 0xD0 && clean.photo[i + 1] <= 0xD7)
      clean.restarts.push_back(i);
  return clean;
}

McuResult decode_all(const Bytes& photo, const JpegFrame& frame) {
  struct Nothing : McuSink {
    bool take(const McuBlocks&) override { return true; }
  } sink;
  const ScanDecoder decoder(frame);
  ContiguousScanBytes bytes(photo);
  ScanState state = decoder.start(frame.scan_offset);
  const McuResult result = decoder.decode_mcus(bytes, state, sink);
  if (result.error != ScanError::kScanComplete) return result;
  return decoder.check_end(bytes, state);
}

// The MCU that is the first to need the byte at `position`: the last one
// that begins at or before it (or the one before it, when that one's last
// bits share the byte).
bool first_to_need(const Clean& clean, uint32_t mcu, uint64_t position) {
  if (mcu >= clean.begins.size() || clean.begins[mcu] > position) return false;
  return mcu + 1 == clean.begins.size() || clean.begins[mcu + 1] + 1 >= position;
}

// Positions in the scan's data away from any FF (so that nothing put there
// joins a stuffed pair or a marker), spread over it.
std::vector<uint64_t> plain_positions(const Clean& clean, int count) {
  std::vector<uint64_t> positions;
  const uint64_t first = clean.frame.scan_offset + 8;
  const uint64_t last = clean.photo.size() - 8;
  for (int i = 0; i < count; ++i) {
    uint64_t p = first + (last - first) * static_cast<uint64_t>(i) / static_cast<uint64_t>(count);
    while (p < last && (clean.photo[p - 1] == 0xFF || clean.photo[p] == 0xFF ||
                        clean.photo[p - 2] == 0xFF))
      ++p;
    bool near_restart = false;
    for (uint64_t r : clean.restarts) near_restart = near_restart || (p + 4 > r && p < r + 6);
    if (!near_restart) positions.push_back(p);
  }
  return positions;
}

struct Insertion {
  const char* name;
  Bytes marker;
  ScanError error;
};

class CorruptedScan : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_PHOTO_TOOLS(); }
};

TEST_F(CorruptedScan, AMarkerPutInsideTheDataIsFoundWhereItStands) {
  const Insertion insertions[] = {
      {"foreign", {0xFF, 0xC4}, ScanError::kForeignMarker},
      {"end_of_image", {0xFF, 0xD9}, ScanError::kEarlyEnd},
      {"restart", {0xFF, 0xD5}, ScanError::kRestartEarly},
      {"foreign_after_fill_bytes", {0xFF, 0xFF, 0xFF, 0xE3}, ScanError::kForeignMarker},
  };
  for (const char* options : {"-sample 2x2 -restart 3B", "-sample 1x1", "-grayscale"}) {
    const Clean clean = clean_photo(options, 21);
    for (const Insertion& insertion : insertions) {
      for (const uint64_t p : plain_positions(clean, 12)) {
        Bytes spoilt = clean.photo;
        spoilt.insert(spoilt.begin() + static_cast<long>(p), insertion.marker.begin(),
                      insertion.marker.end());
        const McuResult result = decode_all(spoilt, clean.frame);
        SCOPED_TRACE(std::string(options) + ", " + insertion.name + " at " + std::to_string(p));
        EXPECT_EQ(result.error, insertion.error) << scan_error_name(result.error);
        EXPECT_EQ(result.fault_position, p);
        EXPECT_TRUE(first_to_need(clean, result.mcu, p)) << "MCU " << result.mcu;
      }
    }
  }
}

TEST_F(CorruptedScan, RestartMarkersDroppedOrRenumbered) {
  const Clean clean = clean_photo("-sample 2x1 -restart 3B", 22);
  ASSERT_GE(clean.restarts.size(), 10u);
  for (size_t n = 0; n < clean.restarts.size(); n += 3) {
    const uint64_t at = clean.restarts[n];
    const uint32_t due = static_cast<uint32_t>(3 * (n + 1));  // the MCU after interval n
    Bytes dropped = clean.photo;
    dropped.erase(dropped.begin() + static_cast<long>(at), dropped.begin() + static_cast<long>(at) + 2);
    McuResult result = decode_all(dropped, clean.frame);
    EXPECT_EQ(result.error, ScanError::kRestartMissing) << "RST " << n << " dropped";
    EXPECT_EQ(result.mcu, due);
    EXPECT_EQ(result.fault_position, at);
    EXPECT_EQ(result.mcu_position, at);

    Bytes renumbered = clean.photo;
    renumbered[at + 1] = static_cast<uint8_t>(0xD0 + (n + 2) % 8);
    result = decode_all(renumbered, clean.frame);
    EXPECT_EQ(result.error, ScanError::kRestartOutOfOrder) << "RST " << n << " renumbered";
    EXPECT_EQ(result.mcu, due);
    EXPECT_EQ(result.fault_position, at);
  }
}

TEST_F(CorruptedScan, DataCutShortRunOutWhereTheyEnd) {
  for (const char* options : {"-sample 2x2 -restart 1", "-sample 1x2 -optimize"}) {
    const Clean clean = clean_photo(options, 23);
    for (uint64_t cut = clean.frame.scan_offset; cut < clean.photo.size(); cut += 37) {
      const Bytes cut_short(clean.photo.begin(), clean.photo.begin() + static_cast<long>(cut));
      const McuResult result = decode_all(cut_short, clean.frame);
      SCOPED_TRACE(std::string(options) + ", cut at " + std::to_string(cut));
      ASSERT_EQ(result.error, ScanError::kNeedBytes) << scan_error_name(result.error);
      // Where the bytes end, or the FF before that end, whose next byte
      // would say what it is.
      EXPECT_TRUE(result.fault_position == cut ||
                  (result.fault_position + 1 == cut && cut_short.back() == 0xFF));
      EXPECT_TRUE(first_to_need(clean, result.mcu, cut) || result.mcu == clean.begins.size())
          << "MCU " << result.mcu;
    }
  }
}

// Flipped bits: many are found, and none before the byte they spoil.
TEST_F(CorruptedScan, FlippedBitsAreFoundNeverBeforeTheirByte) {
  for (const char* options : {"-sample 2x2", "-sample 2x1 -restart 2B", "-grayscale -optimize"}) {
    const Clean clean = clean_photo(options, 24);
    int flips = 0;
    int found = 0;
    uint32_t noise = 5;
    for (uint64_t p = clean.frame.scan_offset; p + 2 < clean.photo.size(); p += 13) {
      noise = noise * 1103515245u + 12345u;
      Bytes spoilt = clean.photo;
      spoilt[p] = static_cast<uint8_t>(spoilt[p] ^ (1u << ((noise >> 16) % 8)));
      const McuResult result = decode_all(spoilt, clean.frame);
      ++flips;
      if (result.ok()) continue;
      ++found;
      SCOPED_TRACE(std::string(options) + ", flip at " + std::to_string(p) + ": " +
                   scan_error_name(result.error));
      // The code at fault holds the flipped bit or comes after it.
      EXPECT_GE(result.fault_position + 2, p);
      // The MCU at fault reads the flipped byte (it ends at or after it).
      EXPECT_TRUE(result.mcu + 1 >= clean.begins.size() || clean.begins[result.mcu + 1] + 1 >= p)
          << "MCU " << result.mcu << " ends before the flipped byte";
    }
    // The codes fall back into step a few codes after a flip, so that many
    // flips decode to the end (the pixels near them spoilt): a fault shows
    // when the step lost reaches an RST marker or the end, or a code goes
    // wrong before the codes fall back. Here between 15 and 40 in 100.
    EXPECT_GT(found * 8, flips) << found << " of " << flips << " flips found (" << options << ")";
  }
}

}  // namespace
}  // namespace sarvelt::picture::testing
