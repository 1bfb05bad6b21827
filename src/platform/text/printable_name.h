// SPDX-License-Identifier: GPL-3.0-or-later
// A name that came from the file system, the host or the command line (a
// disk image's path, where a link leads, a device's model, an argument) as
// the terminal is given it: every control character escaped, so that a
// name holding ESC, BEL, CR or LF cannot move the cursor, retitle the
// window or start a line of its own. C0 controls and DEL become \n, \r, \t
// or \xHH (two lower-case hex digits, always two); a byte 80 to 9F becomes
// \xHH where it is no part of a valid UTF-8 character, and so do both bytes
// of a character U+0080 to U+009F (the C1 controls written in UTF-8). Every
// other byte stays as it is: ASCII, valid UTF-8 and the bytes A0 to FF that
// no terminal takes for a control (a Latin-1 name prints as before). The
// backslash that starts an escape is written \\ where it is a byte of a name
// like any other; on Windows it separates folders and no name holds one, so
// a path keeps its backslashes there.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string_view>

namespace sarvelt {

// How a backslash of a name is shown.
enum class Backslash : uint8_t {
  kDoubled,  // "\\": a name's own byte, told apart from an escape
  kAsIs,     // "\": the folder separator of the host's paths
};

#ifdef _WIN32
constexpr Backslash kHostBackslash = Backslash::kAsIs;
#else
constexpr Backslash kHostBackslash = Backslash::kDoubled;
#endif

// The most bytes one byte of a name takes once escaped ("\x1b").
constexpr size_t kEscapedByteSize = 4;

// How much of a name went into the buffer.
struct EscapedName {
  size_t taken = 0;   // bytes of the name escaped: all of them unless the buffer was full
  size_t length = 0;  // bytes written, without the NUL
};

// Writes `name` escaped into `out` (out_size bytes, NUL-terminated when
// out_size > 0). When the buffer is full it stops before the first escape or
// UTF-8 character that does not fit whole, so a name is never cut inside
// one: a name of n bytes always fits in kEscapedByteSize * n + 1.
EscapedName escape_name(std::string_view name, char* out, size_t out_size,
                        Backslash backslash = kHostBackslash);

// Writes `name` whole on `out`, escaped, however long it is.
void put_escaped_name(std::FILE* out, const char* name);

}  // namespace sarvelt
