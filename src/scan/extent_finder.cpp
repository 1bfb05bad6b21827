// SPDX-License-Identifier: GPL-3.0-or-later
// The image extent finder: the segment walk after FF D8, then the search for
// FF D9 block by block through the scratch space.
#include "scan/extent_finder.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "disk/sector_reader.h"
#include "platform/text/byte_order.h"

namespace sarvelt {

namespace {

constexpr uint16_t kFirstSkippedMarker = 0xFFE0;  // APP0; everything above is stepped over
constexpr uint32_t kLastStepOffset = kSectorBytes - 4;  // 508: the four bytes still fit

// Reads for one image, noting whether any of them failed. `sector` is
// 64-bit: an image that starts just below sector FFFFFFFF is read on past
// it, never from sector 0 again.
struct ImageReads {
  const DiskReader& disk;
  bool failed = false;

  void read(uint16_t count, uint64_t sector, uint8_t* place) {
    if (disk.read(count, sector, place) != 0) failed = true;
  }
};

}  // namespace

long find_end_marker_pair_plain(const uint8_t* block, size_t count) {
  if (count < 2) return -1;
  // An FF in the last byte has no partner inside the block.
  const uint8_t* const last = block + count - 1;
  const uint8_t* at = block;
  while (at < last) {
    const void* ff = std::memchr(at, 0xFF, static_cast<size_t>(last - at));
    if (ff == nullptr) return -1;
    at = static_cast<const uint8_t*>(ff);
    if (at[1] == 0xD9) return static_cast<long>(at - block);  // below count
    ++at;
  }
  return -1;
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

// 64 bytes a step: where each byte is FF and the byte after it is D9, both
// compared at once, so that the FF bytes of the compressed data (one every
// few hundred bytes) cost nothing until the pair itself comes.
[[gnu::target("avx2")]] long find_pair_avx2(const uint8_t* block, size_t count) {
  const __m256i ff = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i d9 = _mm256_set1_epi8(static_cast<char>(0xD9));
  size_t i = 0;
  // Each step reads block[i .. i+64]: the partner of the step's last byte too.
  for (; i + 65 <= count; i += 64) {
    const auto* at = block + i;
    const __m256i low = _mm256_and_si256(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), ff),
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)), d9));
    const __m256i high = _mm256_and_si256(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), ff),
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 33)), d9));
    const __m256i either = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(either, either)) continue;
    const auto low_bits = static_cast<uint32_t>(_mm256_movemask_epi8(low));
    if (low_bits != 0) return static_cast<long>(i + static_cast<size_t>(__builtin_ctz(low_bits)));
    const auto high_bits = static_cast<uint32_t>(_mm256_movemask_epi8(high));
    return static_cast<long>(i + 32 + static_cast<size_t>(__builtin_ctz(high_bits)));
  }
  const long rest = find_end_marker_pair_plain(block + i, count - i);
  return rest < 0 ? -1 : static_cast<long>(i) + rest;
}

const bool has_avx2 = __builtin_cpu_supports("avx2");

}  // namespace

long find_end_marker_pair(const uint8_t* block, size_t count) {
  return has_avx2 ? find_pair_avx2(block, count) : find_end_marker_pair_plain(block, count);
}

#else

long find_end_marker_pair(const uint8_t* block, size_t count) {
  return find_end_marker_pair_plain(block, count);
}

#endif

MeasuredImage find_image_extent(const DiskReader& disk, uint32_t start_sector,
                                SearchBuffer scratch, SearchProgress& progress,
                                uint32_t search_limit) {
  const uint64_t start = start_sector;
  uint8_t* const buffer = scratch.data();
  ImageReads reads{disk};
  // Byte position from the first byte of the start sector; right after FF D8.
  // 64-bit: below a limit of 4 GiB a length word can still step past 2^32.
  uint64_t position = 2;
  for (;;) {
    const auto relative = static_cast<uint32_t>(position >> 9);
    const auto offset = static_cast<uint32_t>(position & 0x1FF);
    if (relative >= search_limit) return MeasuredImage{search_limit, 0, false, reads.failed};
    reads.read(1, start + relative, buffer);
    if (offset > kLastStepOffset) {
      // The marker and length words run into the next sector.
      reads.read(1, start + relative + 1, buffer + kSectorBytes);
    }
    const uint16_t marker = load_be16(buffer + offset);
    if (marker < kFirstSkippedMarker) {
      MeasuredImage image =
          search_end_marker(disk, start_sector, relative + 1, scratch, progress, search_limit);
      image.read_failed = image.read_failed || reads.failed;
      return image;
    }
    const uint16_t length = load_be16(buffer + offset + 2);
    position += uint64_t{length} + 2;
  }
}

MeasuredImage search_end_marker(const DiskReader& disk, uint32_t start_sector,
                                uint32_t first_relative_sector, SearchBuffer scratch,
                                SearchProgress& progress, uint32_t search_limit) {
  const uint8_t* const block = scratch.data();
  ImageReads reads{disk};

  bool previous_ended_in_ff = false;
  for (uint32_t relative = first_relative_sector; relative <= search_limit;
       relative += kBlockSectors) {
    progress.search_position(relative);
    reads.read(kBlockSectors, uint64_t{start_sector} + relative, scratch.data());

    // 64-bit: a search of 4 GiB ends past 2^32 bytes.
    const uint64_t block_position = uint64_t{relative} << 9;
    bool hit = false;
    uint64_t end_position = 0;
    if (previous_ended_in_ff && block[0] == 0xD9) {
      hit = true;
      end_position = block_position + 1;
    } else {
      const long i = find_end_marker_pair(block, kBlockBytes);
      if (i >= 0) {
        hit = true;
        end_position = block_position + static_cast<uint64_t>(i) + 2;
      }
    }
    if (hit) {
      const auto sector_count = static_cast<uint32_t>((end_position >> 12) * kBlockSectors);
      return MeasuredImage{sector_count, static_cast<uint16_t>(end_position & 0xFFF),
                           sector_count != 0, reads.failed};
    }
    previous_ended_in_ff = block[kBlockBytes - 1] == 0xFF;
  }
  return MeasuredImage{search_limit, 0, false, reads.failed};
}

}  // namespace sarvelt
