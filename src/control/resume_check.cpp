// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/resume_check.h"

#include <cinttypes>
#include <cstring>
#include <string_view>

#include "core/names.h"
#include "platform/program/program_end.h"
#include "platform/text/printable_name.h"
#include "recovery/recovery_log.h"

namespace sarvelt {

namespace {

// A record is a few hundred bytes: anything much larger is none.
constexpr size_t kMostRecordBytes = 4096;

// The bytes of the file `name`, at most `size`; -1 when it cannot be
// opened, `size` + 1 when it holds more.
long read_small_file(const char* name, char* out, size_t size) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return -1;
  const size_t got = std::fread(out, 1, size, file);
  // One more byte is tried only when the buffer is full; this tells a file of exactly `size` bytes
  // from a longer one. With 4096, a file of 4096 bytes gives 4096 and any longer one 4097.
  const bool more = got == size && std::fgetc(file) != EOF;
  std::fclose(file);
  return more ? static_cast<long>(size) + 1 : static_cast<long>(got);
}

// The size of the log `name`; -1 when it cannot be opened.
long long log_size(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return -1;
  long long size = 0;
  char chunk[4096];
  // The length is found by reading the whole log through a small buffer, so a large log costs time
  // but no memory.
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    size += static_cast<long long>(got);
  std::fclose(file);
  return size;
}

void put_size(std::FILE* out, uint32_t sectors) {
  // Widened before the multiplication, since the byte count of a 32-bit sector count may need more
  // than 32 bits.
  const uint64_t bytes = uint64_t{sectors} * kSectorBytes;
  // Whole MiB are shown as M and the rest in K: 10485760 bytes give 10M, 10489856 bytes give
  // 10244K.
  if (bytes % (uint64_t{1} << 20) == 0)
    std::fprintf(out, "%" PRIu64 "M", bytes >> 20);
  else
    std::fprintf(out, "%" PRIu64 "K", bytes >> 10);
}

}  // namespace

// The checks run from the record to the options, the logs and last the disk, and the first that
// fails returns. So the disk is not read for a refusal that the files alone can settle, and
// `identity` is filled only once the logs have passed.
ResumeCheck check_resume(DiskService& disk, uint8_t drive, const CommandLine& line,
                         ResumeRecord* record, DiskIdentity* identity) {
  ResumeCheck check;
  char text[kMostRecordBytes];
  const long length = read_small_file(kResumeRecordName, text, sizeof text);
  if (length < 0) {
    check.refusal = ResumeRefusal::kNoRecord;
    return check;
  }
  // The cast is sound only because negative lengths have returned above. It also keeps the parser
  // from being given a length beyond the buffer.
  if (static_cast<size_t>(length) > sizeof text) {
    check.refusal = ResumeRefusal::kDamaged;
    check.why = "it is far longer than a record";
    return check;
  }
  if (!parse_resume_record(text, static_cast<size_t>(length), record, &check.why)) {
    check.refusal = ResumeRefusal::kDamaged;
    return check;
  }
  // Refused in this direction only: a record of the whole disk goes on without --whole-disk being
  // repeated.
  if (line.whole_disk && !record->whole_disk) {
    check.refusal = ResumeRefusal::kOtherRange;
    return check;
  }
  // 0 means the option was not given, and then the record's own limit stands. The line holds bytes
  // and the record sectors, so the record's side is converted before they are compared.
  if (line.max_image_bytes != 0 &&
      line.max_image_bytes != uint64_t{record->search_limit} * kSectorBytes) {
    check.refusal = ResumeRefusal::kOtherLimit;
    return check;
  }
  // The two arrays go by the same index: each log is measured against its own counter.
  const char* const logs[] = {kFoundLogName, kFailedLogName};
  const uint32_t counts[] = {record->point.counters.found, record->point.counters.failed};
  for (int i = 0; i < 2; ++i) {
    const long long size = log_size(logs[i]);
    // A log that cannot be opened is refused even when its count is 0. A log longer than the count
    // asks for passes, as only missing records matter here.
    if (size < 0 || static_cast<unsigned long long>(size) < uint64_t{counts[i]} * kRecordBytes) {
      check.refusal = ResumeRefusal::kLogsShort;
      check.log = logs[i];
      return check;
    }
  }
  *identity = identify_disk(disk, drive);
  // The kind picks the one detail that the message needs: the size found now, or the first number
  // of the differing sector as the comparison gives it.
  const DiskDifference difference = compare_disks(record->disk, *identity);
  if (difference.kind == DiskDifference::kSize) {
    check.refusal = ResumeRefusal::kOtherSize;
    check.sectors = identity->sectors;
  } else if (difference.kind == DiskDifference::kBytes) {
    check.refusal = ResumeRefusal::kOtherBytes;
    check.sector = difference.sector;
  }
  return check;
}

// The prefix goes out first and each refusal finishes that same line. `record` is not looked at
// for kNoRecord or kDamaged, so it need not hold anything then; the later refusals print its
// values and need a parsed one.
int tell_resume_refused(std::FILE* errors, const ResumeCheck& check, const ResumeRecord& record,
                        const char* disk_name, const char* directory) {
  std::fputs("sarvelt: --resume: ", errors);
  switch (check.refusal) {
    case ResumeRefusal::kNone:
      break;
    case ResumeRefusal::kNoRecord:
      std::fprintf(errors, "no %s in ", kResumeRecordName);
      if (directory != nullptr)
        put_escaped_name(errors, directory);
      else
        std::fputs("the current directory", errors);
      std::fputs(": no stopped scan to go on with (a scan that is stopped leaves one beside its "
                 "logs)\n",
                 errors);
      break;
    case ResumeRefusal::kDamaged:
      std::fprintf(errors, "%s is damaged (%s): nothing was read or written\n", kResumeRecordName,
                   check.why);
      break;
    case ResumeRefusal::kOtherRange:
      // The second number is start plus count, so a range from 800 with a count of 100 (hex) is
      // shown as 800 to 900. The sum is made in 64 bits because it may pass 32.
      std::fprintf(errors,
                   "%s is of sectors %" PRIx32 " to %" PRIx64 " (hex), not the whole disk: "
                   "sarvelt --resume without --whole-disk goes on with it\n",
                   kResumeRecordName, record.range.start_sector,
                   uint64_t{record.range.start_sector} + record.range.sector_count);
      break;
    case ResumeRefusal::kOtherLimit:
      std::fprintf(errors, "the scan of %s searched each image's end up to ", kResumeRecordName);
      put_size(errors, record.search_limit);
      std::fputs(", and another --max-image logs other images: sarvelt --resume without it goes "
                 "on with ",
                 errors);
      put_size(errors, record.search_limit);
      std::fputs("\n", errors);
      break;
    case ResumeRefusal::kLogsShort:
      // The counter is chosen by the log's name, so check.log must be set; check_resume sets it
      // together with this refusal.
      std::fprintf(errors, "%s holds fewer records than %s counts (%" PRIu32 "): nothing was "
                   "read or written\n",
                   check.log, kResumeRecordName,
                   std::strcmp(check.log, kFoundLogName) == 0 ? record.point.counters.found
                                                              : record.point.counters.failed);
      break;
    case ResumeRefusal::kOtherSize:
    case ResumeRefusal::kOtherBytes:
      // Both refusals share the opening words and the names, and the parenthesis opened here is
      // closed by whichever ending follows. The names go through put_escaped_name rather than
      // straight into the format.
      put_escaped_name(errors, disk_name);
      std::fprintf(errors, " is not the disk of %s (", kResumeRecordName);
      put_escaped_name(errors, record.disk_name);
      if (check.refusal == ResumeRefusal::kOtherSize)
        std::fprintf(errors, "): it has %" PRIx64 " sectors (hex), that disk %" PRIx64 "\n",
                     check.sectors, record.disk.sectors);
      else
        std::fprintf(errors, "): its sector %" PRIx64 " (hex) holds other bytes than that disk's\n",
                     check.sector);
      break;
  }
  std::fflush(errors);
  return kExitNotResumed;
}

}  // namespace sarvelt
