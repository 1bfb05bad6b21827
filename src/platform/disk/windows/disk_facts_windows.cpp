// SPDX-License-Identifier: GPL-3.0-or-later
// The disk facts of a Windows host: a physical drive's vendor, product and
// removable flag from the storage property query (which needs no right to
// read the drive), its size when this user may read it; an image file's
// size from its length.
#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>

#include "platform/disk/disk_facts.h"

namespace sarvelt {

namespace {

// Tells a physical drive from a file by its path prefix, then asks a drive through device handles
// and a file through its attributes. The facts start at their defaults and each query that
// succeeds fills in its own part, so a refused query leaves the rest usable. Classification takes
// the same first branch but only needs to know whether the name can be reached.
bool is_physical_drive(const char* path) {
  return std::strncmp(path, "\\\\.\\PhysicalDrive", 17) == 0 ||
         std::strncmp(path, "\\\\.\\PHYSICALDRIVE", 17) == 0;
}

// A string of the storage descriptor at `offset`, blanks trimmed.
void descriptor_text(const uint8_t* bytes, DWORD size, DWORD offset, char* out, size_t out_size) {
  // Emptied first, so that an absent string (offset 0) or one beyond the returned bytes reads as
  // empty.
  out[0] = '\0';
  if (offset == 0 || offset >= size) return;
  const char* text = reinterpret_cast<const char*>(bytes + offset);
  // The search for the terminator stops at the end of the returned data, which may cut a string
  // short.
  size_t length = strnlen(text, size - offset);
  while (length > 0 && text[length - 1] == ' ') --length;
  while (length > 0 && *text == ' ') {
    ++text;
    --length;
  }
  // The precision is needed because trimming only shortens the length: " AB " becomes length 2
  // from the A, with the last blank still in memory.
  std::snprintf(out, out_size, "%.*s", static_cast<int>(length), text);
}

// Joins with one blank: "ACME" and then "Disk" give "ACME Disk", while an empty vendor leaves
// "Disk" with no leading blank. Text that does not fit is cut.
void append(char* out, size_t out_size, const char* text) {
  if (text[0] == '\0') return;
  const size_t used = std::strlen(out);
  if (used + 1 >= out_size) return;
  std::snprintf(out + used, out_size - used, "%s%s", used > 0 ? " " : "", text);
}

void describe_drive(const char* path, DiskFacts& facts) {
  // Access 0 asks for neither reading nor writing, which is enough for the property query below.
  const HANDLE probe = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  alignas(8) uint8_t bytes[1024] = {};
  DWORD returned = 0;
  // The fixed part of the descriptor must have arrived before its offsets are used.
  if (DeviceIoControl(probe, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, bytes,
                      sizeof bytes, &returned, nullptr) &&
      returned >= sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
    const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(bytes);
    char text[64];
    descriptor_text(bytes, returned, descriptor->VendorIdOffset, text, sizeof text);
    append(facts.model, sizeof facts.model, text);
    descriptor_text(bytes, returned, descriptor->ProductIdOffset, text, sizeof text);
    append(facts.model, sizeof facts.model, text);
    facts.removable = descriptor->RemovableMedia ? 1 : 0;
  }
  CloseHandle(probe);
  // The size needs the right to read the drive.
  const HANDLE reader = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  // Vendor, product and removable flag stay filled in; only the size remains at its default.
  if (reader == INVALID_HANDLE_VALUE) return;
  GET_LENGTH_INFORMATION length{};
  // Sectors are counted in 512 bytes whatever the device uses: one of 4,096 bytes counts as 8.
  if (DeviceIoControl(reader, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                      &returned, nullptr))
    facts.sectors = static_cast<uint64_t>(length.Length.QuadPart) / 512;
  CloseHandle(reader);
}

}  // namespace

DiskFacts host_disk_facts(const char* path) {
  DiskFacts facts;
  if (is_physical_drive(path)) {
    describe_drive(path, facts);
    return facts;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // A missing path or a directory returns the defaults, with image_file not set here.
  if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) &&
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    facts.image_file = true;
    // The length comes in two 32-bit halves: high 1 and low 0 make 4 GiB, or 8,388,608 sectors.
    // The cast must come before the shift.
    const uint64_t bytes = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts.sectors = bytes / 512;
  }
  return facts;
}

DiskArgument classify_disk_argument(const char* argument) {
  if (is_physical_drive(argument)) {
    const HANDLE probe = CreateFileA(argument, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return DiskArgument::kNothing;
    CloseHandle(probe);
    return DiskArgument::kDisk;
  }
  const DWORD attributes = GetFileAttributesA(argument);
  // A name with no separator that is not found may be no path at all: "abc" gives kNoPath,
  // "dir/abc" gives kNothing.
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const bool separator = std::strchr(argument, '\\') != nullptr || std::strchr(argument, '/') != nullptr;
    return separator ? DiskArgument::kNothing : DiskArgument::kNoPath;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return DiskArgument::kNotADisk;
  return DiskArgument::kDisk;
}

}  // namespace sarvelt
