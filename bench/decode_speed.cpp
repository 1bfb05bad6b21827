// SPDX-License-Identifier: GPL-3.0-or-later
// bench/decode_speed: how fast the picture layer decodes photos, run by
// hand (no test times it). For each JPEG photo named on the command line it
// prints the megapixels a second of
//   scan     the scan decoder alone: every MCU to sample blocks, none kept
//   by MCU   the same one decode_mcu call an MCU (a state handed back each
//            time, as a search over continuations decodes)
//   planes   the whole photo into component planes (decode_planes)
//   rows     the planes into RGB rows, triangle filter and colour conversion
// each the best of several runs of at least a quarter of a second.
//
//   build/test/sarvelt_decode_speed photo.jpg ...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "picture/colour_rows.h"
#include "picture/picture_planes.h"
#include "picture/scan_decoder.h"

namespace {

using namespace sarvelt::picture;
using Clock = std::chrono::steady_clock;

struct Discard : McuSink {
  bool take(const McuBlocks& mcu) override {
    checksum += mcu.blocks[0].samples[0];
    return true;
  }
  unsigned checksum = 0;
};

// The best seconds of one run of `work`, over runs of at least 0.25 s in
// all, five rounds.
template <typename Work>
double best_seconds(Work work) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    int runs = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
      work();
      ++runs;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.25);
    if (elapsed / runs < best) best = elapsed / runs;
  }
  return best;
}

bool bench(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> photo((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  const JpegHeader header = read_jpeg_header(photo);
  if (header.fault != HeaderFault::kNone) {
    std::printf("%s: %s\n", path, header_fault_name(header.fault));
    return false;
  }
  const JpegFrame& frame = header.frame;
  const ScanDecoder decoder(frame);
  const double megapixels = double(frame.width) * frame.height / 1e6;
  Discard discard;
  const double scan = best_seconds([&] {
    ContiguousScanBytes bytes(photo);
    ScanState state = decoder.start(frame.scan_offset);
    decoder.decode_mcus(bytes, state, discard);
  });
  const double by_mcu = best_seconds([&] {
    ContiguousScanBytes bytes(photo);
    ScanState state = decoder.start(frame.scan_offset);
    McuBlocks mcu;
    while (decoder.decode_mcu(bytes, state, mcu).ok()) discard.checksum += mcu.blocks[0].samples[0];
  });
  DecodedPlanes decoded;
  const double planes = best_seconds([&] { decoded = decode_planes(photo); });
  if (decoded.scan.error != ScanError::kScanComplete) {
    std::printf("%s: %s at MCU %u\n", path, scan_error_name(decoded.scan.error), decoded.scan.mcu);
    return false;
  }
  std::vector<uint8_t> row(size_t{frame.width} * 3);
  const double rows = best_seconds([&] {
    ColourRows colour(decoded.header.frame, decoded.planes);
    for (uint32_t y = 0; y < colour.height(); ++y) colour.row(y, row.data());
  });
  const FrameComponent& luma = frame.components[0];
  std::printf("%s: %ux%u, %d component(s), luma %ux%u of %ux%u, %u MCUs, %zu KB\n", path,
              frame.width, frame.height, frame.component_count, luma.h, luma.v, frame.h_max,
              frame.v_max, decoder.mcu_count(), photo.size() / 1024);
  std::printf("  scan %7.1f MP/s   by MCU %7.1f MP/s   planes %7.1f MP/s   rows %7.1f MP/s\n",
              megapixels / scan, megapixels / by_mcu, megapixels / planes, megapixels / rows);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PHOTO.jpg ...\n", argv[0]);
    return 2;
  }
  bool all = true;
  for (int i = 1; i < argc; ++i) all = bench(argv[i]) && all;
  return all ? 0 : 1;
}
