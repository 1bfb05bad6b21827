// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/run_outputs.h"

#include <errno.h>

#include <cstring>
#include <string_view>

#include "core/names.h"
#include "platform/files/output_directory.h"
#include "platform/program/program_end.h"
#include "platform/text/printable_name.h"

namespace sarvelt {

// Readies the directory a run writes to and words the refusal when that fails. place_outputs first
// enters the directory through enter_outputs, then looks for the names below in the current
// directory and has those found moved away together. Failures come back in a DirectoryFailure,
// which the tell functions turn into one line and an exit status. The order of this table matters:
// kRunOutputIsDirectory runs parallel to it, and bit i of a found mask stands for entry i.
const char* const kRunOutputNames[kRunOutputCount] = {
    kFoundLogName,  kFailedLogName, kFoundDirectory,   kFailedDirectory,
    kJoinDirectory, kJoinLogName,   kResumeRecordName,
};
const char kSetAsideStem[] = "SARVELT";

namespace {

// Which of the names a run makes a directory.
constexpr bool kRunOutputIsDirectory[kRunOutputCount] = {false, false, true, true,
                                                          true,  false, false};

// Why, after ": ", and the line's end.
void put_reason(std::FILE* out, const DirectoryFailure& failure) {
  // The undecided case must come before the plain EBUSY one, which would state as fact that the
  // directory lies on the disk.
  if (failure.error == EBUSY && failure.undecided) {
    std::fputs("it cannot be told whether it would lie on the disk being read (", out);
    put_escaped_name(out, failure.detail);
    std::fputs("), which is never written; name a directory on another disk\n", out);
  } else if (failure.error == EBUSY) {
    std::fputs("it would lie on the disk being read", out);
    if (failure.detail[0] != '\0') {
      std::fputs(" (", out);
      put_escaped_name(out, failure.detail);
      std::fputs(")", out);
    }
    std::fputs(", which is never written; name a directory on another disk\n", out);
  } else if (failure.error == ENOTDIR) {
    std::fputs("it is no directory\n", out);
  } else if (failure.error == EEXIST) {
    std::fputs("something that is no directory has its name\n", out);
  } else {
    std::fprintf(out, "%s\n", std::strerror(failure.error));
  }
}

int tell_directory_refused(std::FILE* out, const char* directory,
                           const DirectoryFailure& failure) {
  std::fputs("sarvelt: output directory ", out);
  put_escaped_name(out, directory);
  std::fputs(": ", out);
  // The failing name is told only when it differs from the one asked for, so the same name is not
  // printed twice.
  if (std::strcmp(failure.name, directory) != 0) {
    // A directory on the way to it.
    put_escaped_name(out, failure.name);
    std::fputs(": ", out);
  }
  put_reason(out, failure);
  std::fflush(out);
  return kExitFailure;
}

int tell_not_set_aside(std::FILE* out, const char* directory, const DirectoryFailure& failure) {
  std::fputs("sarvelt: an earlier run's outputs", out);
  if (directory != nullptr) {
    std::fputs(" in ", out);
    put_escaped_name(out, directory);
  }
  std::fputs(" cannot be moved aside (", out);
  // An empty `into` means that making the new directory failed; otherwise moving `name` into it
  // did.
  if (failure.into[0] != '\0') {
    put_escaped_name(out, failure.name);
    std::fputs(" into ", out);
    put_escaped_name(out, failure.into);
  } else {
    std::fputs("making ", out);
    put_escaped_name(out, failure.name);
  }
  std::fprintf(out, ": %s): nothing was moved and nothing is read or written\n",
               std::strerror(failure.error));
  std::fflush(out);
  return kExitFailure;
}

}  // namespace

int enter_outputs(const char* directory, std::FILE* errors) {
  DirectoryFailure failure;
  // A null `directory` skips the call and succeeds, leaving the current directory as it is.
  if (directory != nullptr && !enter_output_directory(directory, &failure))
    return tell_directory_refused(errors, directory, failure);
  return 0;
}

int place_outputs(const char* directory, OutputsPlaced* placed, std::FILE* errors) {
  DirectoryFailure failure;
  if (const int status = enter_outputs(directory, errors); status != 0) return status;
  // A directory on the disk being read gets no name, not even a move.
  if (current_directory_on_open_disk()) return 0;
  // For example, a found log and a resume record alone give bits 0 and 6, a mask of 0x41.
  const unsigned found = find_outputs(kRunOutputNames, kRunOutputIsDirectory, kRunOutputCount);
  // `placed` is left as the caller had it, whose default number of 0 says that nothing was set
  // aside.
  if (found == 0) return 0;
  const unsigned number =
      set_aside(kRunOutputNames, found, kRunOutputCount, kSetAsideStem, &failure);
  // 0 is the failure value here, so it can't be mistaken for the number of a directory. `placed`
  // is filled only after this check.
  if (number == 0) return tell_not_set_aside(errors, directory, failure);
  placed->set_aside_number = number;
  placed->set_aside_names = found;
  return 0;
}

}  // namespace sarvelt
