// SPDX-License-Identifier: GPL-3.0-or-later
// The help and the version: which command lines ask for them, and what they
// say.
#include "control/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/names.h"

namespace sarvelt {
namespace {

enum class Asks { kRun, kHelp, kVersion };

struct CommandLineCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  Asks asks;
};

class InformationForTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(InformationForTest, TellsWhatTheCommandLineAsks) {
  std::vector<const char*> arguments = {"sarvelt"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  arguments.push_back(nullptr);
  const char* text = information_for(static_cast<int>(arguments.size() - 1), arguments.data());
  switch (GetParam().asks) {
    case Asks::kRun:
      EXPECT_EQ(text, nullptr);
      break;
    case Asks::kHelp:
      EXPECT_EQ(text, kUsageText);
      break;
    case Asks::kVersion:
      EXPECT_EQ(text, kVersionText);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InformationForTest,
    ::testing::Values(CommandLineCase{"LongHelp", {"--help"}, Asks::kHelp},
                      CommandLineCase{"ShortHelp", {"-h"}, Asks::kHelp},
                      CommandLineCase{"LongVersion", {"--version"}, Asks::kVersion},
                      CommandLineCase{"ShortVersion", {"-V"}, Asks::kVersion},
                      CommandLineCase{"NoArgument", {}, Asks::kRun},
                      CommandLineCase{"Drive", {"hd1"}, Asks::kRun},
                      CommandLineCase{"UpperCaseHelp", {"--HELP"}, Asks::kRun},
                      CommandLineCase{"SingleDashHelp", {"-help"}, Asks::kRun},
                      CommandLineCase{"LowerCaseShortVersion", {"-v"}, Asks::kRun},
                      CommandLineCase{"HelpWithTail", {"--helpx"}, Asks::kRun},
                      CommandLineCase{"HelpAndDrive", {"--help", "hd1"}, Asks::kRun},
                      CommandLineCase{"DriveAndVersion", {"hd1", "-V"}, Asks::kRun}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(UsageText, NamesTheFilesTheRunWrites) {
  const std::string text = kUsageText;
  for (const char* name : {kFoundLogName, kFailedLogName, kFoundDirectory, kFailedDirectory})
    EXPECT_NE(text.find(name), std::string::npos) << name;
  EXPECT_NE(text.find("printf '0\\ny800\\nyy'"), std::string::npos);
  EXPECT_NE(text.find("man sarvelt"), std::string::npos);
}

// Both texts go to a terminal of 80 columns as they are: no line may wrap,
// and each ends with a line feed.
TEST(UsageText, LinesFitEightyColumns) {
  for (const char* text : {kUsageText, kVersionText}) {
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
  EXPECT_EQ(write_information(full, kUsageText), 1);
  std::fclose(full);
}

}  // namespace
}  // namespace sarvelt
