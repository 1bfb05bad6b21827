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

#include "platform/disk/posix/sysfs.h"

namespace sarvelt {

namespace {

// The first line of a small file of the kernel's, blanks trimmed at both
// ends (a vendor's and a model's are padded); false when there is none or
// it is empty.
bool read_line(const char* path, char* out, size_t out_size) {
  if (!read_sysfs_line(path, out, out_size)) return false;
  size_t length = std::strlen(out);
  while (length > 0 && std::isspace(static_cast<unsigned char>(out[length - 1]))) out[--length] = '\0';
  size_t lead = 0;
  while (std::isspace(static_cast<unsigned char>(out[lead]))) ++lead;
  std::memmove(out, out + lead, length - lead + 1);
  return out[0] != '\0';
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
  sysfs_path(device, "loop/backing_file", path, sizeof path);
  if (read_line(path, text, sizeof text)) {
    append_text(out, out_size, "loop device of ");
    append_text(out, out_size, text);
    return;
  }
  sysfs_path(device, "device/vendor", path, sizeof path);
  if (read_line(path, text, sizeof text) && !is_number(text)) append(out, out_size, text);
  sysfs_path(device, "device/model", path, sizeof path);
  if (read_line(path, text, sizeof text)) append(out, out_size, text);
  sysfs_path(device, "device/name", path, sizeof path);  // a memory card's name
  if (out[0] == '\0' && read_line(path, text, sizeof text)) {
    char type[32];
    sysfs_path(device, "device/type", path, sizeof path);
    if (read_line(path, type, sizeof type)) append(out, out_size, type);
    append(out, out_size, text);
  }
  if (out[0] != '\0') return;
  sysfs_path(device, "device/driver", path, sizeof path);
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
  sysfs_path(info.st_rdev, "size", file, sizeof file);
  if (read_line(file, text, sizeof text)) facts.sectors = std::strtoull(text, nullptr, 10);
  sysfs_path(info.st_rdev, "removable", file, sizeof file);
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
