// SPDX-License-Identifier: GPL-3.0-or-later
// What the picture tests share: a scratch folder, photos made by cjpeg from
// a synthetic picture (gradients, noise, edges), djpeg's pixels of a photo
// and the decoder's own, as PNM images to compare. Written on the standard
// library alone, so that the Windows build compiles them too; where the
// tools cannot be run (under Wine) the tests that need them are skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/colour_rows.h"

namespace sarvelt::picture::testing {

using Bytes = std::vector<uint8_t>;

// A fresh folder, removed with what it holds on destruction.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// cjpeg, djpeg and exiftool answer here.
bool photo_tools_present();
#define SKIP_WITHOUT_PHOTO_TOOLS()                                             \
  do {                                                                         \
    if (!::sarvelt::picture::testing::photo_tools_present())                   \
      GTEST_SKIP() << "cjpeg, djpeg and exiftool cannot be run here";          \
  } while (0)

Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& bytes);
// Runs `command` with the system's shell; its exit status, 0 for success.
int run_shell(const std::string& command);

// A P6 picture of `width` x `height`: colour gradients, noise, a dark
// rectangle, a bright disc and a band of one-pixel stripes.
Bytes synthetic_ppm(int width, int height, uint32_t seed);

struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 (P5) or 3 (P6)
  Bytes pixels;
};
// Reads a binary PGM or PPM of 8-bit samples; false when it is none.
bool parse_pnm(const Bytes& bytes, Pnm& image);

// cjpeg's photo of `ppm` with `options`; empty when cjpeg failed.
Bytes make_photo(const Bytes& ppm, const std::string& options);
// djpeg's pixels of `photo` with `options` (-pnm is added); width 0 when
// djpeg failed.
Pnm djpeg_pixels(const Bytes& photo, const std::string& options);

// The decoder's pixels of `photo`: its rows (gray, or RGB), or with
// `luma_only` the first component's rows. `why` says what failed, if
// anything (width 0 then).
Pnm decoder_pixels(const Bytes& photo, Upsampling upsampling, bool luma_only, std::string& why);

// Where two pictures differ first, "" when they are the same.
std::string first_difference(const Pnm& expected, const Pnm& got);

}  // namespace sarvelt::picture::testing
