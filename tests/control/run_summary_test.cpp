// SPDX-License-Identifier: GPL-3.0-or-later
// The lines on standard error at the end of a run, for the ways a run ends
// that the whole-program tests do not reach easily.
#include "control/run_summary.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "control/usage.h"
#include "core/error_codes.h"
#include "disk/sector_reader.h"
#include "platform/disk/disk_service.h"

namespace sarvelt {
namespace {

// A run of drive hd0, HD0.IMG, of 0x40000 sectors that scanned 800 to
// 1d800 and found one image: what each case changes of it.
struct RunState {
  // Holds pointers to the three members below once completed() has run. A RunState must therefore
  // not be copied or moved after that, or the copy would still point into the first one.
  RunEnd end;
  UnreadSectors unread;
  ExtractionOutcome extraction;
  JoinOutcome joining;
};

// Fills in the run that the cases start from. A case then overwrites just what differs, so a
// change here shows in the expected lines of many cases.
void completed(RunState& s) {
  s.end.disk = DiskNaming{"hd0", false, 0, "HD0.IMG"};
  s.end.stage = RunStage::kDone;
  // The first sector and the distance to the last one, not a count: 0x800 + 0x1d000 = 0x1d800, the
  // last sector the summary names.
  s.end.range = ScanRange{0x800, 0x1d000};
  // Counted from the start of the range, not from the start of the disk.
  s.end.scan_offset = 0x1d008;
  s.end.counters = ScanCounters{1, 0};
  s.end.disk_sectors = 0x40000;
  // Index 0 counts the images of JPEGFIND, index 1 those of JPEGFAIL.
  s.extraction.written[0] = 1;
  // RunEnd refers to these outcomes without owning them; they live in the same RunState, so they
  // last as long as it does.
  s.end.unread = &s.unread;
  s.end.extraction = &s.extraction;
  s.end.joining = &s.joining;
}

// The change is applied to a completed run, and lines is the whole text expected, byte for byte,
// with its order and line feeds.
struct SummaryCase {
  const char* label;
  std::function<void(RunState&)> change;
  std::string lines;
};

// Names the case in a failure's message; a std::function has no readable form of its own.
void PrintTo(const SummaryCase& c, std::ostream* out) { *out << c.label; }

class RunSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(RunSummary, TellsHowTheRunEnded) {
  RunState s;
  // Before the change, since a case relies on the values set here and on the pointers to the
  // outcomes.
  completed(s);
  GetParam().change(s);
  // Roomy enough for the longest of the expected texts, so that no case is cut short by the
  // buffer.
  char text[4096];
  const size_t length = format_run_end(s.end, text, sizeof text);
  // Built from the returned length and not up to the first zero byte, so a wrong length shows as a
  // difference.
  EXPECT_EQ(std::string(text, length), GetParam().lines);
  // The terminator stands right at the returned length, and no zero byte lies within the text.
  EXPECT_EQ(std::strlen(text), length);
}

// A run ended by the user at the given stage. The status is left as it was; the wording then
// depends on the stage, as the scan and dialogue cases below show.
void stopped(RunState& s, RunStage stage) {
  s.end.stage = stage;
  s.end.error = ErrorState{static_cast<uint32_t>(ErrorCode::kUserStopped), 0};
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunSummary,
    ::testing::Values(
        SummaryCase{"Completed", [](RunState&) {},
                    "sarvelt: read hd0 (HD0.IMG), sectors 800 to 1d800 (hex)\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"},
        SummaryCase{"PhotosInPiecesPutBackTogether",
                    [](RunState& s) {
                      // Without this flag the summary says nothing of joining, as in the case
                      // before.
                      s.joining.ran = true;
                      s.joining.joined = 21;
                      s.joining.lost = 1;
                      // A sector number, told in hex. With a single loss the sentence is in the
                      // singular and needs no list.
                      s.joining.lost_starts[0] = 0x26ea;
                    },
                    "sarvelt: read hd0 (HD0.IMG), sectors 800 to 1d800 (hex)\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"
                    "sarvelt: 21 photos in pieces put back together in JPEGJOIN, 1 could not be\n"
                    "sarvelt: the photo in pieces that could not be put back together starts at "
                    "sector 26ea (hex)\n"},
        SummaryCase{"PhotosInPiecesManyLostMemoryRunOut",
                    [](RunState& s) {
                      s.joining.ran = true;
                      s.joining.joined = 2;
                      s.joining.lost = 9;
                      // Fills every place for a named start: 0x100, 0x110 and so on up to 0x150.
                      // Nine were lost and six are named, which leaves the "3 more" of the
                      // expected line.
                      for (uint32_t i = 0; i < JoinOutcome::kNamedLost; ++i)
                        s.joining.lost_starts[i] = 0x100 + i * 0x10;
                      // From here on each value brings a line of its own. The two counts differ, 1
                      // and 2, so that both the singular and the plural wording are tried.
                      s.joining.completed = 1;
                      s.joining.too_wide = 2;
                      s.joining.widest = 65500;
                      // The line for this comes right after the joined count, ahead of the lost
                      // starts, and repeats the 2 photos joined before memory ran out.
                      s.joining.out_of_memory = true;
                    },
                    "sarvelt: read hd0 (HD0.IMG), sectors 800 to 1d800 (hex)\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"
                    "sarvelt: 2 photos in pieces put back together in JPEGJOIN, 9 could not be\n"
                    "sarvelt: the search for photos in pieces ran out of memory and ended there; "
                    "2 photos put back together before it\n"
                    "sarvelt: the photos in pieces that could not be put back together start at "
                    "sectors 100, 110, 120, 130, 140, 150 and 3 more (hex)\n"
                    "sarvelt: 1 image of JPEGFAIL cut at the search limit was whole in one piece "
                    "past it: written whole to JPEGJOIN\n"
                    "sarvelt: 2 photos not followed: too wide for the memory a photo followed is "
                    "given (65500 pixels across, the widest)\n"},
        SummaryCase{"PhotosInPiecesEveryWayTheyFall",
                    [](RunState& s) {
                      // Four different counts, so that a number printed on another outcome's line
                      // would show. Nothing is lost here: "0 could not be" is still told, but no
                      // line of starting sectors follows.
                      s.joining.ran = true;
                      s.joining.joined = 1;
                      s.joining.not_written = 2;
                      s.joining.unsupported = 3;
                      s.joining.not_tried = 1;
                      // Adds the words in brackets to the joined line instead of a line of its
                      // own.
                      s.joining.stopped = true;
                    },
                    "sarvelt: read hd0 (HD0.IMG), sectors 800 to 1d800 (hex)\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"
                    "sarvelt: 1 photo in pieces put back together in JPEGJOIN, 0 could not be "
                    "(Esc ended the search)\n"
                    "sarvelt: 2 photos put back together could not be written to JPEGJOIN\n"
                    "sarvelt: 3 photos not followed: not baseline JPEG (progressive, arithmetic "
                    "coding) or no header the decoder takes\n"
                    "sarvelt: 1 photo not followed: too many in pieces at once\n"},
        SummaryCase{"NoLogForThePhotosInPieces",
                    [](RunState& s) {
                      s.joining.ran = true;
                      // Takes the place of the joined and lost counts: with no log nothing was put
                      // back together, so there is nothing to count.
                      s.joining.log_failed = true;
                    },
                    "sarvelt: read hd0 (HD0.IMG), sectors 800 to 1d800 (hex)\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"
                    "sarvelt: JPEGJOIN.LOG cannot be created: no photo in pieces was put back "
                    "together\n"},
        SummaryCase{"ByPathTheWholeDisk",
                    [](RunState& s) {
                      // A disk given by its path has the same text for name and path, and the line
                      // tells it once. A drive such as hd0 is followed by its path in brackets.
                      s.end.disk = DiskNaming{"/dev/sdb", true, 0, "/dev/sdb"};
                      s.end.whole_disk = true;
                      // Ends exactly on the last sector, 0 + 0x3ffff = 0x40000 - 1, so no line
                      // about sectors past the end appears.
                      s.end.range = ScanRange{0, 0x3ffff};
                    },
                    "sarvelt: read /dev/sdb, sectors 0 to 3ffff (hex): the whole disk\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"},
        SummaryCase{"RangeBeginsPastTheEnd",
                    [](RunState& s) { s.end.range = ScanRange{0x50000, 0x10}; },
                    "sarvelt: read nothing of hd0 (HD0.IMG): the range begins past the end of "
                    "the disk\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"
                    "sarvelt: sectors 50000 to 50010 (hex) lay past the end of the disk: 17 "
                    "sectors of the range hold nothing\n"},
        SummaryCase{"RangeToTheLastSectorNumber",
                    [](RunState& s) { s.end.range = ScanRange{0x3ffff, 0xFFFFFFFF}; },
                    "sarvelt: read hd0 (HD0.IMG), sectors 3ffff to 3ffff (hex)\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"
                    "sarvelt: sectors 40000 to ffffffff (hex) lay past the end of the disk: "
                    "4294705152 sectors of the range hold nothing\n"},
        SummaryCase{"DiskThatTellsNoEnd",
                    [](RunState& s) {
                      // A disk without a known end cannot be overrun: the range may reach the
                      // largest sector number and still no line says that part of it holds
                      // nothing.
                      s.end.disk_sectors = DiskService::kNoEnd;
                      s.end.range = ScanRange{0, 0xFFFFFFFF};
                    },
                    "sarvelt: read hd0 (HD0.IMG), sectors 0 to ffffffff (hex)\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"},
        SummaryCase{"WholeDiskBeyondSectorNumbers",
                    [](RunState& s) {
                      s.end.whole_disk = true;
                      // Twice as many sectors as 32-bit numbers can name. The type is widened
                      // before the shift, since shifting a 32-bit value by 33 is undefined.
                      s.end.disk_sectors = uint64_t{1} << 33;
                      // The range stops at the largest sector number a scan can hold, inside the
                      // disk. That is why the last line tells of the disk going on, not of the
                      // range lying past its end.
                      s.end.range = ScanRange{0, 0xFFFFFFFF};
                    },
                    "sarvelt: read hd0 (HD0.IMG), sectors 0 to ffffffff (hex): the whole disk\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"
                    "sarvelt: the disk goes on past sector ffffffff, which no sector number of "
                    "the scan reaches\n"},
        // More runs than are kept, more images with zeros than are named.
        SummaryCase{"ManyUnreadSectors",
                    [](RunState& s) {
                      // One run more than is kept, since the bound is included. The steps of 0x10
                      // keep the sectors apart, so that no two of them merge into one run.
                      for (uint64_t i = 0; i <= UnreadSectors::kRuns; ++i)
                        note_unread_sector(s.unread, 0x1000 + 0x10 * i);
                      // Noted last but next to the first run, which it extends to 1000-1001
                      // although the runs are already full. The total becomes 17 + 1 = 18 sectors,
                      // while the run that was not kept is the "1 more".
                      note_unread_sector(s.unread, 0x1001);
                      // Ten images written and ten with zeros; eight of them are named in the
                      // expected line, so "2 more" follows.
                      s.extraction.written[0] = 10;
                      s.extraction.with_zeros = 10;
                      // Fills every place of the list and no further. The digit after 0000100 is
                      // the index, which makes the order of the names visible.
                      for (int i = 0; i < ExtractionOutcome::kListedImages; ++i)
                        std::snprintf(s.extraction.listed[i], sizeof s.extraction.listed[i],
                                      "JPEGFIND\\0000100%d.JPG", i);
                    },
                    "sarvelt: read hd0 (HD0.IMG), sectors 800 to 1d800 (hex)\n"
                    "sarvelt: 10 images in JPEGFIND, 0 in JPEGFAIL\n"
                    "sarvelt: 18 sectors could not be read, taken as zeros: 1000-1001, 1010, "
                    "1020, 1030, 1040, 1050, 1060, 1070, 1080, 1090, 10a0, 10b0, 10c0, 10d0, "
                    "10e0, 10f0 and 1 more (hex)\n"
                    "sarvelt: 10 copied images hold such zeros: JPEGFIND\\00001000.JPG, "
                    "JPEGFIND\\00001001.JPG, JPEGFIND\\00001002.JPG, JPEGFIND\\00001003.JPG, "
                    "JPEGFIND\\00001004.JPG, JPEGFIND\\00001005.JPG, JPEGFIND\\00001006.JPG, "
                    "JPEGFIND\\00001007.JPG and 2 more\n"},
        SummaryCase{"ImagesNotWritten",
                    [](RunState& s) {
                      // The stage stays kDone: a failing status by itself does not replace the
                      // summary of what was read and copied.
                      s.end.status = 1;
                      // The four counts that follow cover both directories: 0 written and 1 not in
                      // JPEGFIND, 1 written and 2 not in JPEGFAIL. Swapped indexes would change
                      // the expected lines.
                      s.extraction.written[0] = 0;
                      s.extraction.not_written[0] = 1;
                      s.extraction.written[1] = 1;
                      s.extraction.not_written[1] = 2;
                      // The failure names a file of JPEGFAIL, so its name and reason stand on that
                      // directory's line and the JPEGFIND line goes without.
                      std::snprintf(s.end.file_failure.name, sizeof s.end.file_failure.name,
                                    "JPEGFAIL\\00001234.JPG");
                      // Told in the C library's words for the error number, here "No space left on
                      // device".
                      s.end.file_failure.error = ENOSPC;
                    },
                    "sarvelt: read hd0 (HD0.IMG), sectors 800 to 1d800 (hex)\n"
                    "sarvelt: 0 images in JPEGFIND, 1 in JPEGFAIL\n"
                    "sarvelt: 1 image of JPEGFIND was not written whole\n"
                    "sarvelt: 2 images of JPEGFAIL were not written (JPEGFAIL\\00001234.JPG: No "
                    "space left on device)\n"},
        SummaryCase{"EscDuringTheScan",
                    [](RunState& s) {
                      stopped(s, RunStage::kScan);
                      // The sector told is the start of the range plus this offset: 0x800 + 0x1238
                      // = 0x1a38.
                      s.end.scan_offset = 0x1238;
                      // The first count goes with SARVELT.LOG and the second with JPEGERR.LOG. The
                      // image that completed() counts as written is not told, since a run stopped
                      // here copied none.
                      s.end.counters = ScanCounters{2, 1};
                    },
                    "sarvelt: the scan was stopped with Esc at sector 1a38 (hex): SARVELT.LOG "
                    "holds 2 images and JPEGERR.LOG 1; none was copied\n"},
        SummaryCase{"NoToARangeQuestion", [](RunState& s) { stopped(s, RunStage::kDialogue); },
                    "sarvelt: the range questions ended with no (an answer N, or the end of the "
                    "input): nothing was scanned\n"},
        SummaryCase{"EmptyListingStopped",
                    [](RunState& s) {
                      stopped(s, RunStage::kDialogue);
                      // Adds a second line after the one for the refusal, with a command the user
                      // can type.
                      s.end.listing_empty = true;
                      // The advice uses the drive's name, hd2, as the command line takes it, and
                      // leaves out the path behind it.
                      s.end.disk = DiskNaming{"hd2", false, 2, "/dev/sdc"};
                    },
                    "sarvelt: the range questions ended with no (an answer N, or the end of the "
                    "input): nothing was scanned\n"
                    "sarvelt: the partition tables of hd2 list no partition (a card or stick "
                    "formatted without a table has none): sarvelt --whole-disk hd2 scans all of "
                    "it\n"},
        SummaryCase{"ExtendedTableWithoutSignature",
                    [](RunState& s) {
                      s.end.stage = RunStage::kTables;
                      s.end.status = 1;
                      // The error's second value is the sector. A sector other than 0 is told by
                      // its number in hex; the case with a tab in the disk's path below has sector
                      // 0 and another wording.
                      s.end.error = ErrorState{0x8003, 0x1e000};
                    },
                    "sarvelt: hd0: HD0.IMG: the partition table in sector 1e000 (hex) does not "
                    "end in 55 AA\n"
                    "sarvelt: to scan the whole disk without its tables: sarvelt --whole-disk "
                    "hd0\n"},
        SummaryCase{"DiskNotOpened",
                    [](RunState& s) {
                      s.end.stage = RunStage::kTables;
                      s.end.status = 1;
                      s.end.error = ErrorState{0x8001, 0};
                      s.end.disk = DiskNaming{"/dev/sdb", true, 0, "/dev/sdb"};
                      // With the open recorded as failed, the line gives the system's reason and
                      // no sector, though the error code is that of a failed read.
                      s.end.open_failure.kind = DiskOpenFailure::Kind::kOpenFailed;
                      s.end.open_failure.error = ENOENT;
                      // The same text as the disk's name, which the line therefore tells just
                      // once.
                      std::snprintf(s.end.open_failure.path, sizeof s.end.open_failure.path,
                                    "/dev/sdb");
                    },
                    "sarvelt: /dev/sdb: No such file or directory\n"},
        SummaryCase{"LinkNotOpened",
                    [](RunState& s) {
                      s.end.stage = RunStage::kTables;
                      s.end.status = 1;
                      s.end.error = ErrorState{0x8001, 0};
                      // The third value is the drive's number, the digit in hd1.
                      s.end.disk = DiskNaming{"hd1", false, 1, "HD1.IMG"};
                      s.end.open_failure.kind = DiskOpenFailure::Kind::kOpenFailed;
                      s.end.open_failure.error = ENOENT;  // the card was unplugged
                      std::snprintf(s.end.open_failure.path, sizeof s.end.open_failure.path,
                                    "HD1.IMG");
                      // What the link leads to. When it is set, the line shows the path, an arrow
                      // and this target, so that the user sees which device is gone.
                      std::snprintf(s.end.open_failure.target, sizeof s.end.open_failure.target,
                                    "/dev/sdb");
                    },
                    "sarvelt: hd1: HD1.IMG -> /dev/sdb: No such file or directory\n"},
        SummaryCase{"FoundLogNotReadBack",
                    [](RunState& s) {
                      // The stage decides the wording: at the extraction the log "cannot be opened
                      // to copy its images", while the same error code at the scan says that it
                      // "cannot be created".
                      s.end.stage = RunStage::kExtraction;
                      s.end.status = 1;
                      s.end.error = ErrorState{0x8006, 0};
                      std::snprintf(s.end.file_failure.name, sizeof s.end.file_failure.name,
                                    "SARVELT.LOG");
                      s.end.file_failure.error = ENOENT;
                    },
                    "sarvelt: SARVELT.LOG cannot be opened to copy its images: No such file or "
                    "directory\n"},
        SummaryCase{"NoDiskBehindTheDrive",
                    [](RunState& s) {
                      s.end.stage = RunStage::kTables;
                      s.end.status = 1;
                      s.end.disk.path = "";
                      s.end.error = ErrorState{0x8001, 0};
                      // No system call failed here, so the line has no error text. It names the
                      // image file looked for and the host's disk number, both for drive 0.
                      s.end.open_failure.kind = DiskOpenFailure::Kind::kNoDisk;
                    },
                    "sarvelt: hd0: no HD0.IMG here and the host has no disk 0\n"},
        // An earlier run's outputs moved aside come first, named in their
        // order, in the output directory when one was given.
        SummaryCase{"EarlierRunSetAside",
                    [](RunState& s) {
                      // First the number in SARVELT.1, then a set of bits, one for each output
                      // moved. The bits 0 to 3 of 0x0F stand for the four names in the order told,
                      // beginning with SARVELT.LOG.
                      s.end.placed = OutputsPlaced{1, 0x0F};
                    },
                    "sarvelt: an earlier run's SARVELT.LOG, JPEGERR.LOG, JPEGFIND, JPEGFAIL "
                    "were moved into SARVELT.1\n"
                    "sarvelt: read hd0 (HD0.IMG), sectors 800 to 1d800 (hex)\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"},
        SummaryCase{"EarlierJoinSetAsideInTheOutputDirectory",
                    [](RunState& s) {
                      stopped(s, RunStage::kDialogue);
                      // Already ends in a slash, so SARVELT.12 is joined to it without another. A
                      // directory without one gets the separator added, as in the case with
                      // control characters below.
                      s.end.output_directory = "/data/out/";
                      // A single bit, for JPEGJOIN.LOG. The line about what was moved comes before
                      // the one for how the run ended, even if nothing was scanned.
                      s.end.placed = OutputsPlaced{12, 0x20};
                    },
                    "sarvelt: an earlier run's JPEGJOIN.LOG was moved into "
                    "/data/out/SARVELT.12\n"
                    "sarvelt: the range questions ended with no (an answer N, or the end of the "
                    "input): nothing was scanned\n"},
        // What would bring back what the scan saw cut or in pieces: the
        // limit in whole MiB that holds the longest end seen, never past 4G;
        // --reassemble only when it was not given.
        SummaryCase{"CutImagesWhoseEndsCameLater",
                    [](RunState& s) {
                      // Static because the summary is formatted after this function has returned,
                      // and the run's end keeps a pointer to it. The value is assigned on the next
                      // line so that a repeated run sets it anew.
                      static ExtentFindings seen;
                      // Two images whose ends came later, the farthest one byte beyond 40 MiB.
                      // Rounding up to whole MiB gives the 41M that the option is offered with.
                      seen = ExtentFindings{3, 2, (uint64_t{40} << 20) + 1, 0, 0};
                      s.end.extents = &seen;
                      // Counted in sectors of 512 bytes, 2048 to the MiB: 20 << 11 = 40960
                      // sectors, told as 20M.
                      s.end.search_limit = 20 << 11;
                    },
                    "sarvelt: read hd0 (HD0.IMG), sectors 800 to 1d800 (hex)\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"
                    "sarvelt: 2 images in JPEGFAIL were cut at the search limit of 20M and end "
                    "within 41M of their start: --max-image=41M brings them back whole\n"},
        SummaryCase{"AnEndPastTheLargestLimit",
                    [](RunState& s) {
                      static ExtentFindings seen;
                      // 4096 bytes beyond 4 GiB would round up to 4097M, but the limit offered
                      // stops at 4096M. The last two values count images in pieces, JPEGFAIL's
                      // first and then JPEGFIND's, hence "1 image in JPEGFIND and 0 in JPEGFAIL".
                      seen = ExtentFindings{1, 1, (uint64_t{4} << 30) + 4096, 0, 1};
                      s.end.extents = &seen;
                    },
                    "sarvelt: read hd0 (HD0.IMG), sectors 800 to 1d800 (hex)\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"
                    "sarvelt: 1 image in JPEGFAIL was cut at the search limit of 10M and ends "
                    "within 4096M of its start: --max-image=4096M brings it back whole\n"
                    "sarvelt: 1 image in JPEGFIND and 0 in JPEGFAIL lies in pieces (another "
                    "image begins before its end): --reassemble puts photos in pieces back "
                    "together\n"},
        SummaryCase{"InPiecesWithReassembleGiven",
                    [](RunState& s) {
                      static ExtentFindings seen;
                      // Seven images in pieces and none that ended past the limit. The flag set
                      // below keeps the advice about pieces away, and the zero in second place the
                      // advice about the limit.
                      seen = ExtentFindings{2, 0, 0, 2, 5};
                      s.end.extents = &seen;
                      s.end.reassemble = true;
                    },
                    "sarvelt: read hd0 (HD0.IMG), sectors 800 to 1d800 (hex)\n"
                    "sarvelt: 1 image in JPEGFIND, 0 in JPEGFAIL\n"},
        // Names from the command line and the file system, escaped wherever
        // a line tells them.
        SummaryCase{"ControlsInTheOutputDirectory",
                    [](RunState& s) {
                      s.end.stage = RunStage::kScan;
                      s.end.status = 1;
                      s.end.error = ErrorState{0x8006, 0};
                      // Holds an escape byte and a bell, which would act on a terminal if written
                      // as they are. Both lines that name the directory must show them as \x1b and
                      // \x07.
                      s.end.output_directory = "out\x1b]0;owned\x07";
                      s.end.placed = OutputsPlaced{3, 0x01};
                      std::snprintf(s.end.file_failure.name, sizeof s.end.file_failure.name,
                                    "SARVELT.LOG");
                      // Gives "Permission denied" at the end of the line, after the directory.
                      s.end.file_failure.error = EACCES;
                    },
                    std::string("sarvelt: an earlier run's SARVELT.LOG was moved into "
                                "out\\x1b]0;owned\\x07") +
                        kUsageWords.separator + "SARVELT.3\n"
                    "sarvelt: SARVELT.LOG cannot be created in out\\x1b]0;owned\\x07: "
                    "Permission denied\n"},
        SummaryCase{"ControlsInALinksTarget",
                    [](RunState& s) {
                      s.end.stage = RunStage::kTables;
                      s.end.status = 1;
                      s.end.error = ErrorState{0x8001, 0};
                      s.end.disk = DiskNaming{"hd1", false, 1, "HD1.IMG"};
                      s.end.open_failure.kind = DiskOpenFailure::Kind::kOpenFailed;
                      s.end.open_failure.error = ENOENT;
                      // Just the target is set, not the path of the failure: HD1.IMG in the line
                      // comes from the disk's naming. The carriage return and line feed are shown
                      // as \r and \n, the escape byte by its hex value.
                      std::snprintf(s.end.open_failure.target, sizeof s.end.open_failure.target,
                                    "/x/\r\x1b[2J\n");
                    },
                    "sarvelt: hd1: HD1.IMG -> /x/\\r\\x1b[2J\\n: No such file or directory\n"},
        SummaryCase{"ControlsInADisksPath",
                    [](RunState& s) {
                      s.end.stage = RunStage::kTables;
                      s.end.status = 1;
                      // Sector 0 gets a wording of its own, without a sector number in hex.
                      s.end.error = ErrorState{0x8003, 0};
                      // The tab and the line feed appear twice in the expected text, in the
                      // message and in the command offered, and are escaped in both places.
                      s.end.disk = DiskNaming{"./a\tb\n.img", true, 0, "./a\tb\n.img"};
                    },
                    "sarvelt: ./a\\tb\\n.img: sector 0 holds no partition table (it does not "
                    "end in 55 AA)\n"
                    "sarvelt: to scan the whole disk without its tables: sarvelt --whole-disk "
                    "./a\\tb\\n.img\n"},
        SummaryCase{"ControlsInAnEmptyListingsDisk",
                    [](RunState& s) {
                      stopped(s, RunStage::kDialogue);
                      s.end.listing_empty = true;
                      // A single byte above 0x7f that some terminals take as the start of a
                      // control sequence. It is escaped like the controls below 0x20.
                      s.end.disk = DiskNaming{"\x9b.img", true, 0, "\x9b.img"};
                    },
                    "sarvelt: the range questions ended with no (an answer N, or the end of the "
                    "input): nothing was scanned\n"
                    "sarvelt: the partition tables of \\x9b.img list no partition (a card or "
                    "stick formatted without a table has none): sarvelt --whole-disk \\x9b.img "
                    "scans all of it\n"},
        SummaryCase{"ControlsInWhatARefusalFound",
                    [](RunState& s) {
                      s.end.stage = RunStage::kScan;
                      s.end.status = 1;
                      s.end.error = ErrorState{0x8006, 0};
                      std::snprintf(s.end.file_failure.name, sizeof s.end.file_failure.name,
                                    "SARVELT.LOG");
                      // Told as a refusal to write on the disk being read, with the detail below
                      // in brackets, and not in the system's words for this error number.
                      s.end.file_failure.error = EBUSY;
                      // The detail is escaped like the names are. The bell comes out as \x07: the
                      // letter forms seen in these cases are those for tab, line feed and carriage
                      // return.
                      std::snprintf(s.end.file_failure.detail, sizeof s.end.file_failure.detail,
                                    "the file system on /dev/loop1 reaches /x/\a.img");
                    },
                    "sarvelt: SARVELT.LOG cannot be created in the current directory: it would "
                    "lie on the disk being read (the file system on /dev/loop1 reaches "
                    "/x/\\x07.img), which is never written\n"},
        SummaryCase{"RefusedWhereItCannotBeTold",
                    [](RunState& s) {
                      s.end.stage = RunStage::kScan;
                      s.end.status = 1;
                      s.end.error = ErrorState{0x8006, 0};
                      std::snprintf(s.end.file_failure.name, sizeof s.end.file_failure.name,
                                    "SARVELT.LOG");
                      s.end.file_failure.error = EBUSY;
                      // With the same error number this changes "it would lie" to "it cannot be
                      // told whether it would lie", and adds the advice to name a directory on
                      // another disk.
                      s.end.file_failure.undecided = true;
                      std::snprintf(s.end.file_failure.detail, sizeof s.end.file_failure.detail,
                                    "the nfs4 file system mounted from localhost:/x, which this "
                                    "machine serves");
                    },
                    "sarvelt: SARVELT.LOG cannot be created in the current directory: it cannot "
                    "be told whether it would lie on the disk being read (the nfs4 file system "
                    "mounted from localhost:/x, which this machine serves), which is never "
                    "written; name a directory on another disk with -o\n"}),
    [](const auto& instance) { return std::string(instance.param.label); });

// A buffer too small for the lines holds their start, terminated.
TEST(RunSummaryText, IsCutShortAtTheBuffersEnd) {
  RunState s;
  completed(s);
  // Room for 19 characters and the terminator; the expected start, up to the opening bracket, is
  // exactly 19 long.
  char text[20];
  const size_t length = format_run_end(s.end, text, sizeof text);
  // The length returned is that of the text held, not the length the whole text would have needed.
  EXPECT_EQ(length, sizeof text - 1);
  EXPECT_STREQ(text, "sarvelt: read hd0 (");
}

// A buffer that ends inside an escape holds the line up to it, and nothing
// after it.
TEST(RunSummaryText, IsCutShortBeforeAnEscapeThatDoesNotFit) {
  RunState s;
  completed(s);
  // Given by path, so the name follows "read " directly and the escape byte falls close to the
  // buffer's end.
  s.end.disk = DiskNaming{"ab\x1b.img", true, 0, "ab\x1b.img"};
  char text[19];  // "sarvelt: read ab" and two bytes of "\x1b"
  // 16 characters fit with their terminator. The escape needs four more and just two are free, so
  // it is dropped whole and the length stays 16, not 18.
  const size_t length = format_run_end(s.end, text, sizeof text);
  EXPECT_STREQ(text, "sarvelt: read ab");
  EXPECT_EQ(length, std::strlen(text));
}

}  // namespace
}  // namespace sarvelt
