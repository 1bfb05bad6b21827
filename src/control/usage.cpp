// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/usage.h"

#include <cstring>

#include "build_settings.h"

namespace sarvelt {

const char kUsageText[] =
    "Usage: sarvelt [hdN]\n"
    "Recovers JPEG images from the raw sectors of a disk, without the help of a\n"
    "file system. Sarvelt lists the disk's partitions, asks for the range of\n"
    "sectors to scan, scans it (Esc stops the scan) and copies every image found\n"
    "into a file named after its start sector. The disk is only ever read.\n"
    "\n"
    "  hdN            the disk to read, N from 0 to 9 (hd0 when none is given):\n"
    "                 the file HDN.IMG in the current directory when it exists\n"
    "                 (a disk image, or a link to a device), otherwise the\n"
    "                 host's N-th whole disk, counted from 0 (reading it needs\n"
    "                 root). Any other single argument is ignored; two or more\n"
    "                 are an error.\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "Written in the current directory:\n"
    "  SARVELT.LOG    one line per image found whole: start sector, sectors, tail\n"
    "  JPEGERR.LOG    one line per image whose end was not found\n"
    "  JPEGFIND/      the images of SARVELT.LOG, as <start sector>.JPG\n"
    "  JPEGFAIL/      the images of JPEGERR.LOG\n"
    "\n"
    "Answers can be piped in: the start sector and the sector count in\n"
    "hexadecimal, each confirmed with y, then y to start the scan:\n"
    "  printf '0\\ny800\\nyy' | sarvelt hd1\n"
    "The exit status is 0 whenever the program ends by itself, after an error\n"
    "report or a \"no\" answer too; 128 + n when signal n ends it.\n"
    "\n"
    "The manual: man sarvelt\n";

const char kVersionText[] =
    "sarvelt " SARVELT_VERSION "\n"
    "Copyright (C) Sarvelt developers\n"
    "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

const char* information_for(int argument_count, const char* const* arguments) {
  if (argument_count != 2) return nullptr;
  const char* argument = arguments[1];
  if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) return kUsageText;
  if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0)
    return kVersionText;
  return nullptr;
}

int write_information(std::FILE* out, const char* text) {
  const bool written = std::fputs(text, out) >= 0;
  const bool flushed = std::fflush(out) == 0;
  return written && flushed ? 0 : 1;
}

}  // namespace sarvelt
