// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/staging/staging_names.h"

#include <gtest/gtest.h>

namespace sarvelt {
namespace {

// Holds is_image_file_name to one exact shape through near misses: seven or nine digits,
// lower-case digits or extension, a character after the extension, and G, the first letter past
// the hex digits.
TEST(ImageFileName, IsEightUpperCaseHexDigitsAndJpg) {
  struct Case {
    const char* name;
    bool image;
  };
  const Case cases[] = {
      {"00000002.JPG", true},  {"FFFFFFFF.JPG", true},   {"0001A2B0.JPG", true},
      {"0001a2b0.JPG", false}, {"00000002.jpg", false},  {"0000002.JPG", false},
      {"000000002.JPG", false}, {"00000002.JPG~", false}, {"0000000G.JPG", false},
      {"", false},             {"notes.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_image_file_name(c.name), c.image) << c.name;
}

}  // namespace
}  // namespace sarvelt
