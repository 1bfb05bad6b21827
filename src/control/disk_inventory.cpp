// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/disk_inventory.h"

#include <cinttypes>
#include <cstring>
#include <string_view>

#include "control/command_line.h"
#include "control/usage.h"
#include "disk/sector_reader.h"
#include "platform/disk/disk_failure_lines.h"
#include "platform/disk/host_disk_service.h"
#include "platform/program/program_end.h"
#include "platform/text/printable_name.h"

namespace sarvelt {

namespace {

// The size as people read it: whole MB (of 2^20 bytes, as the partition
// listing counts them) below 1 GB, GB with one decimal from there on.
void format_size(uint64_t sectors, char* out, size_t out_size) {
  // 2^11 sectors of 512 bytes make one MB; the remainder is dropped.
  const uint64_t megabytes = sectors >> 11;
  if (megabytes < 1024) {
    std::snprintf(out, out_size, "%" PRIu64 " MB", megabytes);
    return;
  }
  // 2^21 sectors make one GB, and the factor 10 keeps one decimal in whole numbers: 3145728
  // sectors give 15, printed as 1.5 GB. The figure is cut, not rounded.
  const uint64_t tenths = (sectors * 10) >> 21;
  std::snprintf(out, out_size, "%" PRIu64 ".%" PRIu64 " GB", tenths / 10, tenths % 10);
}

const char* sector_zero_text(const SectorZeroKind& kind, char* out, size_t out_size) {
  switch (kind.kind) {
    case SectorZero::kPartitionTable:
      return "sector 0: partition table";
    case SectorZero::kGptTable:
      return "sector 0: GPT partition table";
    case SectorZero::kEmptyPartitionTable:
      return "sector 0: a partition table with no partition (use --whole-disk)";
    case SectorZero::kFileSystem:
      std::snprintf(out, out_size,
                    "sector 0: a%s%s file system, no partition table (use --whole-disk)",
                    kind.file_system[0] != '\0' ? " " : "", kind.file_system);
      return out;
    case SectorZero::kNoSignature:
      return "sector 0: no partition table (use --whole-disk)";
  }
  return "";
}

// The line, appended to a fixed buffer (of one byte at least) and cut short
// when it is full. A name from the host or the user goes in escaped, and is
// cut only between whole escapes and characters; nothing follows a cut.
class Line {
 public:
  Line(char* out, size_t size) : out_(out), size_(size) { out_[0] = '\0'; }
  void add(const char* text) {
    if (full_) return;
    std::snprintf(out_ + used_, size_ - used_, "%s", text);
    used_ += std::strlen(out_ + used_);
  }
  void add_name(const char* name) {
    if (full_) return;
    const std::string_view text(name);
    const EscapedName shown = escape_name(text, out_ + used_, size_ - used_);
    used_ += shown.length;
    full_ = shown.taken < text.size();
  }
  // One of the things told of the disk, after a blank for the first and a
  // comma for the others; nothing for "".
  void add_detail(const char* text, bool is_name = false) {
    if (text[0] == '\0') return;
    add(details_++ == 0 ? " " : ", ");
    if (is_name)
      add_name(text);
    else
      add(text);
  }
  bool has_details() const { return details_ > 0; }

 private:
  char* out_;
  size_t size_;
  size_t used_ = 0;
  bool full_ = false;
  int details_ = 0;
};

}  // namespace

void format_disk_entry(const DiskEntry& entry, char* out, size_t out_size) {
  if (out_size == 0) return;
  Line line(out, out_size);
  if (entry.drive[0] != '\0') {
    char drive[16];
    std::snprintf(drive, sizeof drive, "%-4s ", entry.drive);
    line.add(drive);
  }
  line.add_name(entry.path);
  if (entry.facts.target[0] != '\0') {
    line.add(" -> ");
    line.add_name(entry.facts.target);
  }
  line.add(":");
  line.add_detail(entry.facts.model, true);
  if (entry.facts.image_file) line.add_detail("image file");
  if (entry.facts.removable >= 0) line.add_detail(entry.facts.removable ? "removable" : "fixed");
  char size[80] = "";
  if (!entry.size_known) {
    // Said only of a disk that could be read.
    if (entry.problem[0] == '\0') std::snprintf(size, sizeof size, "size untold");
  } else if (entry.sectors == DiskService::kNoEnd) {
    std::snprintf(size, sizeof size, "size untold");
  } else {
    char readable[32];
    format_size(entry.sectors, readable, sizeof readable);
    std::snprintf(size, sizeof size, "%" PRIx64 " sectors (hex), %s", entry.sectors, readable);
  }
  line.add_detail(size);
  char zero[120];
  line.add(line.has_details() ? "; " : " ");
  line.add(entry.problem[0] != '\0' ? entry.problem
                                     : sector_zero_text(entry.sector_zero, zero, sizeof zero));
}

namespace {

// Reads sector 0 of `drive` and fills in what the disk service found.
void examine(HostDiskService& disk, uint8_t drive, DiskEntry& entry, char* problem,
             size_t problem_size) {
  uint8_t sector[512];
  // The outcome is kept for later, because the disk service is asked first whether the open itself
  // failed. The two cases get different words, and the advice --whole-disk is added just for a
  // failed read.
  const bool read = read_sectors(disk, 1, 0, sector, drive, ReadStream::kTables) == 0;
  const DiskOpenFailure open = disk.open_failure(drive);
  if (open.kind != DiskOpenFailure::Kind::kNone) {
    std::snprintf(problem, problem_size, "cannot be read: ");
    const size_t used = std::strlen(problem);
    describe_open_problem(drive - 0x80u, open, problem + used, problem_size - used);
    entry.problem = problem;
    return;
  }
  // The disk was opened, so its own size replaces the host's figure that list_drive put in. After
  // a failed open the host's figure stays.
  entry.sectors = disk.sector_total(drive);
  entry.size_known = true;
  if (!read) {
    describe_read_problem(disk.read_failure(drive), problem, problem_size);
    const size_t used = std::strlen(problem);
    std::snprintf(problem + used, problem_size - used, " (use --whole-disk)");
    entry.problem = problem;
    return;
  }
  entry.sector_zero = classify_sector_zero(std::span<const uint8_t, 512>(sector, 512));
}

// The line of `drive`; false when there is nothing behind it.
bool list_drive(std::FILE* out, HostDiskService& disk, uint8_t drive, const char* name) {
  char path[sizeof DiskOpenFailure::path];
  disk.path_of(drive, path, sizeof path);
  if (path[0] == '\0') return false;
  DiskEntry entry;
  entry.drive = name;
  entry.path = path;
  entry.facts = host_disk_facts(path);
  entry.sectors = entry.facts.sectors;
  entry.size_known = entry.facts.sectors != 0;
  char problem[300];
  examine(disk, drive, entry, problem, sizeof problem);
  // Room for the escaped names: the path, where a link leads, the model.
  char line[2048];
  format_disk_entry(entry, line, sizeof line);
  std::fprintf(out, "%s\n", line);
  return true;
}

}  // namespace

int list_disks(std::FILE* out, int argument_count, char** arguments) {
  open_closed_standard_descriptors();
  if (argument_count > 1) {
    std::fprintf(stderr, "sarvelt: --list takes one disk at most\n");
    return kExitUsage;
  }
  const char* named = argument_count == 1 ? arguments[1] : nullptr;
  HostDiskService disk;
  try {
    if (named != nullptr && !is_drive_argument(named)) {
      const DiskArgument kind = classify_disk_argument(named);
      if (kind != DiskArgument::kDisk)
        return tell_no_disk(stderr, named, kind == DiskArgument::kNotADisk);
      disk.name_disk(0x80, named);
      list_drive(out, disk, 0x80, "");
    } else {
      char name[4] = "hd0";
      bool any = false;
      for (unsigned n = 0; n < 10; ++n) {
        name[2] = static_cast<char>('0' + n);
        if (named != nullptr && drive_of_argument(named) != 0x80 + n) continue;
        if (list_drive(out, disk, static_cast<uint8_t>(0x80 + n), name)) any = true;
      }
      if (!any)
        std::fprintf(stderr, "sarvelt: no disk: no HD%s.IMG here and the host has no %s\n",
                     named != nullptr ? named + 2 : "0 to HD9",
                     named != nullptr ? "such disk" : "whole disk");
    }
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return std::fflush(out) == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace sarvelt
