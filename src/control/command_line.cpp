// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/command_line.h"

#include <cstring>

namespace sarvelt {

namespace {

// The first two names stop before the "=" so that parse_options can look at the character behind
// them: --output with no value is told what it wants, while --outputs falls through to the unknown
// options. The third includes its "=", so a bare --sector-size is unknown. As sizeof counts the
// closing zero, sizeof - 1 is the index just behind a name.
constexpr char kMaxImage[] = "--max-image";
constexpr char kOutput[] = "--output";
constexpr char kSectorSize[] = "--sector-size=";

bool is(const char* argument, const char* long_name, const char* short_name) {
  return std::strcmp(argument, long_name) == 0 ||
         (short_name != nullptr && std::strcmp(argument, short_name) == 0);
}

// Takes DIR for --output: refuses an empty one and a second --output.
void take_output(CommandLine& line, char* option, const char* directory) {
  const char* why = nullptr;
  // Tested before the empty value, so a repeated option is refused whatever it carries and the
  // first directory stays in place.
  if (line.output != nullptr)
    why = "the output directory is given twice";
  else if (directory == nullptr || directory[0] == '\0')
    why = "it wants a directory: --output=DIR or -o DIR";
  if (why == nullptr) {
    // The pointer goes into the argument's own text, which must outlive the CommandLine.
    line.output = directory;
  } else if (line.bad_option == nullptr) {
    line.bad_option = option;
    line.bad_value = why;
  }
}

}  // namespace

// One pass that packs the arguments into the front of argv while it reads on. kept never passes i,
// so a word is overwritten only after it was read. For "sarvelt -l hd1", hd1 moves to argv[1],
// argv[2] becomes nullptr and argument_count is 1.
CommandLine parse_options(int argc, char** argv) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool list = false;
  bool options_end = false;
  int kept = 1;  // argv[1 .. kept) holds the arguments met so far
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    // A lone "-" and an empty word count as arguments, not as options.
    const bool option = !options_end && argument[0] == '-' && argument[1] != '\0';
    if (!option) {
      argv[kept++] = argument;
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      options_end = true;
    } else if (is(argument, "--help", "-h")) {
      help = true;
    } else if (is(argument, "--version", "-V")) {
      version = true;
    } else if (is(argument, "--list", "-l")) {
      list = true;
    } else if (is(argument, "--whole-disk", nullptr)) {
      line.whole_disk = true;
    } else if (is(argument, "--reassemble", nullptr)) {
      line.reassemble = true;
    } else if (is(argument, "--resume", nullptr)) {
      line.resume = true;
    } else if (std::strncmp(argument, kMaxImage, sizeof kMaxImage - 1) == 0 &&
               (argument[sizeof kMaxImage - 1] == '=' || argument[sizeof kMaxImage - 1] == '\0')) {
      const char* why = "it wants a size: --max-image=SIZE";
      // Without "=" the parser is not called and `why` keeps the text above. In --max-image=10M
      // the "=" is at index 11 and sizeof kMaxImage is 12, where the value begins.
      if ((argument[sizeof kMaxImage - 1] != '=' ||
           !parse_image_size(argument + sizeof kMaxImage, &line.max_image_bytes, &why)) &&
          line.bad_option == nullptr) {
        line.bad_option = argument;
        line.bad_value = why;
      }
    } else if (std::strncmp(argument, kOutput, sizeof kOutput - 1) == 0 &&
               (argument[sizeof kOutput - 1] == '=' || argument[sizeof kOutput - 1] == '\0')) {
      take_output(line, argument,
                  argument[sizeof kOutput - 1] == '=' ? argument + sizeof kOutput : nullptr);
    } else if (std::strncmp(argument, kSectorSize, sizeof kSectorSize - 1) == 0) {
      const char* bytes = argument + sizeof kSectorSize - 1;
      if (std::strcmp(bytes, "512") == 0 || std::strcmp(bytes, "4096") == 0) {
        line.sector_size = std::strcmp(bytes, "512") == 0 ? 512 : 4096;
      } else if (line.bad_option == nullptr) {
        line.bad_option = argument;
        line.bad_value = "the sector size is 512 or 4096 bytes";
      }
    } else if (std::strcmp(argument, "-o") == 0) {
      // The next word is the directory, unless it is an option itself (a
      // forgotten DIR): a directory whose name begins with "-" is ./-DIR.
      const bool taken = i + 1 < argc && !(argv[i + 1][0] == '-' && argv[i + 1][1] != '\0');
      // Stepping i here keeps the directory from being met again as an argument. When -o is the
      // last word, nullptr goes in and take_output refuses it.
      take_output(line, argument, taken ? argv[++i] : nullptr);
    } else if (line.bad_option == nullptr) {
      // bad_value stays nullptr, which marks the option as unknown rather than its value as bad.
      line.bad_option = argument;
    }
  }
  // The options' own places are past the arguments now.
  for (int i = kept; i < argc; ++i) argv[i] = nullptr;
  line.argument_count = kept - 1;
  if (line.bad_option != nullptr)
    line.request = Request::kBadOption;
  else if (help)
    line.request = Request::kHelp;
  else if (version)
    line.request = Request::kVersion;
  else if (list)
    line.request = Request::kList;
  return line;
}

bool parse_image_size(const char* text, uint64_t* bytes, const char** why) {
  *why = "SIZE is a number of bytes with K, M or G after it (10M to 4G)";
  uint64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Checked at every digit: value is at most 4G before the next one, so the multiplication
    // cannot overflow however long the number is.
    if (value > kMaxImageMost) {
      *why = "the largest size is 4G";
      return false;
    }
  }
  if (p == text) return false;
  unsigned shift = 0;
  if (*p == 'K' || *p == 'k') shift = 10;
  if (*p == 'M' || *p == 'm') shift = 20;
  if (*p == 'G' || *p == 'g') shift = 30;
  if (shift != 0) ++p;
  // One unit letter at most: 10MB stops here at the B, with the general message still in `why`.
  if (*p != '\0') return false;
  // Compared in the unit given: for 5G the limit shifted by 30 is 4, and 5 is refused, while 4G
  // passes.
  if (value > (kMaxImageMost >> shift)) {
    *why = "the largest size is 4G";
    return false;
  }
  value <<= shift;
  if (value < kMaxImageLeast) {
    *why = "the smallest size is 10M, the search's own";
    return false;
  }
  if (value % 4096 != 0) {
    *why = "SIZE must be a whole number of 4 KiB blocks (a K, M or G size is)";
    return false;
  }
  *bytes = value;
  return true;
}

bool is_drive_argument(const char* argument) {
  // The tests run left to right and stop at the first mismatch, so a word shorter than three
  // characters is not read past its end.
  return (argument[0] == 'h' || argument[0] == 'H') && (argument[1] == 'd' || argument[1] == 'D') &&
         argument[2] >= '0' && argument[2] <= '9' && argument[3] == '\0';
}

uint8_t drive_of_argument(const char* argument) {
  if (argument == nullptr || !is_drive_argument(argument)) return 0x80;
  return static_cast<uint8_t>(0x80 + (argument[2] - '0'));
}

}  // namespace sarvelt
