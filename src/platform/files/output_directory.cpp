// SPDX-License-Identifier: GPL-3.0-or-later
// The output directory's part that is the same on every host: an earlier
// run's outputs set aside together, moved back where any of them cannot go.
#include "platform/files/output_directory.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files/host_files.h"
#include "platform/files/output_directory_host.h"

namespace sarvelt {

namespace {

// The largest number a set-aside directory gets.
constexpr unsigned kMostSetAside = 9999;

// `text` into `out` of `size` bytes, cut short when it does not fit.
void copy_name(char* out, size_t size, const char* text) {
  const size_t length = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace

void note_directory_failure(DirectoryFailure* failure, const char* name, int error) {
  copy_name(failure->name, sizeof failure->name, name);
  failure->error = error;
  if (error == EBUSY)
    failure->undecided = !describe_refusal(failure->detail, sizeof failure->detail);
}

unsigned set_aside(const char* const* names, unsigned found, int count, const char* stem,
                   DirectoryFailure* failure) {
  char into[sizeof failure->into];
  if (current_directory_on_open_disk()) {
    note_directory_failure(failure, ".", EBUSY);
    return 0;
  }
  unsigned number = 1;
  for (;; ++number) {
    std::snprintf(into, sizeof into, "%s.%u", stem, number);
    const int error = make_new_directory(into);
    if (error == 0) break;
    if (error != EEXIST || number == kMostSetAside) {
      note_directory_failure(failure, into, error);
      return 0;
    }
  }
  for (int i = 0; i < count && i < 32; ++i) {
    if ((found & (1u << i)) == 0) continue;
    char moved[sizeof into + 64];
    std::snprintf(moved, sizeof moved, "%s%s%s", into, kNameSeparator, names[i]);
    const int error = move_name(names[i], moved);
    if (error == 0) continue;
    note_directory_failure(failure, names[i], error);
    copy_name(failure->into, sizeof failure->into, into);
    // Every name goes back where it was: the run starts from what it found.
    for (int back = 0; back < i; ++back) {
      if ((found & (1u << back)) == 0) continue;
      std::snprintf(moved, sizeof moved, "%s%s%s", into, kNameSeparator, names[back]);
      move_name(moved, names[back]);
    }
    remove_empty_directory(into);
    return 0;
  }
  return number;
}

}  // namespace sarvelt
