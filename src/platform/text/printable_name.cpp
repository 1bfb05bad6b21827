// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text/printable_name.h"

namespace sarvelt {

namespace {

// The length of the valid UTF-8 character of two to four bytes that begins
// `bytes` (`count` of them), or 0: no overlong form, no surrogate, nothing
// past U+10FFFF.
size_t utf8_length(const unsigned char* bytes, size_t count) {
  const unsigned char lead = bytes[0];
  size_t length = 0;
  unsigned char low = 0x80;  // the range of the byte after the lead
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (count < length || bytes[1] < low || bytes[1] > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  return length;
}

// The escape of a control byte: \n, \r, \t or \xHH, into `out` (at least
// kEscapedByteSize bytes); returns its length.
size_t escape_byte(unsigned char byte, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  out[0] = '\\';
  switch (byte) {
    case '\n':
      out[1] = 'n';
      return 2;
    case '\r':
      out[1] = 'r';
      return 2;
    case '\t':
      out[1] = 't';
      return 2;
    default:
      out[1] = 'x';
      out[2] = kDigits[byte >> 4];
      out[3] = kDigits[byte & 0x0F];
      return 4;
  }
}

bool is_control(unsigned char byte) { return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F); }

}  // namespace

EscapedName escape_name(std::string_view name, char* out, size_t out_size, Backslash backslash) {
  EscapedName result;
  if (out_size == 0) return result;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  while (result.taken < name.size()) {
    const unsigned char* at = bytes + result.taken;
    const size_t left = name.size() - result.taken;
    // One whole piece of the name: a byte, or a UTF-8 character, and what
    // it is written as.
    char shown[2 * kEscapedByteSize];
    size_t piece = 1;
    size_t shown_length = 0;
    const size_t character = *at >= 0xC2 ? utf8_length(at, left) : 0;
    if (character == 2 && at[0] == 0xC2 && at[1] <= 0x9F) {
      // U+0080 to U+009F, a C1 control in UTF-8.
      piece = 2;
      shown_length = escape_byte(at[0], shown);
      shown_length += escape_byte(at[1], shown + shown_length);
    } else if (character > 0) {
      piece = character;
    } else if (is_control(*at)) {
      shown_length = escape_byte(*at, shown);
    } else if (*at == '\\' && backslash == Backslash::kDoubled) {
      shown[0] = '\\';
      shown[1] = '\\';
      shown_length = 2;
    }
    const char* text = shown_length > 0 ? shown : reinterpret_cast<const char*>(at);
    const size_t length = shown_length > 0 ? shown_length : piece;
    if (result.length + length + 1 > out_size) break;
    for (size_t i = 0; i < length; ++i) out[result.length + i] = text[i];
    result.length += length;
    result.taken += piece;
  }
  out[result.length] = '\0';
  return result;
}

void put_escaped_name(std::FILE* out, const char* name) {
  std::string_view rest(name);
  while (!rest.empty()) {
    char shown[256];
    const EscapedName part = escape_name(rest, shown, sizeof shown);
    std::fputs(shown, out);
    rest.remove_prefix(part.taken);
  }
}

}  // namespace sarvelt
