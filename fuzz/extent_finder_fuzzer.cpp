// SPDX-License-Identifier: GPL-3.0-or-later
// The image extent finder on an in-memory disk. The input's first four
// bytes (little-endian) are the image's start sector, anywhere up to
// FFFFFFFF; FF D8 begins that sector, then the rest of the input. The disk
// ends with the image's whole sectors, and every read past them gives
// zeros; an image high up follows 64 sectors of FF D9 pairs at the disk's
// start, which a read that wrapped past sector FFFFFFFF would meet.
//
// Promises checked: the finder ends; it tells the search's blocks in order;
// the tail is below 4,096; a result other than 0 is the sector count, a
// multiple of 8 up to 20,488; a result of 0 is either not found (exactly
// 20,480 sectors, tail 0) or an end below the first block (count 0). And the
// extent is the right one: a model of the segment walk and of the search,
// over the disk's bytes, finds the same end marker, or none.
#include <cstring>

#include "fuzz_check.h"
#include "platform/program/program_end.h"
#include "scan/extent_finder.h"

namespace sarvelt::fuzz {
namespace {

constexpr uint32_t kLimit = 20480;

// The search positions the finder tells its sink.
struct SearchPositions : SearchProgress {
  void search_position(uint32_t relative_sector) override { positions.push_back(relative_sector); }
  std::vector<uint32_t> positions;
};

class DiskBytes {
 public:
  explicit DiskBytes(const std::vector<uint8_t>& image)
      : image_(image), size_(image.size() / 512 * 512) {}
  uint8_t at(uint64_t position) const { return position < size_ ? image_[position] : 0; }
  uint16_t be16(uint64_t position) const {
    return static_cast<uint16_t>(at(position) << 8 | at(position + 1));
  }
  uint64_t size() const { return size_; }

 private:
  const std::vector<uint8_t>& image_;
  uint64_t size_;
};

// The end position the finder should come to, 0 for none.
uint64_t expected_end(const DiskBytes& disk) {
  uint64_t position = 2;
  for (;;) {
    const uint64_t relative = position >> 9;
    if (relative >= kLimit) return 0;
    if (disk.be16(position) < 0xFFE0) break;
    position += disk.be16(position + 2) + 2u;
  }
  // The search reads blocks from the sector after the walk's, the last one
  // beginning at relative sector 20,480 at most: one run of bytes.
  const uint64_t first = (position >> 9) + 1;
  if (first > kLimit) return 0;
  const uint64_t last_block = first + (kLimit - first) / 8 * 8;
  const uint64_t from = first * 512;
  const uint64_t to = last_block * 512 + 4096;
  // Past the disk every byte is 0, so no pair starts beyond its last byte.
  const uint64_t stop = std::min<uint64_t>(to - 1, disk.size());
  for (uint64_t i = from; i < stop; ++i)
    if (disk.at(i) == 0xFF && disk.at(i + 1) == 0xD9) return i + 2;
  return 0;
}

constexpr uint32_t kFrontSectors = 64;

void check_extent(const uint8_t* data, size_t size) {
  uint32_t start = 0;
  if (size >= 4) {
    start = static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
            static_cast<uint32_t>(data[3]) << 24;
    data += 4;
    size -= 4;
  }
  std::vector<uint8_t> image{0xFF, 0xD8};
  image.insert(image.end(), data, data + size);
  image.resize(image.size() / 512 * 512);
  Bench bench;
  if (start >= kFrontSectors) {
    std::vector<uint8_t> front(kFrontSectors * 512);
    for (size_t i = 0; i < front.size(); i += 2) {
      front[i] = 0xFF;
      front[i + 1] = 0xD9;
    }
    bench.disk.image() = front;
    bench.disk.make_sparse(uint64_t{start} + image.size() / 512);
  }
  bench.disk.put(uint64_t{start} * 512, image);
  Program& program = bench.program;
  const DiskReader reader{bench.disk, program.drive_number, ReadStream::kSearch};
  SearchPositions search;

  MeasuredImage extent{};
  try {
    extent = find_image_extent(reader, start, program.buffer_a, search);
  } catch (const ProgramEnd&) {
    require(false, "the finder never ends the program");
  }
  const uint32_t result = extent.found ? extent.sector_count : 0;
  require(extent.tail_bytes < 4096, "tail below 4,096");
  for (size_t i = 1; i < search.positions.size(); ++i)
    require(search.positions[i] == search.positions[i - 1] + 8,
            "the search tells every block's position, in order");
  require(search.positions.size() <= 2560, "the search tells at most 2,560 positions");
  if (result != 0) {
    require(result == extent.sector_count, "the result is the sector count");
    require(extent.sector_count % 8 == 0 && extent.sector_count >= 8 &&
                extent.sector_count <= 20488,
            "a found image's count is a multiple of 8 up to 20,488");
  } else {
    require((extent.sector_count == kLimit && extent.tail_bytes == 0) ||
                extent.sector_count == 0,
            "not found is exactly 20,480 sectors and tail 0");
  }

  const bool found = result != 0 || extent.sector_count == 0;
  const uint64_t end = expected_end(DiskBytes(image));
  if (end == 0) {
    require(!found, "no end marker on the disk, none found");
  } else {
    require(found, "the end marker on the disk is found");
    require(uint64_t{extent.sector_count} * 512 + extent.tail_bytes == end,
            "count and tail give the end marker's place");
  }
  for (const auto& attempt : bench.disk.attempts())
    require(attempt.count == 1 || attempt.count == 8, "reads of 1 or 8 sectors");
  // A walk step moves at least 4 bytes unless it ends the walk, and reads
  // one or two sectors; the search reads at most 2,560 blocks; a read makes
  // at most five attempts, and a block that fails them one pass of eight
  // single sectors.
  require(bench.disk.attempts().size() <= 5 * 2 * (image.size() / 4 + 2) + 13 * 2560,
          "the finder's reads are bounded");
}

}  // namespace
}  // namespace sarvelt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sarvelt::fuzz::check_extent(data, size);
  return 0;
}
