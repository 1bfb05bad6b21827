// SPDX-License-Identifier: GPL-3.0-or-later
#include "recovery/countdown_field.h"

#include <cstring>

namespace sarvelt {

BlockCountdown::BlockCountdown(uint32_t sectors_left) {
  char text[kNumberBytes];
  const size_t digits = format_number(text, sectors_left, 10, 10);
  std::memcpy(places_, text, digits);
  places_[kMaxFieldBytes - 1] = ' ';
}

void BlockCountdown::count_down(uint32_t step) {
  // Borrow from the places to the left while a place goes below 0 (never
  // past the first: the count is at least `step`).
  int place = 9;
  int digit = places_[place] - '0' - static_cast<int>(step);
  while (digit < 0 && place > 0) {
    places_[place] = static_cast<char>('0' + digit + 10);
    --place;
    digit = places_[place] - '0' - 1;
  }
  places_[place] = static_cast<char>('0' + digit);
  // A leading place that came down to 0 becomes a blank.
  if (digit == 0 && place < 9 && (place == 0 || places_[place - 1] == ' ')) {
    while (place < 9 && places_[place] == '0') places_[place++] = ' ';
  }
}

}  // namespace sarvelt
