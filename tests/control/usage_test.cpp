// SPDX-License-Identifier: GPL-3.0-or-later
// The help, the version and the line for an unknown option: what they say.
#include "control/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core/names.h"

namespace sarvelt {
namespace {

TEST(UsageText, NamesTheFilesTheRunWrites) {
  const std::string text = usage_text();
  for (const char* name : {kFoundLogName, kFailedLogName, kFoundDirectory, kFailedDirectory})
    EXPECT_NE(text.find(name), std::string::npos) << name;
  // The host's words: its example of piped answers, where more is told.
  for (const char* words : {kUsageWords.piping, kUsageWords.more, kUsageWords.device})
    EXPECT_NE(text.find(words), std::string::npos) << words;
  EXPECT_EQ(text.find('%'), std::string::npos) << "a format left unfilled";
}

// Both texts go to a terminal of 80 columns as they are: no line may wrap,
// and each ends with a line feed.
TEST(UsageText, LinesFitEightyColumns) {
  for (const char* text : {usage_text(), kVersionText}) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      EXPECT_LT(line.size(), 80u) << line;
    EXPECT_EQ(std::string(text).back(), '\n');
  }
}

// The version is the one the build is configured with.
TEST(VersionText, StartsWithTheProjectVersion) {
  std::ifstream lists(SARVELT_SOURCE_DIR "/CMakeLists.txt");
  std::stringstream contents;
  contents << lists.rdbuf();
  std::smatch match;
  const std::string text = contents.str();
  ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(project\(sarvelt VERSION ([0-9.]+))")));
  EXPECT_EQ(std::string(kVersionText).substr(0, 8 + match[1].length() + 1),
            "sarvelt " + match[1].str() + "\n");
}

TEST(WriteInformation, StatusTellsWhetherTheTextWasWritten) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(write_information(file, kVersionText), 0);
  std::rewind(file);
  char first[9] = {};
  ASSERT_EQ(std::fread(first, 1, 8, file), 8u);
  EXPECT_STREQ(first, "sarvelt ");
  std::fclose(file);

  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(write_information(full, usage_text()), 1);
  std::fclose(full);
}

TEST(UsageText, NamesEveryOption) {
  const std::string text = usage_text();
  for (const char* option :
       {"--list", "-l,", "--whole-disk", "--help", "--version", "DISK", "-o,", "--output=DIR"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(BadOption, IsNamedAndEndsWithStatusTwo) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(tell_bad_option(file, "--frobnicate"), 2);
  std::rewind(file);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
  EXPECT_STREQ(line, "sarvelt: unknown option --frobnicate (sarvelt --help lists the options)\n");
  std::fclose(file);
}

}  // namespace
}  // namespace sarvelt
