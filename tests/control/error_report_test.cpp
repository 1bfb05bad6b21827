// SPDX-License-Identifier: GPL-3.0-or-later
// The fatal report: message, parameter line and code line, then the end.
#include "control/error_report.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::TestProgram;

// With nothing raised, report_error has to return to its caller; the other tests in this file
// expect it to end the program.
TEST(ReportError, NoPendingErrorPrintsNothingAndReturns) {
  TestProgram t;
  EXPECT_EQ(report_error(t.program), 0);
  EXPECT_EQ(t.console.output(), "");
}

// An error as it is raised, with the exact console text and the exit status it must lead to.
struct ReportCase {
  const char* name;
  uint32_t code;
  uint32_t parameter;
  const char* report;  // as the console receives it, "\n" written as CR LF
  int status;          // the user's own stop is no failure
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

// The message for a code without a text of its own. Rows write it as the word FALLBACK, so that
// the contacts are joined in at one place only.
const std::string kFallback = std::string("\r\n   ERROR    : Unknow error code, please tel ") +
                              kSupportTelephone + " or QQ" + kSupportMessenger + " !\r\n";

class Report : public ::testing::TestWithParam<ReportCase> {};

// The comparison covers the whole output, so a line feed added after the code line would fail it.
TEST_P(Report, PrintsTheRowThenEndsWithItsStatusAndNoLineFeed) {
  TestProgram t;
  const auto code = static_cast<ErrorCode>(GetParam().code);
  // raise_error returns the low 16 bits of the code: 0x18001 comes back as 0x8001.
  EXPECT_EQ(raise_error(t.program.error, code, GetParam().parameter),
            static_cast<uint16_t>(GetParam().code));
  // report_error does not return while an error is pending, so the call is wrapped to get hold of
  // the status it ends with.
  const int status = testing::ends_program([&] { report_error(t.program); });
  EXPECT_EQ(status, GetParam().status);
  std::string expected = GetParam().report;
  // rfind at position 0 asks whether the text starts with the word; 8 is the length of "FALLBACK",
  // and the rest of the row's text is kept.
  if (expected.rfind("FALLBACK", 0) == 0) expected = kFallback + expected.substr(8);
  EXPECT_EQ(t.console.output(), expected);
}

// The label of the second line follows the code: Sector, Parttion, or Param for the fallback.
// CodeWithHighBits shows that the message is chosen by all 32 bits while the last line prints only
// the low 16.
INSTANTIATE_TEST_SUITE_P(
    Table, Report,
    ::testing::Values(
        ReportCase{"ReadDiskFailure", 0x8001, 0, "\r\n   ERROR    : Read disk Failure !\r\n   Sector   : 0x0\r\n   CODE     : 0x8001", 1},
        ReportCase{"WriteDiskFailure", 0x8002, 0x1234abcd, "\r\n   ERROR    : Write disk Failure !\r\n   Sector   : 0x1234abcd\r\n   CODE     : 0x8002", 1},
        ReportCase{"NoSignature", 0x8003, 0x3f, "\r\n   ERROR    : BootSector Flag isn't 0xaa55 !\r\n   Sector   : 0x3f\r\n   CODE     : 0x8003", 1},
        ReportCase{"ZeroPartitionSize", 0x8004, 2, "\r\n   ERROR    : Parttion size can't equivalent 0 !\r\n   Parttion : 0x2\r\n   CODE     : 0x8004", 1},
        ReportCase{"TooFewPartitions", 0x8005, 0xffffffff, "\r\n   ERROR    : Parttion Quantity less than 2 !\r\n   Parttion : 0xffffffff\r\n   CODE     : 0x8005", 1},
        ReportCase{"LogNotMade", 0x8006, 0, "FALLBACK   Param    : 0x0\r\n   CODE     : 0x8006", 1},
        ReportCase{"StoppedByTheUser", 0x8007, 0, "FALLBACK   Param    : 0x0\r\n   CODE     : 0x8007", 0},
        // A full 32-bit code that only looks like a row in its low half.
        ReportCase{"CodeWithHighBits", 0x18001, 5, "FALLBACK   Param    : 0x5\r\n   CODE     : 0x8001", 1}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(Contacts, AreStringsOfDigits) {
  for (const char* value : {kSupportTelephone, kSupportMessenger}) {
    const std::string text = value;
    // An empty text would pass the digit test below, since nothing in it is a wrong character;
    // hence this separate check.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace sarvelt
