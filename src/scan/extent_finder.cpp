// The image extent finder: the segment walk after FF D8, then the search for
// FF D9 block by block through buffer A.
#include "scan/extent_finder.h"

#include <cstring>

#include "disk/sector_reader.h"
#include "platform/byte_order.h"
#include "scan/progress_screen.h"

namespace sarvelt {

namespace {

constexpr uint16_t kFirstSkippedMarker = 0xFFE0;  // APP0; everything above is stepped over
constexpr uint32_t kLastStepOffset = kSectorBytes - 4;  // 508: the four bytes still fit

// `sector` is 64-bit: an image that starts just below sector FFFFFFFF is
// read on past it, never from sector 0 again.
uint16_t read_into_buffer_a(Program& program, uint16_t count, uint64_t sector, uint8_t* place) {
  const uint16_t status = read_sectors(program.platform.disk, count, sector, place,
                                       program.drive_number, ReadStream::kSearch);
  if (status != 0) program.scan.extent_read_failed = true;
  return status;
}

}  // namespace

long find_end_marker_pair(const uint8_t* block, size_t count) {
  if (count < 2) return -1;
  // An FF in the last byte has no partner inside the block.
  const uint8_t* const last = block + count - 1;
  const uint8_t* at = block;
  while (at < last) {
    const void* ff = std::memchr(at, 0xFF, static_cast<size_t>(last - at));
    if (ff == nullptr) return -1;
    at = static_cast<const uint8_t*>(ff);
    if (at[1] == 0xD9) return at - block;
    ++at;
  }
  return -1;
}

uint16_t find_image_extent(Program& program) {
  const uint64_t start = program.extent.start_sector;
  uint8_t* const buffer = program.buffer_a;
  // Byte position from the first byte of the start sector; right after FF D8.
  uint32_t position = 2;
  for (;;) {
    const uint32_t relative = position >> 9;
    const uint32_t offset = position & 0x1FF;
    if (relative >= kSearchLimit) {
      program.extent.sector_count = kSearchLimit;
      program.extent.tail_bytes = 0;
      return 0;
    }
    read_into_buffer_a(program, 1, start + relative, buffer);
    if (offset > kLastStepOffset) {
      // The marker and length words run into the next sector.
      read_into_buffer_a(program, 1, start + relative + 1, buffer + kSectorBytes);
    }
    const uint16_t marker = load_be16(buffer + offset);
    if (marker < kFirstSkippedMarker) return search_end_marker(program, relative + 1);
    const uint16_t length = load_be16(buffer + offset + 2);
    // Below the search limit the position has room for any length word.
    position += static_cast<uint32_t>(length) + 2;
  }
}

uint16_t search_end_marker(Program& program, uint32_t first_relative_sector) {
  ImageExtent& extent = program.extent;
  extent.sector_count = kSearchLimit;
  extent.tail_bytes = 0;
  const uint8_t* const block = program.buffer_a;

  bool previous_ended_in_ff = false;
  for (uint32_t relative = first_relative_sector; relative <= kSearchLimit;
       relative += kBlockSectors) {
    show_search_position(program, relative);
    read_into_buffer_a(program, kBlockSectors, uint64_t{extent.start_sector} + relative,
                       program.buffer_a);

    const uint32_t block_position = relative << 9;
    bool hit = false;
    uint32_t end_position = 0;
    if (previous_ended_in_ff && block[0] == 0xD9) {
      hit = true;
      end_position = block_position + 1;
    } else {
      const long i = find_end_marker_pair(block, kBlockBytes);
      if (i >= 0) {
        hit = true;
        end_position = block_position + static_cast<uint32_t>(i) + 2;
      }
    }
    if (hit) {
      extent.sector_count = (end_position >> 12) * kBlockSectors;
      extent.tail_bytes = static_cast<uint16_t>(end_position & 0xFFF);
      return static_cast<uint16_t>(extent.sector_count);
    }
    previous_ended_in_ff = block[kBlockBytes - 1] == 0xFF;
  }
  return 0;
}

}  // namespace sarvelt
