// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/disk/posix/mount_table.h"

#include <sys/sysmacros.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace sarvelt {

namespace {

// The table writes a blank, a tab, a line end and a backslash in a field as
// \040, \011, \012 and \134; `field` (`length` bytes) unescaped into `out`.
// False when it does not fit.
bool unescape(const char* field, size_t length, char* out, size_t out_size) {
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = field[i];
    if (c == '\\' && i + 3 < length && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      c = static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                            (field[i + 3] - '0'));
      i += 3;
    }
    if (used + 1 >= out_size) return false;
    out[used++] = c;
  }
  if (out_size == 0) return false;
  out[used] = '\0';
  return true;
}

// The next blank-separated field of `*text`: its start and length; false at
// the line's end.
bool next_field(const char** text, const char** field, size_t* length) {
  const char* at = *text;
  while (*at == ' ') ++at;
  if (*at == '\0' || *at == '\n') return false;
  *field = at;
  while (*at != ' ' && *at != '\0' && *at != '\n') ++at;
  *length = static_cast<size_t>(at - *field);
  *text = at;
  return true;
}

}  // namespace

bool parse_mount_line(const char* line, uint64_t* mount_id, MountEntry* out) {
  const char* at = line;
  const char* field = nullptr;
  size_t length = 0;
  char number[32];
  if (!next_field(&at, &field, &length) || !unescape(field, length, number, sizeof number) ||
      std::sscanf(number, "%" SCNu64, mount_id) != 1)
    return false;
  if (!next_field(&at, &field, &length) || !next_field(&at, &field, &length) ||
      !unescape(field, length, number, sizeof number))
    return false;
  unsigned high = 0;
  unsigned low = 0;
  if (std::sscanf(number, "%u:%u", &high, &low) != 2) return false;
  out->device = makedev(high, low);
  // The root, the mount point, the mount's options, then optional fields up
  // to the lone "-".
  for (;;) {
    if (!next_field(&at, &field, &length)) return false;
    if (length == 1 && field[0] == '-') break;
  }
  if (!next_field(&at, &field, &length) || !unescape(field, length, out->type, sizeof out->type) ||
      !next_field(&at, &field, &length) ||
      !unescape(field, length, out->source, sizeof out->source) ||
      !next_field(&at, &field, &length) || length >= sizeof out->options)
    return false;
  std::memcpy(out->options, field, length);
  out->options[length] = '\0';
  return true;
}

bool find_mount(uint64_t mount_id, dev_t device, MountEntry* out) {
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) return false;
  char line[4096];
  bool found = false;
  bool whole_line = true;  // `line` starts a line of the table
  while (!found && std::fgets(line, sizeof line, table) != nullptr) {
    const bool starts = whole_line;
    whole_line = std::strchr(line, '\n') != nullptr;
    // A line longer than the buffer is no mount of ours to tell.
    if (!starts || !whole_line) continue;
    uint64_t id = 0;
    MountEntry entry;
    if (!parse_mount_line(line, &id, &entry)) continue;
    if (mount_id != 0 ? id == mount_id : entry.device == device) {
      *out = entry;
      found = true;
    }
  }
  std::fclose(table);
  return found;
}

bool mount_option(const char* options, const char* name, char* out, size_t out_size) {
  const size_t name_length = std::strlen(name);
  const char* at = options;
  while (*at != '\0') {
    // Options are split by commas; a comma inside a value is written "\,".
    const char* end = at;
    while (*end != '\0' && !(*end == ',' && (end == at || end[-1] != '\\'))) ++end;
    if (static_cast<size_t>(end - at) > name_length && std::strncmp(at, name, name_length) == 0 &&
        at[name_length] == '=') {
      const char* value = at + name_length + 1;
      size_t used = 0;
      for (const char* c = value; c < end; ++c) {
        if (*c == '\\' && c + 1 < end && c[1] == ',') ++c;
        if (used + 1 >= out_size) return false;
        out[used++] = *c;
      }
      out[used] = '\0';
      char unescaped[1024];
      if (!unescape(out, used, unescaped, sizeof unescaped) || std::strlen(unescaped) >= out_size)
        return false;
      std::snprintf(out, out_size, "%s", unescaped);
      return true;
    }
    at = *end == ',' ? end + 1 : end;
  }
  return false;
}

}  // namespace sarvelt
