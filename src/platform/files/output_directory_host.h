// SPDX-License-Identifier: GPL-3.0-or-later
// What the output directory needs of its host, beneath the part the same on
// every host (output_directory.cpp): the host's calls on names of the
// current directory, and how a failure is noted.
#pragma once

namespace sarvelt {

struct DirectoryFailure;

// `name` and `error` into `failure`; for EBUSY also what the host found of
// the disk being read.
void note_directory_failure(DirectoryFailure* failure, const char* name, int error);

// The host's own parts (posix/output_directory.cpp,
// windows/output_directory_windows.cpp). Each returns 0, or the errno of
// its failure.
// A new directory `name`: EEXIST where something has the name.
int make_new_directory(const char* name);
// `from` renamed `to` (a name inside a directory), never replacing it.
int move_name(const char* from, const char* to);
void remove_empty_directory(const char* name);
// What separates a directory from a name in it: "/" or "\".
extern const char kNameSeparator[];

}  // namespace sarvelt
