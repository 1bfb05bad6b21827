// SPDX-License-Identifier: GPL-3.0-or-later
// The lines at the end of a real run that tell what would bring back what
// it could not: the --max-image that takes whole an image cut at the search
// limit whose end the scan met further on, and --reassemble for images that
// another image begins inside of. The card, 14 MiB, scanned whole:
//   sector 100  A, 128 sectors, found whole, with B beginning inside it at
//               sector 120 (B ends where A does): A lies in pieces;
//   sector 200  P, a start and nothing after it: cut at the limit, and C
//               begins before any end of it: P lies in pieces;
//   sector 1000 C, 11 MiB and 4 KiB: cut at 10M, its end 12M from its start.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/host_fixtures.h"

namespace sarvelt::testing {
namespace {

constexpr size_t kSector = 512;
constexpr size_t kLongBytes = (size_t{11} << 20) + 4096;

std::string card() {
  std::string disk(size_t{14} << 20, '\0');
  put_found_picture(disk, 0x100 * kSector, 128 * kSector);
  put_found_picture(disk, 0x120 * kSector, 96 * kSector);
  disk.replace(0x200 * kSector, 6, std::string("\xFF\xD8\xFF\xE0\x00\x02", 6));
  put_found_picture(disk, 0x1000 * kSector, kLongBytes);
  return disk;
}

struct HintCase {
  const char* name;
  const char* options;
  std::string lines;  // standard error
  bool long_one_whole;  // C's file is in JPEGFIND, byte for byte
};

void PrintTo(const HintCase& c, std::ostream* out) { *out << c.name; }

class CureHints : public InTempDirectory, public ::testing::WithParamInterface<HintCase> {};

TEST_P(CureHints, NameTheOptionThatBringsThemBack) {
  const HintCase& c = GetParam();
  const std::string disk = card();
  write_file(dir_.file("card.img"), disk);
  const CommandResult run = run_command(
      "cd " + shell_quote(dir_.path()) + " && timeout 120 " + shell_quote(SARVELT_BINARY) +
      " --whole-disk " + c.options + " card.img </dev/null >/dev/null 2>errors.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir_.file("errors.txt")), c.lines);
  if (c.long_one_whole) {
    EXPECT_EQ(read_file(dir_.file("JPEGFIND/00001000.JPG")),
              disk.substr(0x1000 * kSector, kLongBytes));
  }
}

const std::string kRead = "sarvelt: read card.img, sectors 0 to 6fff (hex): the whole disk\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, CureHints,
    ::testing::Values(
        HintCase{"AtTheDefaultLimit", "",
                 kRead + "sarvelt: 2 images in JPEGFIND, 2 in JPEGFAIL\n"
                         "sarvelt: 1 image in JPEGFAIL was cut at the search limit of 10M and "
                         "ends within 12M of its start: --max-image=12M brings it back whole\n"
                         "sarvelt: 1 image in JPEGFIND and 1 in JPEGFAIL lie in pieces (another "
                         "image begins before their end): --reassemble puts photos in pieces "
                         "back together\n",
                 false},
        // The limit told: the long one comes back whole, and the one cut
        // before another image began is no nearer its end.
        HintCase{"AtTheLimitTold", "--max-image=12M",
                 kRead + "sarvelt: 3 images in JPEGFIND, 1 in JPEGFAIL\n"
                         "sarvelt: 1 image in JPEGFIND and 1 in JPEGFAIL lie in pieces (another "
                         "image begins before their end): --reassemble puts photos in pieces "
                         "back together\n",
                 true},
        HintCase{"AtALimitInKibibytes", "--max-image=10244K",
                 kRead + "sarvelt: 2 images in JPEGFIND, 2 in JPEGFAIL\n"
                         "sarvelt: 1 image in JPEGFAIL was cut at the search limit of 10244K "
                         "and ends within 12M of its start: --max-image=12M brings it back "
                         "whole\n"
                         "sarvelt: 1 image in JPEGFIND and 1 in JPEGFAIL lie in pieces (another "
                         "image begins before their end): --reassemble puts photos in pieces "
                         "back together\n",
                 false}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace sarvelt::testing
