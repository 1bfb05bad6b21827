// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/photo_tools.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "picture/picture_planes.h"

namespace sarvelt::picture::testing {

namespace {

// Carries a picture from a generated PPM through cjpeg to a JPEG photo, and from there along two
// paths, djpeg and the decoder under test, to Pnm images that first_difference compares. The
// outside tools are run through the shell and exchange data as files, each call in a Scratch
// folder of its own that disappears when the helper returns. A failure is passed back as empty
// bytes or a Pnm of width 0, so callers must check for these before they trust a comparison. Paths
// are quoted because a temporary folder's name may contain spaces.
std::string quote(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

Scratch::Scratch() {
  static std::atomic<unsigned> serial{0};
  std::random_device entropy;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() /
            ("sarvelt-picture-" + std::to_string(entropy()) + "-" + std::to_string(serial++));
    // create_directory returns false when the folder already exists, and then another name is
    // tried. Only a folder made by this call is kept, which matters because the destructor deletes
    // everything in it. Other errors throw, so the loop does not spin on an unwritable place.
    if (std::filesystem::create_directory(path_)) break;
  }
}

Scratch::~Scratch() {
  std::error_code ignored;
  // The overload with an error code does not throw for file system errors, which would end the
  // program if they left a destructor.
  std::filesystem::remove_all(path_, ignored);
}

// What std::system returns depends on the platform (on POSIX it is a wait status, not the bare
// exit code), so compare it only with 0.
int run_shell(const std::string& command) { return std::system(command.c_str()); }

bool photo_tools_present() {
  // Worked out on the first call and kept for the whole process, so each skip check after that
  // costs nothing.
  static const bool present = [] {
    Scratch scratch;
    const std::string out = quote(scratch.file("out"));
    return run_shell("cjpeg -version >" + out + " 2>&1") == 0 &&
           run_shell("djpeg -version >" + out + " 2>&1") == 0 &&
           run_shell("exiftool -ver >" + out + " 2>&1") == 0;
  }();
  return present;
}

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that could not be opened gives an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes synthetic_ppm(int width, int height, uint32_t seed) {
  const std::string head =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(head.begin(), head.end());
  // The noise depends on the seed alone, so the same arguments give the same picture in every run.
  uint32_t noise = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Runs from 0 to 255 across the width; a picture one pixel wide would divide by zero without
      // the check.
      const int fx = width > 1 ? x * 255 / (width - 1) : 0;
      const int fy = height > 1 ? y * 255 / (height - 1) : 0;
      int rgb[3] = {fx, fy, (fx + 255 - fy) / 2};
      // For 203 x 157 the disc is centred at (135, 52) with a radius of 39. When the shorter side
      // is under 4 pixels the radius is 0 and there is no disc.
      const int dx = x - width * 2 / 3;
      const int dy = y - height / 3;
      const int radius = (width < height ? width : height) / 4;
      if (dx * dx + dy * dy < radius * radius) {
        rgb[0] = 250;
        rgb[1] = 240;
        rgb[2] = 60;
      }
      if (x > width / 8 && x < width / 3 && y > height / 2 && y < height * 7 / 8) {
        rgb[0] /= 5;
        rgb[1] /= 4;
        rgb[2] = 30;
      }
      // Inverts red and green in every odd column, the sharpest horizontal change there can be,
      // which puts the chroma upsampling to the test.
      if (y > height / 8 && y < height / 4 && (x & 1)) {
        rgb[0] = 255 - rgb[0];
        rgb[1] = 255 - rgb[1];
      }
      for (int& value : rgb) {
        noise = noise * 1664525u + 1013904223u;
        // The top five bits, 0 to 31, become an offset of -16 to 15. The low bits of such a
        // generator repeat after a short period.
        value += static_cast<int>(noise >> 27) - 16;
        ppm.push_back(static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value));
      }
    }
  }
  return ppm;
}

// On false the image may already be partly filled in, so callers have to discard it, as
// djpeg_pixels does.
bool parse_pnm(const Bytes& bytes, Pnm& image) {
  // "P5" or "P6", then width, height and the largest value, each after
  // white space, and one white space before the samples.
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return false;
  image.channels = bytes[1] == '5' ? 1 : 3;
  size_t at = 2;
  int fields[3] = {};
  for (int& field : fields) {
    while (at < bytes.size() && std::isspace(bytes[at])) ++at;
    if (at >= bytes.size() || !std::isdigit(bytes[at])) return false;
    while (at < bytes.size() && std::isdigit(bytes[at])) field = field * 10 + (bytes[at++] - '0');
  }
  // Steps over exactly one byte: the first sample may itself have the value of a white space
  // character, such as 10 or 32.
  ++at;
  image.width = fields[0];
  image.height = fields[1];
  const size_t size = size_t(image.width) * size_t(image.height) * size_t(image.channels);
  if (fields[2] != 255 || bytes.size() < at + size) return false;
  image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  return true;
}

Bytes make_photo(const Bytes& ppm, const std::string& options) {
  Scratch scratch;
  write_bytes(scratch.file("in.ppm"), ppm);
  const std::string out = scratch.file("out.jpg");
  // The options go to the shell unquoted, so they can hold several words and quoted paths of their
  // own.
  if (run_shell("cjpeg " + options + " -outfile " + quote(out) + " " +
                quote(scratch.file("in.ppm")) + " 2>" + quote(scratch.file("err"))) != 0)
    return {};
  return read_bytes(out);
}

Pnm djpeg_pixels(const Bytes& photo, const std::string& options) {
  Scratch scratch;
  write_bytes(scratch.file("in.jpg"), photo);
  const std::string out = scratch.file("out.pnm");
  Pnm image;
  if (run_shell("djpeg -pnm " + options + " -outfile " + quote(out) + " " +
                quote(scratch.file("in.jpg")) + " 2>" + quote(scratch.file("err"))) != 0 ||
      !parse_pnm(read_bytes(out), image))
    return {};
  return image;
}

// The stages are checked in the order they depend on one another: header, scan, end of the data,
// then the sampling. `why` names the first that failed and is left untouched on success.
Pnm decoder_pixels(const Bytes& photo, Upsampling upsampling, bool luma_only, std::string& why) {
  const DecodedPlanes decoded = decode_planes(photo);
  if (decoded.header.fault != HeaderFault::kNone) {
    why = std::string("header: ") + header_fault_name(decoded.header.fault);
    return {};
  }
  if (decoded.scan.error != ScanError::kScanComplete) {
    why = std::string("scan: ") + scan_error_name(decoded.scan.error) + " at MCU " +
          std::to_string(decoded.scan.mcu);
    return {};
  }
  if (!decoded.end.ok()) {
    why = std::string("end: ") + scan_error_name(decoded.end.error);
    return {};
  }
  ColourRows rows(decoded.header.frame, decoded.planes, upsampling);
  if (!rows.supported()) {
    why = "sampling not supported by the colour rows";
    return {};
  }
  Pnm image;
  image.width = rows.width();
  image.height = rows.height();
  image.channels = luma_only ? 1 : rows.channels();
  const size_t stride = size_t(image.width) * size_t(image.channels);
  image.pixels.resize(stride * size_t(image.height));
  for (uint32_t y = 0; y < rows.height(); ++y) {
    uint8_t* out = image.pixels.data() + stride * y;
    if (luma_only)
      rows.luma_row(y, out);
    else
      rows.row(y, out);
  }
  return image;
}

std::string first_difference(const Pnm& expected, const Pnm& got) {
  std::ostringstream text;
  // The sizes must agree before the samples are compared, because the loop below indexes both
  // pictures by the expected one's length.
  if (expected.width != got.width || expected.height != got.height ||
      expected.channels != got.channels) {
    text << "size " << got.width << "x" << got.height << "x" << got.channels << ", expected "
         << expected.width << "x" << expected.height << "x" << expected.channels;
    return text.str();
  }
  size_t differing = 0;
  size_t first = 0;
  for (size_t i = 0; i < expected.pixels.size(); ++i)
    if (expected.pixels[i] != got.pixels[i] && differing++ == 0) first = i;
  if (differing == 0) return "";
  // With 3 channels and a width of 203, sample 1000 is channel 1 of pixel 333, which is x 130, y
  // 1.
  const size_t pixel = first / size_t(expected.channels);
  text << differing << " samples differ, the first at x " << pixel % size_t(expected.width)
       << " y " << pixel / size_t(expected.width) << " channel " << first % size_t(expected.channels)
       << ": " << int(got.pixels[first]) << ", expected " << int(expected.pixels[first]);
  return text.str();
}

}  // namespace sarvelt::picture::testing
