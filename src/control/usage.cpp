// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/usage.h"

#include <cstdio>
#include <string_view>

#include "build_settings.h"
#include "platform/text/printable_name.h"

namespace sarvelt {

namespace {

// The usage with the host's words left out (%s, in the order of UsageWords).
const char kUsageFormat[] =
    "Usage: %s [options] [hdN | DISK]\n"
    "Recovers JPEG images from the raw sectors of a disk, without the help of a\n"
    "file system. Sarvelt lists the disk's partitions, asks for the range of\n"
    "sectors to scan, scans it (Esc stops the scan) and copies every image found\n"
    "into a file named after its start sector. The disk is only ever read.\n"
    "\n"
    "  DISK              the disk to read by its path: a device (%s)\n"
    "                    or a disk image file (%s)\n"
    "  hdN               the disk to read, N from 0 to 9 (hd0 when none is\n"
    "                    given; HDN is hdN): the file HDN.IMG in the current\n"
    "                    directory when it exists\n"
    "                    (a disk image%s),\n"
    "                    otherwise the host's N-th whole disk, counted from 0\n"
    "                    (%s).\n"
    "                    A name that is no drive and no disk is refused before\n"
    "                    anything is read; two or more arguments are an error.\n"
    "  -l, --list        list the disks hd0 to hd9 stand for, or the one named:\n"
    "                    size in sectors (hex), model, what sector 0 holds\n"
    "      --whole-disk  scan the whole disk from sector 0: no partition tables,\n"
    "                    no questions (a card whose sector 0 is gone, a stick\n"
    "                    formatted without a partition table, scripts)\n"
    "      --max-image=SIZE  search an image's end up to SIZE bytes from its\n"
    "                    start (10M to 4G, K/M/G binary; 10M when not given):\n"
    "                    for photos of today's cameras, 20M to 60M. An image\n"
    "                    whose end never comes costs a search of SIZE and a\n"
    "                    JPEGFAIL file of SIZE bytes\n"
    "      --sector-size=BYTES  the sector size an image's partition tables count\n"
    "                    in: 512 (the default) or 4096 (an image of a disk of\n"
    "                    4096-byte sectors); a device tells its own\n"
    "  -o, --output=DIR  make every output in DIR (made when missing, with the\n"
    "                    directories on its way), never on the disk being read;\n"
    "                    the disk is still found from the current directory\n"
    "      --resume      go on with the scan that was stopped (Esc, Ctrl-C, signals,\n"
    "                    a lost terminal, a kill) in the current directory or DIR:\n"
    "                    the same disk (checked by its size and sampled sectors),\n"
    "                    the range and options of SARVELT.RES, the logs appended\n"
    "                    to; then every image logged is copied\n"
    "      --reassemble  after the copies, put photos stored in pieces (a full\n"
    "                    card's deleted files) back together into JPEGJOIN,\n"
    "                    each checked by decoding it to its end (baseline JPEG);\n"
    "                    decodes every photo, reading the disk again where\n"
    "                    no image file written holds its bytes\n"
    "  -h, --help        print this help and exit\n"
    "  -V, --version     print the version and exit\n"
    "\n"
    "Written in the current directory, or in DIR:\n"
    "  SARVELT.LOG    one line per image found whole: start sector, sectors, tail\n"
    "  JPEGERR.LOG    one line per image whose end was not found\n"
    "  JPEGFIND%s      the images of SARVELT.LOG, as <start sector>.JPG\n"
    "  JPEGFAIL%s      the images of JPEGERR.LOG\n"
    "  JPEGJOIN%s      with --reassemble: the photos put back together, and\n"
    "  JPEGJOIN.LOG   one line for each: start sector, pieces, each piece's\n"
    "                 first sector and bytes\n"
    "  SARVELT.RES    where a scan stopped, to go on from with --resume; removed\n"
    "                 once a run has copied its images\n"
    "  SARVELT.N%s     an earlier run's outputs there, moved together before a run\n"
    "                 writes anything (N the first free number from 1; not with\n"
    "                 --resume)\n"
    "At the end, lines on standard error tell what was read and recovered, and\n"
    "what would bring back more (--max-image, --reassemble).\n"
    "\n"
    "Answers can be piped in: the start sector and the sector count in\n"
    "hexadecimal, each confirmed with y, then y to start the scan:\n"
    "%s"
    "Exit status: 0 when the run ended as planned or was stopped (an answer N,\n"
    "Esc, FFFFFFFF); 1 when an error report ended it, an image could not be\n"
    "written, DIR cannot be used or an earlier run's outputs cannot be moved;\n"
    "2 for a bad command line or a name that is no disk; 3 when --resume finds no\n"
    "stopped scan to go on with or another disk (nothing is written); %s.\n"
    "\n"
    "%s\n";

}  // namespace

// Builds the help text on the first call by filling kUsageFormat with the host's words from
// kUsageWords, and hands back the same text on later calls. The fill takes no lock, so the first
// call has to be finished before a second thread makes one.
const char* usage_text() {
  static char text[8192];
  // A static array starts as zeros, so an empty first character means the text is not built yet.
  // The format begins with "Usage:", so after the fill this test fails and the text stays as it
  // is.
  if (text[0] == '\0') {
    const UsageWords& w = kUsageWords;
    // The arguments follow the order of the twelve %s in the format, so a %s added, dropped or
    // moved there needs the same change here. The separator goes in four times: after JPEGFIND,
    // JPEGFAIL, JPEGJOIN and SARVELT.N. The piping words stand directly before "Exit status", so
    // they bring their own line end. A text longer than 8191 characters would be cut there, still
    // terminated.
    std::snprintf(text, sizeof text, kUsageFormat, w.program, w.device, w.image, w.image_link,
                  w.rights, w.separator, w.separator, w.separator, w.separator, w.piping, w.signals,
                  w.more);
  }
  // The buffer lives as long as the program, so the caller keeps the pointer freely and never
  // frees it.
  return text;
}

// SARVELT_VERSION has to be a string literal, because the compiler joins it with its neighbours
// into one array.
const char kVersionText[] =
    "sarvelt " SARVELT_VERSION "\n"
    "Copyright (C) Sarvelt developers\n"
    "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Gives back a value fit for the exit status: 0 when the whole text went out, 1 when writing or
// flushing failed. The text goes through fputs and not as a format, so a % in it is printed as it
// stands.
int write_information(std::FILE* out, const char* text) {
  const bool written = std::fputs(text, out) >= 0;
  // The stream may only have buffered the text, so a full disk or a closed pipe can show first
  // here: fputs succeeds, fflush fails and the result is 1. The flush is a statement of its own,
  // so it runs even after a failed fputs.
  const bool flushed = std::fflush(out) == 0;
  return written && flushed ? 0 : 1;
}

// With a reason the line reads "sarvelt: OPTION: why"; with nullptr the option is reported as
// unknown and the reader is sent to --help.
int tell_bad_option(std::FILE* out, const char* option, const char* why) {
  if (why != nullptr) {
    std::fputs("sarvelt: ", out);
    // The option is the user's own text, so it goes out escaped, between separate writes. The
    // reason is printed as it is and should therefore be the program's own words.
    put_escaped_name(out, option);
    std::fprintf(out, ": %s\n", why);
  } else {
    std::fputs("sarvelt: unknown option ", out);
    put_escaped_name(out, option);
    std::fputs(" (sarvelt --help lists the options)\n", out);
  }
  std::fflush(out);
  // 2 is the exit status the usage text gives for a bad command line. Unlike in write_information,
  // a failed write does not change it.
  return 2;
}

// names_something picks the wording: true when the argument names something that is no disk, false
// when nothing has that name. Both endings point to hd0 to hd9.
int tell_no_disk(std::FILE* out, const char* argument, bool names_something) {
  std::fputs("sarvelt: ", out);
  put_escaped_name(out, argument);
  // The way to the first drive, for a name that meant it.
  if (names_something)
    std::fputs(": not a disk (a disk is an image file or a block device); the drives are hd0 to "
               "hd9, and sarvelt alone reads hd0\n",
               out);
  else
    std::fputs(": no such disk (nothing of that name); the drives are hd0 to hd9, and sarvelt "
               "alone reads hd0\n",
               out);
  std::fflush(out);
  // The same status as for a bad option, so a script sees 2 for either mistake and has to read the
  // line to tell them apart.
  return 2;
}

}  // namespace sarvelt
