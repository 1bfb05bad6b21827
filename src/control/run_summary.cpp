// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/run_summary.h"

#include <errno.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "control/usage.h"
#include "core/error_codes.h"
#include "core/names.h"
#include "disk/sector_reader.h"
#include "platform/disk/disk_service.h"
#include "platform/text/printable_name.h"
#include "scan/scan_loop.h"

namespace sarvelt {

namespace {

// Text appended to a fixed buffer, cut short when it is full. A name that
// came from the user or the file system goes in escaped, and is cut only
// between whole escapes and characters; nothing follows a cut.
class Lines {
 public:
  Lines(char* out, size_t size) : out_(out), size_(size) {
    if (size_ > 0) out_[0] = '\0';
  }
  [[gnu::format(printf, 2, 3)]] void add(const char* format, ...) {
    if (full_ || used_ + 1 >= size_) return;
    va_list values;
    va_start(values, format);
    const int wrote = std::vsnprintf(out_ + used_, size_ - used_, format, values);
    va_end(values);
    if (wrote < 0) return;
    used_ += static_cast<size_t>(wrote);
    if (used_ >= size_) used_ = size_ - 1;
  }
  void add_name(const char* name) {
    if (full_ || used_ + 1 >= size_) return;
    const std::string_view text(name);
    const EscapedName shown = escape_name(text, out_ + used_, size_ - used_);
    used_ += shown.length;
    full_ = shown.taken < text.size();
  }
  size_t length() const { return used_; }

 private:
  char* out_;
  size_t size_;
  size_t used_ = 0;
  bool full_ = false;
};

// "s" after a count other than 1.
const char* plural(uint64_t count) { return count == 1 ? "" : "s"; }

// "hd0 (HD0.IMG)", "hd1 (no disk)" or the path the user gave.
void add_disk_label(Lines& lines, const DiskNaming& disk) {
  lines.add_name(disk.name);
  if (disk.by_path) return;
  if (disk.path[0] == '\0') {
    lines.add(" (no disk)");
    return;
  }
  lines.add(" (");
  lines.add_name(disk.path);
  lines.add(")");
}

// "sarvelt: hd0: HD0.IMG" or "sarvelt: " and the path: what a line about
// the disk begins with.
void begin_disk_line(Lines& lines, const DiskNaming& disk) {
  lines.add("sarvelt: ");
  lines.add_name(disk.name);
  if (disk.by_path || disk.path[0] == '\0') return;
  lines.add(": ");
  lines.add_name(disk.path);
}

void whole_disk_advice(const RunEnd& end, Lines& lines, const char* why) {
  if (end.whole_disk) return;
  lines.add("sarvelt: %s: sarvelt --whole-disk ", why);
  lines.add_name(end.disk.name);
  lines.add("\n");
}

void tell_disk_fault(const RunEnd& end, Lines& lines) {
  char problem[256];
  describe_open_problem(end.disk.n, end.open_failure, problem, sizeof problem);
  if (problem[0] != '\0') {
    // A disk that could not be opened: no advice reads it. A link is named
    // with where it leads (HD1.IMG -> /dev/sdb).
    begin_disk_line(lines, end.disk);
    if (end.open_failure.target[0] != '\0') {
      lines.add(" -> ");
      lines.add_name(end.open_failure.target);
    }
    lines.add(": %s\n", problem);
    return;
  }
  const uint32_t sector = end.error.parameter;
  if (end.error.code == static_cast<uint32_t>(ErrorCode::kReadDiskFailure)) {
    describe_read_problem(end.read_failure, problem, sizeof problem);
    if (problem[0] != '\0') {
      begin_disk_line(lines, end.disk);
      lines.add(": %s\n", problem);
    }
    if (end.read_failure.failed && end.read_failure.disk_bytes == 0) return;  // nothing to scan
    whole_disk_advice(end, lines, "to scan the disk without its partition tables");
    return;
  }
  begin_disk_line(lines, end.disk);
  if (sector == 0)
    lines.add(": sector 0 holds no partition table (it does not end in 55 AA)\n");
  else
    lines.add(": the partition table in sector %" PRIx32 " (hex) does not end in 55 AA\n", sector);
  whole_disk_advice(end, lines, "to scan the whole disk without its tables");
}

// Why a file the program writes could not be made: the refusals of the file
// service in words (with what was found of the disk being read, when the
// host told), the system's error otherwise.
void add_file_error(Lines& lines, const FileFailure& failure) {
  switch (failure.error) {
    case ELOOP:
      lines.add("it is a symbolic link, which is never followed");
      return;
    case EBUSY:
      if (failure.undecided) {
        // The detail says what was found of the file system instead.
        lines.add("it cannot be told whether it would lie on the disk being read (");
        lines.add_name(failure.detail);
        lines.add("), which is never written; name a directory on another disk with -o");
        return;
      }
      if (failure.detail[0] == '\0') {
        lines.add("it would lie on the disk being read, which is never written");
        return;
      }
      // The detail names the disk's and the file systems' paths.
      lines.add("it would lie on the disk being read (");
      lines.add_name(failure.detail);
      lines.add("), which is never written");
      return;
    case EEXIST:
      lines.add("something that is no regular file has its name");
      return;
    default:
      lines.add("%s", std::strerror(failure.error));
      return;
  }
}

void tell_file_fault(const RunEnd& end, Lines& lines) {
  const FileFailure& file = end.file_failure;
  const char* name = file.name[0] != '\0' ? file.name : kFoundLogName;
  if (end.stage == RunStage::kScan) {
    lines.add("sarvelt: %s cannot be created in ", name);
    if (end.output_directory != nullptr)
      lines.add_name(end.output_directory);
    else
      lines.add("the current directory");
    lines.add(": ");
    add_file_error(lines, file);
    lines.add("\n");
  } else {
    lines.add("sarvelt: %s cannot be opened to copy its images: %s\n", name,
              std::strerror(file.error));
  }
}

// A word of the command line as a shell takes it: in double quotes when it
// holds anything but letters, digits and . / \ : _ - + , = @ %.
void add_word(Lines& lines, const char* word) {
  bool plain = word[0] != '\0';
  for (const char* p = word; *p != '\0'; ++p)
    if (std::strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./\\:_-+,=@%",
                    *p) == nullptr)
      plain = false;
  if (!plain) lines.add("\"");
  lines.add_name(word);
  if (!plain) lines.add("\"");
}

// How a stopped scan goes on: the command, from where, or why it cannot.
void tell_going_on(const RunEnd& end, Lines& lines) {
  if (!end.scan_began) return;
  if (!end.resume_kept) {
    lines.add("sarvelt: %s could not be written (%s): the scan cannot go on from where it "
              "stopped, a new run scans again\n",
              kResumeRecordName, std::strerror(end.resume_error));
    return;
  }
  lines.add("sarvelt: sarvelt --resume ");
  if (end.output_directory != nullptr) {
    lines.add("-o ");
    add_word(lines, end.output_directory);
    lines.add(" ");
  }
  add_word(lines, end.disk.name);
  const uint64_t range_done = uint64_t{last_block_offset(end.range)} + kBlockSectors;
  if (end.resume_next >= range_done)
    lines.add(" copies every image logged (the scan was done; %s keeps where it stood)\n",
              kResumeRecordName);
  else
    lines.add(" goes on from sector %" PRIx64 " (hex) and then copies every image logged (%s "
              "keeps where it stood)\n",
              uint64_t{end.range.start_sector} + end.resume_next, kResumeRecordName);
}

// The signal that ended the run, by its name.
const char* signal_name(int number) {
  switch (number) {
    case 1:
      return "SIGHUP (the terminal was lost)";
    case 2:
      return "Ctrl-C (SIGINT)";
    case 3:
      return "SIGQUIT";
    case 15:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

// A signal ended a run whose scan had begun: where it stopped and how it
// goes on.
void tell_signal_stop(const RunEnd& end, Lines& lines) {
  if (end.stage == RunStage::kScan) {
    const uint64_t sector = uint64_t{end.range.start_sector} + end.scan_offset;
    lines.add("sarvelt: the scan was stopped by %s at sector %" PRIx64 " (hex): %s holds %" PRIu32
              " image%s and %s %" PRIu32 "; none was copied\n",
              signal_name(end.signal_number), sector, kFoundLogName, end.counters.found,
              plural(end.counters.found), kFailedLogName, end.counters.failed);
  } else {
    lines.add("sarvelt: the copies were stopped by %s\n", signal_name(end.signal_number));
  }
  tell_going_on(end, lines);
}

void tell_stop(const RunEnd& end, Lines& lines) {
  if (end.stage == RunStage::kDialogue) {
    lines.add("sarvelt: the range questions ended with no (an answer N, or the end of the "
              "input): nothing was scanned\n");
    return;
  }
  const uint32_t sector = end.range.start_sector + end.scan_offset;
  lines.add("sarvelt: the scan was stopped with Esc at sector %" PRIx32 " (hex): %s holds %" PRIu32
            " image%s and %s %" PRIu32 "; none was copied\n",
            sector, kFoundLogName, end.counters.found, plural(end.counters.found), kFailedLogName,
            end.counters.failed);
  tell_going_on(end, lines);
}

// Why the images of `directory` that were not written could not be: the
// directory, or the first file in it that failed.
void tell_not_written(const RunEnd& end, Lines& lines, int log, const char* directory) {
  const ExtractionOutcome& extraction = *end.extraction;
  const uint32_t missing = extraction.not_written[log];
  if (missing == 0) return;
  const size_t length = std::strlen(directory);
  const FileFailure& made = end.directory_failure;
  const FileFailure& file = end.file_failure;
  const char* were = missing == 1 ? "was" : "were";
  if (std::strcmp(made.name, directory) == 0) {
    lines.add("sarvelt: %" PRIu32 " image%s of %s %s not written: %s cannot be made: ", missing,
              plural(missing), directory, were, directory);
    if (made.error == EBUSY)
      add_file_error(lines, made);
    else
      lines.add("%s", std::strerror(made.error));
    lines.add("\n");
  } else if (std::strncmp(file.name, directory, length) == 0 && file.name[length] == '\\') {
    lines.add("sarvelt: %" PRIu32 " image%s of %s %s not written (%s: ", missing, plural(missing),
              directory, were, file.name);
    add_file_error(lines, file);
    lines.add(")\n");
  } else {
    lines.add("sarvelt: %" PRIu32 " image%s of %s %s not written whole\n", missing,
              plural(missing), directory, were);
  }
}

void tell_unread(const RunEnd& end, Lines& lines) {
  const UnreadSectors& unread = *end.unread;
  const uint64_t sectors = unread_sector_count(unread);
  if (sectors == 0) return;
  // This line stays open: the runs are added behind the colon, and the line feed comes after the
  // last of them.
  lines.add("sarvelt: %" PRIu64 " sector%s could not be read, taken as zeros:", sectors,
            plural(sectors));
  for (int i = 0; i < unread.run_count; ++i) {
    const UnreadSectors::Run& run = unread.runs[i];
    const char* comma = i > 0 ? "," : "";
    // A lone sector is written as one number, a longer run with both ends included: first 1f0 and
    // count 3 give 1f0-1f2.
    if (run.count == 1)
      lines.add("%s %" PRIx64, comma, run.first);
    else
      lines.add("%s %" PRIx64 "-%" PRIx64, comma, run.first, run.first + run.count - 1);
  }
  // Sectors that are counted but have no place in the list of runs are told as a number.
  if (unread.unplaced > 0) lines.add(" and %" PRIu64 " more", unread.unplaced);
  lines.add(" (hex)\n");
  const ExtractionOutcome& extraction = *end.extraction;
  if (extraction.with_zeros == 0) return;
  lines.add("sarvelt: %" PRIu32 " copied image%s such zeros:", extraction.with_zeros,
            extraction.with_zeros == 1 ? " holds" : "s hold");
  // with_zeros can be larger than the list of names, so the loop stops at whichever is smaller and
  // the rest is told as a count.
  for (uint32_t i = 0; i < extraction.with_zeros && i < ExtractionOutcome::kListedImages; ++i)
    lines.add("%s %s", i > 0 ? "," : "", extraction.listed[i]);
  if (extraction.with_zeros > ExtractionOutcome::kListedImages)
    lines.add(" and %" PRIu32 " more", extraction.with_zeros - ExtractionOutcome::kListedImages);
  lines.add("\n");
}

// The sectors of the range, start sector to start sector + count (the last
// sector a block of the scan begins at), that lay past the disk's end.
void tell_past_end(const RunEnd& end, Lines& lines, uint64_t range_end) {
  // A disk without a known end has nothing past it to tell.
  if (end.disk_sectors == DiskService::kNoEnd) return;
  // Counting starts at the later of the two, so a range that begins past the end is not charged
  // with sectors in front of it. A range from 100 up to range_end 200 on a disk of 180 sectors,
  // all hex, gives 180 to 1ff, which is 128 sectors.
  const uint64_t from = end.range.start_sector > end.disk_sectors ? end.range.start_sector
                                                                  : end.disk_sectors;
  if (range_end <= from) return;
  const uint64_t sectors = range_end - from;
  lines.add("sarvelt: sectors %" PRIx64 " to %" PRIx64 " (hex) lay past the end of the disk: %" PRIu64
            " sector%s of the range hold%s nothing\n",
            from, range_end - 1, sectors, plural(sectors), sectors == 1 ? "s" : "");
}

// What --reassemble did: the photos in pieces put back together and those
// that could not be.
void tell_joined(const RunEnd& end, Lines& lines) {
  if (end.joining == nullptr || !end.joining->ran) return;
  const JoinOutcome& joining = *end.joining;
  if (joining.log_failed) {
    lines.add("sarvelt: %s cannot be created: no photo in pieces was put back together\n",
              kJoinLogName);
    return;
  }
  lines.add("sarvelt: %" PRIu32 " photo%s in pieces put back together in %s, %" PRIu32
            " could not be%s\n",
            joining.joined, plural(joining.joined), kJoinDirectory, joining.lost,
            joining.stopped ? " (Esc ended the search)" : "");
  if (joining.out_of_memory)
    lines.add("sarvelt: the search for photos in pieces ran out of memory and ended there; %" PRIu32
              " photo%s put back together before it\n",
              joining.joined, plural(joining.joined));
  if (joining.lost > 0) {
    const uint32_t named = std::min<uint32_t>(joining.lost, JoinOutcome::kNamedLost);
    lines.add("sarvelt: the photo%s in pieces that could not be put back together start%s at "
              "sector%s ",
              plural(joining.lost), joining.lost == 1 ? "s" : "", plural(joining.lost));
    for (uint32_t i = 0; i < named; ++i)
      lines.add("%s%" PRIx32, i == 0 ? "" : i + 1 == joining.lost ? " and " : ", ",
                joining.lost_starts[i]);
    if (joining.lost > named) lines.add(" and %" PRIu32 " more", joining.lost - named);
    lines.add(" (hex)\n");
  }
  if (joining.completed > 0)
    lines.add("sarvelt: %" PRIu32 " image%s of %s cut at the search limit %s whole in one piece "
              "past it: written whole to %s\n",
              joining.completed, plural(joining.completed), kFailedDirectory,
              joining.completed == 1 ? "was" : "were", kJoinDirectory);
  if (joining.not_written > 0)
    lines.add("sarvelt: %" PRIu32 " photo%s put back together could not be written to %s\n",
              joining.not_written, plural(joining.not_written), kJoinDirectory);
  if (joining.unsupported > 0)
    lines.add("sarvelt: %" PRIu32 " photo%s not followed: not baseline JPEG (progressive, "
              "arithmetic coding) or no header the decoder takes\n",
              joining.unsupported, plural(joining.unsupported));
  if (joining.not_tried > 0)
    lines.add("sarvelt: %" PRIu32 " photo%s not followed: too many in pieces at once\n",
              joining.not_tried, plural(joining.not_tried));
  if (joining.too_wide > 0)
    lines.add("sarvelt: %" PRIu32 " photo%s not followed: too wide for the memory a photo "
              "followed is given (%" PRIu32 " pixels across%s)\n",
              joining.too_wide, plural(joining.too_wide), joining.widest,
              joining.too_wide == 1 ? "" : ", the widest");
}

// A size in the option's own terms: "10M", or "10244K" when it is no whole
// number of MiB.
void add_size(Lines& lines, uint64_t bytes) {
  if (bytes % (uint64_t{1} << 20) == 0)
    lines.add("%" PRIu64 "M", bytes >> 20);
  else
    lines.add("%" PRIu64 "K", bytes >> 10);
}

// What would bring back what the scan saw cut or in pieces: the search limit
// that takes the cut images whose end came past it, and --reassemble for
// the images another one begins inside of.
void tell_cures(const RunEnd& end, Lines& lines) {
  if (end.extents == nullptr) return;
  const ExtentFindings& seen = *end.extents;
  if (seen.cut_ends_seen > 0) {
    // Whole MiB that hold the longest; the search then reaches its end.
    const uint64_t mib = uint64_t{1} << 20;
    uint64_t wanted = (seen.longest_cut_bytes + mib - 1) / mib;
    if (wanted > (uint64_t{4} << 10)) wanted = uint64_t{4} << 10;
    lines.add("sarvelt: %" PRIu32 " image%s in %s %s cut at the search limit of ",
              seen.cut_ends_seen, plural(seen.cut_ends_seen), kFailedDirectory,
              seen.cut_ends_seen == 1 ? "was" : "were");
    add_size(lines, uint64_t{end.search_limit} * kSectorBytes);
    lines.add(" and %s within %" PRIu64 "M of %s start: --max-image=%" PRIu64
              "M brings %s back whole\n",
              seen.cut_ends_seen == 1 ? "ends" : "end", wanted,
              seen.cut_ends_seen == 1 ? "its" : "their", wanted,
              seen.cut_ends_seen == 1 ? "it" : "them");
  }
  const uint32_t in_pieces = seen.found_in_pieces + seen.cut_in_pieces;
  if (in_pieces > 0 && !end.reassemble)
    lines.add("sarvelt: %" PRIu32 " image%s in %s and %" PRIu32 " in %s %s in pieces (another "
              "image begins before %s end): --reassemble puts photos in pieces back together\n",
              seen.found_in_pieces, plural(seen.found_in_pieces), kFoundDirectory,
              seen.cut_in_pieces, kFailedDirectory, in_pieces == 1 ? "lies" : "lie",
              in_pieces == 1 ? "its" : "their");
}

void tell_completed(const RunEnd& end, Lines& lines) {
  // The range as typed: from the start sector to start sector + count, at
  // most sector FFFFFFFF; what of it lies on the disk was read.
  uint64_t range_end = uint64_t{end.range.start_sector} + end.range.sector_count + 1;
  if (range_end > kSectorNumbers) range_end = kSectorNumbers;
  const uint64_t read_end = range_end < end.disk_sectors ? range_end : end.disk_sectors;
  if (read_end > end.range.start_sector) {
    lines.add("sarvelt: read ");
    add_disk_label(lines, end.disk);
    lines.add(", sectors %" PRIx32 " to %" PRIx64 " (hex)%s\n", end.range.start_sector,
              read_end - 1, end.whole_disk ? ": the whole disk" : "");
  } else {
    lines.add("sarvelt: read nothing of ");
    add_disk_label(lines, end.disk);
    lines.add(": the range begins past the end of the disk\n");
  }
  const ExtractionOutcome& extraction = *end.extraction;
  lines.add("sarvelt: %" PRIu32 " image%s in %s, %" PRIu32 " in %s\n", extraction.written[0],
            plural(extraction.written[0]), kFoundDirectory, extraction.written[1],
            kFailedDirectory);
  tell_not_written(end, lines, 0, kFoundDirectory);
  tell_not_written(end, lines, 1, kFailedDirectory);
  tell_cures(end, lines);
  tell_joined(end, lines);
  tell_unread(end, lines);
  tell_past_end(end, lines, range_end);
  if (end.whole_disk && end.disk_sectors != DiskService::kNoEnd &&
      end.disk_sectors > kSectorNumbers)
    lines.add("sarvelt: the disk goes on past sector ffffffff, which no sector number of the "
              "scan reaches\n");
}

// An earlier run's outputs moved aside before this run wrote anything.
void tell_set_aside(const RunEnd& end, Lines& lines) {
  const OutputsPlaced& placed = end.placed;
  if (placed.set_aside_number == 0) return;
  lines.add("sarvelt: an earlier run's ");
  int told = 0;
  for (int i = 0; i < kRunOutputCount; ++i)
    if ((placed.set_aside_names & (1u << i)) != 0)
      lines.add("%s%s", told++ > 0 ? ", " : "", kRunOutputNames[i]);
  lines.add(" %s moved into ", told == 1 ? "was" : "were");
  if (const char* directory = end.output_directory) {
    // DIR/SARVELT.1, in the host's way of writing a path.
    const char* separator = kUsageWords.separator;
    const size_t length = std::strlen(directory);
    lines.add_name(directory);
    if (length == 0 || std::strchr("/\\", directory[length - 1]) == nullptr)
      lines.add("%s", separator);
  }
  lines.add("%s.%u\n", kSetAsideStem, placed.set_aside_number);
}

}  // namespace

size_t format_run_end(const RunEnd& end, char* out, size_t out_size) {
  Lines lines(out, out_size);
  if (end.signal_number != 0) {
    if (end.stage >= RunStage::kScan && end.stage < RunStage::kDone) tell_signal_stop(end, lines);
    return lines.length();
  }
  tell_set_aside(end, lines);
  if (end.resumed)
    lines.add("sarvelt: the scan went on from sector %" PRIx64 " (hex), where the stopped one "
              "stood (%s)\n",
              end.resumed_at, kResumeRecordName);
  const auto code = static_cast<ErrorCode>(end.error.code);
  switch (code) {
    case ErrorCode::kReadDiskFailure:
    case ErrorCode::kBootSectorFlag:
      tell_disk_fault(end, lines);
      break;
    case ErrorCode::kLogFile:
      tell_file_fault(end, lines);
      break;
    case ErrorCode::kUserStopped:
      tell_stop(end, lines);
      break;
    default:
      break;
  }
  if (end.gpt_backup_sector != 0 && end.stage >= RunStage::kDialogue) {
    begin_disk_line(lines, end.disk);
    lines.add(": the GPT's primary copy (sector 1 and its entries) is damaged: the partitions "
              "listed are its backup's, in sector %" PRIx64 " (hex)\n",
              end.gpt_backup_sector);
  }
  if (end.listing_empty && !end.whole_disk && end.stage >= RunStage::kDialogue) {
    lines.add("sarvelt: the partition tables of ");
    lines.add_name(end.disk.name);
    lines.add(" list no partition (a card or stick formatted without a table has none): sarvelt "
              "--whole-disk ");
    lines.add_name(end.disk.name);
    lines.add(" scans all of it\n");
  }
  if (end.stage == RunStage::kDone) tell_completed(end, lines);
  return lines.length();
}

}  // namespace sarvelt
