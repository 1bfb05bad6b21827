// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/resume_record.h"

#include <errno.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/names.h"
#include "disk/sector_reader.h"
#include "platform/files/host_files.h"
#include "platform/text/printable_name.h"

namespace sarvelt {

namespace {

// Turns the state of a stopped scan into text and back, and keeps that text in a file while the
// scan goes. ResumeRecorder fills one ResumeRecord, has format_resume_record lay it out and
// replaces the file with the result. parse_resume_record goes the other way and accepts the lines
// only in the order the formatter writes them, so the two must change together. identify_disk and
// the parser both take their sample positions from sample_sectors, which ties a record's samples
// to its size.
constexpr char kFirstLine[] = "sarvelt resume 1";

// FNV-1a needs the XOR before the multiply. Digests are compared with ones recorded by earlier
// runs, so any change here makes an unchanged disk look different.
uint64_t fnv1a(const uint8_t* bytes, size_t count) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (size_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3u;
  }
  return hash;
}

// The record's text, a line at a time.
class LineReader {
 public:
  LineReader(const char* text, size_t length) : rest_(text, length) {}
  // The next line without its line feed; false at the end or for a line
  // that does not end in one.
  bool next(std::string_view* line) {
    const size_t end = rest_.find('\n');
    // A last line without its line feed counts as missing, so a record cut off inside "end" or
    // just after it is refused.
    if (end == std::string_view::npos) return false;
    *line = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return true;
  }
  bool at_end() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// A hexadecimal number of 1 to 16 digits at the start of `text`, taken off it.
bool take_hex(std::string_view* text, uint64_t* value) {
  uint64_t result = 0;
  size_t digits = 0;
  // Looks at up to 17 digits so that a number too long is seen and refused, not split after the
  // sixteenth. Sixteen digits fill the 64 bits exactly. Capitals end the number, and on failure
  // neither `text` nor `value` changes.
  while (digits < text->size() && digits < 17) {
    const char c = (*text)[digits];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) break;
    result = (result << 4) | static_cast<uint64_t>(v);
    ++digits;
  }
  if (digits == 0 || digits > 16) return false;
  text->remove_prefix(digits);
  *value = result;
  return true;
}

// "KEY " then the rest of the line.
bool take_key(std::string_view* line, const char* key) {
  const size_t length = std::strlen(key);
  // The size is checked first, so the index to the space stays inside the line. "found 2" with key
  // "found" leaves "2".
  if (line->size() <= length || line->compare(0, length, key) != 0 || (*line)[length] != ' ')
    return false;
  line->remove_prefix(length + 1);
  return true;
}

// "KEY N" with N at most `most`.
bool read_number(LineReader& lines, const char* key, uint64_t most, uint64_t* value) {
  // `value` may already be overwritten when this returns false, as with "whole-disk 2" against a
  // `most` of 1.
  std::string_view line;
  return lines.next(&line) && take_key(&line, key) && take_hex(&line, value) && line.empty() &&
         *value <= most;
}

}  // namespace

void sample_sectors(uint64_t sectors, uint64_t (&out)[DiskIdentity::kSamples]) {
  // Without this check a size of 0 would wrap `sectors - 1` round to the largest number.
  const bool sized = sectors != 0 && sectors != DiskService::kNoEnd;
  out[0] = 0;
  // Gives sectors * k / 8 rounded down, without the full product, which could overflow. For 100
  // sectors and k = 3: 12 * 3 + 4 * 3 / 8 = 36 + 1 = 37.
  for (unsigned k = 1; k < 8; ++k) out[k] = sized ? sectors / 8 * k + sectors % 8 * k / 8 : 0;
  out[8] = sized ? sectors - 1 : 0;
}

DiskIdentity identify_disk(DiskService& disk, uint8_t drive) {
  DiskIdentity identity;
  identity.sectors = disk.sector_total(drive);
  uint64_t sectors[DiskIdentity::kSamples];
  sample_sectors(identity.sectors, sectors);
  uint8_t bytes[kSectorBytes];
  for (int i = 0; i < DiskIdentity::kSamples; ++i) {
    DiskIdentity::Sample& sample = identity.samples[i];
    sample.sector = sectors[i];
    // Not noted among the sectors the run could not read: no stage needs it.
    sample.readable =
        read_sectors(disk, 1, sample.sector, bytes, drive, ReadStream::kTables, nullptr) == 0;
    sample.digest = sample.readable ? fnv1a(bytes, sizeof bytes) : 0;
  }
  return identity;
}

DiskDifference compare_disks(const DiskIdentity& recorded, const DiskIdentity& found) {
  DiskDifference difference;
  if (recorded.sectors != found.sectors) {
    difference.kind = DiskDifference::kSize;
    return difference;
  }
  for (int i = 0; i < DiskIdentity::kSamples; ++i) {
    const DiskIdentity::Sample& was = recorded.samples[i];
    const DiskIdentity::Sample& is = found.samples[i];
    // An unreadable sample proves nothing either way, so it is skipped. If no sample was readable
    // on both sides, equal sizes alone give kNone.
    if (was.readable && is.readable && (was.sector != is.sector || was.digest != is.digest)) {
      difference.kind = DiskDifference::kBytes;
      difference.sector = is.sector;
      return difference;
    }
  }
  return difference;
}

size_t format_resume_record(const ResumeRecord& record, char* out, size_t out_size) {
  size_t used = 0;
  bool fits = true;
  // The first piece that does not fit stops all later ones, so a record with a gap is never
  // returned. `used` stays below `out_size`, which keeps the subtraction from wrapping.
  const auto add = [&](const char* format, auto... values) {
    if (!fits) return;
    const int wrote = std::snprintf(out + used, out_size - used, format, values...);
    if (wrote < 0 || static_cast<size_t>(wrote) >= out_size - used) {
      fits = false;
      return;
    }
    used += static_cast<size_t>(wrote);
  };
  // The name on one line whatever it holds: its control characters escaped.
  char name[sizeof record.disk_name * kEscapedByteSize + 1];
  escape_name(record.disk_name, name, sizeof name);
  add("%s\ndisk %s\nsectors %" PRIx64 "\n", kFirstLine, name, record.disk.sectors);
  for (const DiskIdentity::Sample& sample : record.disk.samples) {
    if (sample.readable)
      add("sample %" PRIx64 " %016" PRIx64 "\n", sample.sector, sample.digest);
    else
      add("sample %" PRIx64 " -\n", sample.sector);
  }
  add("range %" PRIx32 " %" PRIx32 "\nwhole-disk %d\nsearch-limit %" PRIx32 "\n",
      record.range.start_sector, record.range.sector_count, record.whole_disk ? 1 : 0,
      record.search_limit);
  add("next %" PRIx64 "\nfound %" PRIx32 "\nfailed %" PRIx32 "\nend\n", record.point.next_offset,
      record.point.counters.found, record.point.counters.failed);
  return fits ? used : 0;
}

bool parse_resume_record(const char* text, size_t length, ResumeRecord* record,
                         const char** why) {
  // Filled apart from `record`, which stays untouched unless the whole text is accepted. `why` is
  // set ahead of each step, so a plain `return false` already carries its reason.
  ResumeRecord read;
  LineReader lines(text, length);
  std::string_view line;
  *why = "it is not a resume record";
  if (!lines.next(&line) || line != kFirstLine) return false;
  *why = "its disk is not told";
  if (!lines.next(&line) || !take_key(&line, "disk")) return false;
  // A name longer than the field is cut to 255 bytes, not refused. It keeps the escaped form it
  // was written in.
  const size_t name_length = std::min(line.size(), sizeof read.disk_name - 1);
  std::memcpy(read.disk_name, line.data(), name_length);
  read.disk_name[name_length] = '\0';
  *why = "the disk's size is damaged";
  if (!read_number(lines, "sectors", ~uint64_t{0}, &read.disk.sectors)) return false;
  uint64_t expected[DiskIdentity::kSamples];
  // Computed afresh from the size just read, so the size must be parsed before the samples. For
  // "sectors 1d800" the second sample must name sector 3b00.
  sample_sectors(read.disk.sectors, expected);
  *why = "a sample of the disk is damaged";
  for (int i = 0; i < DiskIdentity::kSamples; ++i) {
    DiskIdentity::Sample& sample = read.disk.samples[i];
    if (!lines.next(&line) || !take_key(&line, "sample") || !take_hex(&line, &sample.sector) ||
        sample.sector != expected[i] || line.empty() || line[0] != ' ')
      return false;
    line.remove_prefix(1);
    sample.readable = line != "-";
    // The digest must have exactly the 16 digits the formatter pads it to; a shorter one is taken
    // as damage.
    if (sample.readable && (line.size() != 16 || !take_hex(&line, &sample.digest) || !line.empty()))
      return false;
  }
  uint64_t start = 0;
  uint64_t count = 0;
  *why = "the range is damaged";
  if (!lines.next(&line) || !take_key(&line, "range") || !take_hex(&line, &start) ||
      line.empty() || line[0] != ' ')
    return false;
  line.remove_prefix(1);
  // Both numbers are read as 64 bits and checked before the casts below, which would otherwise
  // silently drop the high bits.
  if (!take_hex(&line, &count) || !line.empty() || start > 0xFFFFFFFFu || count > 0xFFFFFFFFu)
    return false;
  read.range = ScanRange{static_cast<uint32_t>(start), static_cast<uint32_t>(count)};
  uint64_t value = 0;
  *why = "the options are damaged";
  if (!read_number(lines, "whole-disk", 1, &value)) return false;
  read.whole_disk = value == 1;
  // Zero is refused apart, since it would pass the test for whole blocks. The text is hexadecimal:
  // "search-limit 5000" means 20480 sectors.
  if (!read_number(lines, "search-limit", uint64_t{1} << 23, &value) || value == 0 ||
      value % kBlockSectors != 0)
    return false;
  read.search_limit = static_cast<uint32_t>(value);
  *why = "where the scan stood is damaged";
  if (!read_number(lines, "next", uint64_t{1} << 33, &read.point.next_offset) ||
      read.point.next_offset % kBlockSectors != 0)
    return false;
  if (!read_number(lines, "found", 0xFFFFFFFFu, &value)) return false;
  read.point.counters.found = static_cast<uint32_t>(value);
  if (!read_number(lines, "failed", 0xFFFFFFFFu, &value)) return false;
  read.point.counters.failed = static_cast<uint32_t>(value);
  // The text has no field for this flag; a record that parsed this far does hold a point.
  read.point.set = true;
  *why = "it is cut short or has more after its end";
  if (!lines.next(&line) || line != "end" || !lines.at_end()) return false;
  *record = read;
  *why = nullptr;
  return true;
}

ResumeRecorder::ResumeRecorder(Program& program, const char* disk_name, bool whole_disk)
    : program_(program) {
  std::snprintf(record_.disk_name, sizeof record_.disk_name, "%s", disk_name);
  record_.whole_disk = whole_disk;
}

void ResumeRecorder::use_identity(const DiskIdentity& identity) {
  record_.disk = identity;
  identified_ = true;
}

bool ResumeRecorder::write(const ScanPoint& point) {
  // The samples are read from the disk once, at the first write; later writes reuse them. After
  // use_identity they are not read here at all.
  if (!identified_) {
    record_.disk = identify_disk(program_.platform.disk, program_.drive_number);
    identified_ = true;
  }
  // Copied at each write because the recorder is built before run_program sets the search limit
  // and, in a fresh run, the range.
  record_.range = program_.range;
  record_.search_limit = program_.search_limit;
  record_.point = point;
  char text[2048];
  const size_t length = format_resume_record(record_, text, sizeof text);
  if (length != 0 && replace_output_file(kResumeRecordName, kResumeRecordTemporary, text, length))
    return true;
  // With a length of 0 no file call was made, so errno would say nothing about this failure. A
  // later write that succeeds leaves the error in place.
  write_error_ = length == 0 ? ENAMETOOLONG : errno;
  return false;
}

// `kept_` follows the latest write alone: one failure clears it, and the next success sets it
// again.
void ResumeRecorder::reached(const ScanPoint& point) { kept_ = write(point); }

void ResumeRecorder::end(bool completed) {
  if (completed) {
    remove_output_file(kResumeRecordName);
    remove_output_file(kResumeRecordTemporary);
    kept_ = false;
    return;
  }
  // Writes once more, as the scan may have moved on since the last checkpoint. A run that ended
  // before its scan began writes nothing here.
  if (program_.scan.settled.set) kept_ = write(program_.scan.settled);
}

}  // namespace sarvelt
