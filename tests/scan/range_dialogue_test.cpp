// SPDX-License-Identifier: GPL-3.0-or-later
// The scan range dialogue on a scripted console with the rules of piped
// standard input: lines feed the numbers, single bytes answer the questions,
// nothing is echoed.
#include "scan/range_dialogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_program.h"

namespace sarvelt {
namespace {

using testing::ends_program;
using testing::TestProgram;

constexpr const char* kStartPrompt = " Please input start sector(HEX):";

// The screen's rows from the start prompt on (the listing stands above it).
std::vector<std::string> dialogue_rows(const MemoryConsole& console) {
  std::vector<std::string> rows;
  bool started = false;
  for (uint16_t row = 1; row <= console.screen().rows(); ++row) {
    std::string text = console.screen().row_text(row);
    if (text.rfind(kStartPrompt, 0) == 0) started = true;
    if (started) rows.push_back(text);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

const std::string kStartEcho = " Please input start sector(HEX):  Start sector is : ";
const std::string kCountEcho = " Please input sector count(HEX):  Sector count is : ";
const std::string kFirstQuestion = " Are you sure ? (Y/N) ";
const std::string kSecondQuestion = "  Are you sure ? (Y/N) ";
const std::string kThirdQuestion = " Now scaning ! Are you sure ? (Y/N) ";

// The five rows of a dialogue that got as far as the third question.
std::vector<std::string> all_rows(const char* start, const char* count, char a1, char a2,
                                  char a3) {
  return {kStartEcho + start, kFirstQuestion + a1, kCountEcho + count, kSecondQuestion + a2,
          kThirdQuestion + a3};
}

enum class Outcome { kConfirmed, kStopped };

struct DialogueCase {
  const char* name;
  const char* input;
  Outcome outcome;
  uint32_t start;
  uint32_t count;
  std::vector<std::string> rows;
};

void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

const DialogueCase kDialogueCases[] = {
    {"OneNumberPerLine", "0\ny800\nyy", Outcome::kConfirmed, 0, 0x800,
     all_rows("        0", "      800", 'y', 'y', 'y')},
    {"UpperCaseYes", "1F\nY2e\nYY", Outcome::kConfirmed, 0x1F, 0x2E,
     all_rows("       1f", "       2e", 'Y', 'Y', 'Y')},
    {"HexPrefix", "0x100\ny0X20\nyy", Outcome::kConfirmed, 0x100, 0x20,
     all_rows("      100", "       20", 'y', 'y', 'y')},
    // The 0x counts towards the eight characters: the last two digits are
    // left for the count, which takes them without a new line.
    {"HexPrefixWithEightDigits", "0x12345678\nyyy", Outcome::kConfirmed, 0x123456, 0x78,
     all_rows("   123456", "       78", 'y', 'y', 'y')},
    {"NineDigits", "123456789\nyyy", Outcome::kConfirmed, 0x12345678, 9,
     all_rows(" 12345678", "        9", 'y', 'y', 'y')},
    {"TwoNumbersOnOneLine", "10 20\nyyy", Outcome::kConfirmed, 0x10, 0x20,
     all_rows("       10", "       20", 'y', 'y', 'y')},
    {"LettersReadAsNothingTwice", "zzz\nyyy", Outcome::kConfirmed, 0, 0,
     all_rows("        0", "        0", 'y', 'y', 'y')},
    {"EmptyLinesAreSkipped", "\n\n  \t\n5\ny\n\n6\nyy", Outcome::kConfirmed, 5, 6,
     all_rows("        5", "        6", 'y', 'y', 'y')},
    {"MinusTwoWrapsButDoesNotQuit", "-2\nyFFFFFFFE\nyy", Outcome::kConfirmed, 0xFFFFFFFE,
     0xFFFFFFFE, all_rows(" fffffffe", " fffffffe", 'y', 'y', 'y')},
    {"CountZeroIsAccepted", "7\ny0\nyy", Outcome::kConfirmed, 7, 0,
     all_rows("        7", "        0", 'y', 'y', 'y')},
    // Other keys are shown where the answer goes and overwritten by the next.
    {"OtherKeysShownInPlace", "0\nab?y800\nq1yxN", Outcome::kStopped, 0, 0x800,
     all_rows("        0", "      800", 'y', 'y', 'N')},
    // A line feed as a key is shown as a blank on the question's own row.
    {"LineFeedKeyStaysOnTheRow", "0\n\ny800\ny\ny", Outcome::kConfirmed, 0, 0x800,
     all_rows("        0", "      800", 'y', 'y', 'y')},
    {"NoAtFirstQuestion", "0\nn800\nyy", Outcome::kStopped, 0, 0,
     {kStartEcho + "        0", kFirstQuestion + "n"}},
    {"NoAtSecondQuestion", "0\ny800\nN", Outcome::kStopped, 0, 0x800,
     {kStartEcho + "        0", kFirstQuestion + "y", kCountEcho + "      800",
      kSecondQuestion + "N"}},
    {"NoAtThirdQuestion", "0\ny800\nyn", Outcome::kStopped, 0, 0x800,
     all_rows("        0", "      800", 'y', 'y', 'n')},
    // End of input at a question is a no; nothing is shown for it.
    {"EndOfInputAtFirstQuestion", "12\n", Outcome::kStopped, 0x12, 0,
     {kStartEcho + "       12", " Are you sure ? (Y/N)"}},
    {"EndOfInputAtThirdQuestion", "0\ny800\ny", Outcome::kStopped, 0, 0x800,
     {kStartEcho + "        0", kFirstQuestion + "y", kCountEcho + "      800",
      kSecondQuestion + "y", " Now scaning ! Are you sure ? (Y/N)"}},
    {"NoInputAtAll", "", Outcome::kStopped, 0, 0,
     {kStartEcho + "        0", " Are you sure ? (Y/N)"}},
};

class RangeDialogue : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(RangeDialogue, SetsRangeAndAnswers) {
  const DialogueCase& c = GetParam();
  TestProgram t({}, c.input);

  uint16_t status = 0xFFFF;
  ASSERT_EQ(ends_program([&] { status = ask_scan_range(t.program); }), -1);

  if (c.outcome == Outcome::kConfirmed) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(t.program.error.code, 0u);
  } else {
    EXPECT_EQ(status, 0x8007);
    EXPECT_EQ(t.program.error.code, 0x8007u);
    EXPECT_EQ(t.program.error.parameter, 0u);
  }
  EXPECT_EQ(t.program.range.start_sector, c.start);
  EXPECT_EQ(t.program.range.sector_count, c.count);
  EXPECT_EQ(dialogue_rows(t.console), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RangeDialogue, ::testing::ValuesIn(kDialogueCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

struct QuitCase {
  const char* name;
  const char* input;
  bool start_echoed;  // the start sector's echo line was printed
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

const QuitCase kQuitCases[] = {
    {"StartAllOnes", "FFFFFFFF\nyyy", false},
    {"StartMinusOne", "-1\nyyy", false},
    {"StartLowerCase", "ffffffff 5\nyyy", false},
    {"CountAllOnes", "0\nyFFFFFFFF\nyy", true},
    {"CountMinusOne", "0\ny-1\nyy", true},
};

class RangeDialogueQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(RangeDialogueQuit, AllOnesEndsTheProgramWithoutReport) {
  const QuitCase& c = GetParam();
  TestProgram t({}, c.input);
  EXPECT_EQ(ends_program([&] { ask_scan_range(t.program); }), 0);
  EXPECT_EQ(t.program.error.code, 0u);
  const std::string& out = t.console.output();
  EXPECT_EQ(out.find("Start sector is") != std::string::npos, c.start_echoed);
  EXPECT_EQ(out.find("Sector count is"), std::string::npos);
  EXPECT_EQ(out.find("Are you sure ? (Y/N) ") != std::string::npos, c.start_echoed);
  // Nothing follows the prompt that was being answered.
  const char* last_prompt =
      c.start_echoed ? " Please input sector count(HEX): " : " Please input start sector(HEX): ";
  const std::string tail(last_prompt);
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RangeDialogueQuit, ::testing::ValuesIn(kQuitCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(RangeDialogueListing, ListingComesFirst) {
  TestProgram t({}, "0\ny1\nyy");
  ASSERT_EQ(ask_scan_range(t.program), 0);
  const std::string& out = t.console.output();
  const size_t header = out.find(" NO. State   Start      Max       System      Size\r\n");
  ASSERT_NE(header, std::string::npos);
  EXPECT_LT(header, out.find(kStartPrompt));
  EXPECT_EQ(out.find(" Please input start sector(HEX): "),
            header + std::string(" NO. State   Start      Max       System      Size\r\n\r\n").size());
}

// A console whose keys come from a list of key codes, so that keys the byte
// stream cannot carry (a key that sends an escape sequence) can be pressed.
class KeyListConsole : public MemoryConsole {
 public:
  explicit KeyListConsole(std::deque<int> keys) : keys_(std::move(keys)) {}
  int read_key() override {
    if (keys_.empty()) return kNoKey;
    const int key = keys_.front();
    keys_.pop_front();
    return key;
  }

 private:
  std::deque<int> keys_;
};

struct KeyListProgram {
  explicit KeyListProgram(std::deque<int> keys) : console(std::move(keys)) {}
  MemoryDiskService disk;
  ManualTimerTick timer;
  KeyListConsole console;
  MemoryFileService files;
  Program program{Platform{disk, timer, console, files}};
};

struct ConfirmCase {
  const char* name;
  std::deque<int> keys;
  bool yes;
  char shown;  // what stands in the answer's place afterwards
};

const ConfirmCase kConfirmCases[] = {
    {"LowerYes", {'y'}, true, 'y'},
    {"UpperYes", {'Y'}, true, 'Y'},
    {"LowerNo", {'n'}, false, 'n'},
    {"UpperNo", {'N'}, false, 'N'},
    {"EndOfInput", {}, false, ' '},
    {"OtherKeysThenYes", {'x', '1', ' ', Console::kEsc, 'Y'}, true, 'Y'},
    {"ArrowThenEndOfInput", {'q', Console::kSequenceKey}, false, ' '},
    {"ControlKeysThenNo", {'\r', '\n', '\b', '\t', 0x7F, 0xE9, 'n'}, false, 'n'},
    {"PrintableOtherKeyThenEndOfInput", {'x', 'z'}, false, 'z'},
};

TEST(Confirm, AnswerStandsInOnePlaceAndCursorOnIt) {
  for (const ConfirmCase& c : kConfirmCases) {
    SCOPED_TRACE(c.name);
    KeyListProgram p(c.keys);
    p.console.print("\n\n");
    EXPECT_EQ(confirm(p.program.platform.console, kConfirmQuestion), c.yes);
    // The column right after the prompt.
    const auto answer_column = static_cast<uint16_t>(std::strlen(kConfirmQuestion) + 1);
    EXPECT_EQ(p.console.screen().cell(answer_column, 3), c.shown);
    EXPECT_EQ(p.console.screen().row_text(3).size(), c.shown == ' ' ? 20u : 22u);
    EXPECT_EQ(p.console.screen().row_text(4), "");
    EXPECT_EQ(p.console.cursor_column(), answer_column);
    EXPECT_EQ(p.console.cursor_row(), 3);
  }
}

TEST(Confirm, QuestionTextIsFixed) { EXPECT_STREQ(kConfirmQuestion, "Are you sure ? (Y/N) "); }

// A question whose answer falls in the last column: the terminal keeps the
// cursor on that character, and every key lands there.
TEST(Confirm, AnswerInTheLastColumnStaysThere) {
  TestProgram t({}, "abY");
  t.console.print("%s", std::string(79 - 21, '.').c_str());
  EXPECT_TRUE(confirm(t.program.platform.console, kConfirmQuestion));
  EXPECT_EQ(t.console.screen().cell(80, 1), 'Y');
  EXPECT_EQ(t.console.screen().cell(79, 1), ' ');
  EXPECT_EQ(t.console.screen().row_text(2), "");
  EXPECT_EQ(t.console.cursor_column(), 80);
  EXPECT_EQ(t.console.cursor_row(), 1);
}

// The range of a run that asks nothing: the whole disk, as its size says.
struct WholeDiskCase {
  const char* label;
  uint64_t disk_sectors;
  uint16_t status;
  uint32_t sector_count;
};

void PrintTo(const WholeDiskCase& c, std::ostream* out) { *out << c.label; }

class WholeDisk : public ::testing::TestWithParam<WholeDiskCase> {};

TEST_P(WholeDisk, IsTheRangeFromSectorZeroToTheLast) {
  TestProgram t;  // an empty disk, made as long as the case says
  if (GetParam().disk_sectors > 0) t.disk.make_sparse(GetParam().disk_sectors);
  EXPECT_EQ(take_whole_disk(t.program), GetParam().status);
  EXPECT_EQ(t.program.range.start_sector, 0u);
  EXPECT_EQ(t.program.range.sector_count, GetParam().sector_count);
  // Nothing is asked or shown.
  EXPECT_EQ(t.console.output(), "");
  if (GetParam().status != 0) {
    EXPECT_EQ(t.program.error.code, 0x8001u);
    EXPECT_EQ(t.program.error.parameter, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WholeDisk,
    ::testing::Values(WholeDiskCase{"NoSector", 0, 0x8001, 0},
                      WholeDiskCase{"OneSector", 1, 0, 0},
                      WholeDiskCase{"ACard", 0x3b72400, 0, 0x3b723ff},
                      WholeDiskCase{"AllSectorNumbers", uint64_t{1} << 32, 0, 0xFFFFFFFF},
                      WholeDiskCase{"BeyondThem", uint64_t{1} << 40, 0, 0xFFFFFFFF}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace sarvelt
