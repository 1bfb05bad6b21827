// SPDX-License-Identifier: GPL-3.0-or-later
// The disk facts of a POSIX host: a block device's size, model and
// removable flag from /sys/dev/block/MAJOR:MINOR, an image file's size from
// its length.
#include "platform/disk/disk_facts.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace sarvelt {

namespace {

// The first line of a small file of the host's, blanks trimmed at both ends;
// false when there is none or it is empty.
bool read_line(const char* path, char* out, size_t out_size) {
  out[0] = '\0';
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = read(fd, out, out_size - 1);
  close(fd);
  if (got <= 0) return false;
  size_t length = static_cast<size_t>(got);
  out[length] = '\0';
  if (char* line_end = std::strchr(out, '\n')) *line_end = '\0';
  length = std::strlen(out);
  while (length > 0 && std::isspace(static_cast<unsigned char>(out[length - 1]))) out[--length] = '\0';
  size_t lead = 0;
  while (std::isspace(static_cast<unsigned char>(out[lead]))) ++lead;
  std::memmove(out, out + lead, length - lead + 1);
  return out[0] != '\0';
}

// "/sys/dev/block/M:m/<name>" into out.
void device_file(dev_t device, const char* name, char* out, size_t out_size) {
  std::snprintf(out, out_size, "/sys/dev/block/%u:%u/%s", major(device), minor(device), name);
}

// A vendor that is a number (a bus's vendor id) says nothing to a user.
bool is_number(const char* text) { return text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

// Appends `text` to `out`, cut short where it is full.
void append_text(char* out, size_t out_size, const char* text) {
  size_t used = std::strlen(out);
  for (; *text != '\0' && used + 1 < out_size; ++text) out[used++] = *text;
  out[used] = '\0';
}

// Appends `text`, a blank before it when `out` holds something.
void append(char* out, size_t out_size, const char* text) {
  if (text[0] == '\0') return;
  if (out[0] != '\0') append_text(out, out_size, " ");
  append_text(out, out_size, text);
}

// What the host calls the device: its vendor and model (a disk, a card
// reader), a card's name, a loop device's backing file, or its driver.
void describe_device(dev_t device, char* out, size_t out_size) {
  char path[160];
  char text[128];
  device_file(device, "loop/backing_file", path, sizeof path);
  if (read_line(path, text, sizeof text)) {
    append_text(out, out_size, "loop device of ");
    append_text(out, out_size, text);
    return;
  }
  device_file(device, "device/vendor", path, sizeof path);
  if (read_line(path, text, sizeof text) && !is_number(text)) append(out, out_size, text);
  device_file(device, "device/model", path, sizeof path);
  if (read_line(path, text, sizeof text)) append(out, out_size, text);
  device_file(device, "device/name", path, sizeof path);  // a memory card's name
  if (out[0] == '\0' && read_line(path, text, sizeof text)) {
    char type[32];
    device_file(device, "device/type", path, sizeof path);
    if (read_line(path, type, sizeof type)) append(out, out_size, type);
    append(out, out_size, text);
  }
  if (out[0] != '\0') return;
  device_file(device, "device/driver", path, sizeof path);
  char driver[PATH_MAX];
  const ssize_t length = readlink(path, driver, sizeof driver - 1);
  if (length <= 0) return;
  driver[length] = '\0';
  const char* name = std::strrchr(driver, '/');
  append_text(out, out_size, name != nullptr ? name + 1 : driver);
}

}  // namespace

DiskFacts host_disk_facts(const char* path) {
  DiskFacts facts;
  struct stat named {};
  if (lstat(path, &named) == 0 && S_ISLNK(named.st_mode)) {
    const ssize_t length = readlink(path, facts.target, sizeof facts.target - 1);
    facts.target[length > 0 ? length : 0] = '\0';
  }
  struct stat info {};
  if (stat(path, &info) != 0) return facts;
  if (S_ISREG(info.st_mode)) {
    facts.image_file = true;
    facts.sectors = static_cast<uint64_t>(info.st_size) / 512;
    return facts;
  }
  if (!S_ISBLK(info.st_mode)) return facts;
  char file[160];
  char text[64];
  device_file(info.st_rdev, "size", file, sizeof file);
  if (read_line(file, text, sizeof text)) facts.sectors = std::strtoull(text, nullptr, 10);
  device_file(info.st_rdev, "removable", file, sizeof file);
  if (read_line(file, text, sizeof text)) facts.removable = text[0] == '1' ? 1 : 0;
  describe_device(info.st_rdev, facts.model, sizeof facts.model);
  return facts;
}

DiskArgument classify_disk_argument(const char* argument) {
  struct stat info {};
  if (stat(argument, &info) == 0)
    return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode) ? DiskArgument::kDisk
                                                          : DiskArgument::kNotADisk;
  // A link to nothing names nothing, with or without a separator.
  struct stat link {};
  if (lstat(argument, &link) == 0) return DiskArgument::kNothing;
  return std::strchr(argument, '/') != nullptr ? DiskArgument::kNothing : DiskArgument::kNoPath;
}

}  // namespace sarvelt
