// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's outputs are made: the directory the user named for
// them, made when it is missing and then made the current directory, and an
// earlier run's outputs in it set aside together under a name of their own.
// Nothing is made or moved where it would be written to a disk being read
// (on a POSIX host, open_disks.h tells). The host parts are
// posix/output_directory.cpp and windows/output_directory_windows.cpp.
#pragma once

#include <cstddef>

namespace sarvelt {

// Why a directory could not be made or entered, or a name set aside.
struct DirectoryFailure {
  char name[256] = "";  // what failed, as the host names it; "" while nothing did
  char into[32] = "";   // for a name set aside: the directory it was to go into
  int error = 0;        // errno; EBUSY: it would be written to a disk being read
  // For EBUSY, what was found of the disk being read ("the file system on
  // /dev/loop1 reaches /data/card.img"); "" where the host does not tell.
  char detail[320] = "";
  // For EBUSY: where it would lie could not be told, and `detail` says what
  // was found of its file system instead.
  bool undecided = false;
};

// Makes `path` the current directory. When it is missing it is made first,
// with every missing directory on the way to it (mode 0777, the umask
// applies); a directory on the way may be a link to one. None is made where
// it would lie on a disk being read, and an existing `path` that lies on one
// is not entered. False, with `failure` filled, when the current directory
// is not `path` afterwards (the directories made stay).
bool enter_output_directory(const char* path, DirectoryFailure* failure);

// True when a name made in the current directory would be written to a
// disk being read.
bool current_directory_on_open_disk();

// Which of `names` the current directory holds as a run makes them: a
// directory (not a link to one) where `directories[i]`, a regular file (not
// a link) otherwise. Anything else of such a name is none. A bit for each:
// bit i for names[i], `count` at most 32.
unsigned find_outputs(const char* const* names, const bool* directories, int count);

// Moves the names of `found` (bits as find_outputs gives them) together
// into a new directory "<stem>.<n>" of the current directory, n the first
// number from 1 that nothing has taken. Each is renamed, never copied: it
// keeps every byte. Returns n; 0 when they could not all be moved, with
// `failure` saying which name and why, and then every name is where it was
// and the new directory is gone again.
unsigned set_aside(const char* const* names, unsigned found, int count, const char* stem,
                   DirectoryFailure* failure);

}  // namespace sarvelt
