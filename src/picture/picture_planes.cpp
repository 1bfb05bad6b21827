// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/picture_planes.h"

#include <cstring>

namespace sarvelt::picture {

namespace {

// Decodes a photo held in memory into one sample plane per component. The header is read first and
// the planes' total size is weighed against the limit before they are allocated. The scan decoder
// then passes MCUs to a sink that copies their blocks into place. The byte source and scan state
// are shared by the decoding and the end check, which runs only after a complete scan.
uint64_t plane_samples(const JpegFrame& frame) {
  uint64_t total = 0;
  for (int c = 0; c < frame.component_count; ++c)
    total += uint64_t{frame.components[c].block_columns} * frame.components[c].block_rows * 64;
  return total;
}

class PlaneWriter : public McuSink {
 public:
  explicit PlaneWriter(std::vector<ComponentPlane>& planes) : planes_(planes) {}
  bool take(const McuBlocks& mcu) override {
    for (int i = 0; i < mcu.count; ++i) put_block(planes_, mcu.blocks[i]);
    return true;
  }

 private:
  // Borrowed: the planes must outlive the writer and already have their full size.
  std::vector<ComponentPlane>& planes_;
};

}  // namespace

std::vector<ComponentPlane> make_planes(const JpegFrame& frame) {
  std::vector<ComponentPlane> planes(frame.component_count);
  for (size_t c = 0; c < frame.component_count; ++c) {
    planes[c].width = frame.components[c].block_columns * 8;
    planes[c].height = frame.components[c].block_rows * 8;
    planes[c].samples.assign(size_t{planes[c].width} * planes[c].height, 0);
  }
  return planes;
}

void put_block(std::vector<ComponentPlane>& planes, const SampleBlock& block) {
  if (block.component >= planes.size()) return;
  ComponentPlane& plane = planes[block.component];
  const uint64_t x = uint64_t{block.block_column} * 8;
  const uint64_t y = uint64_t{block.block_row} * 8;
  // A block that would reach past the plane is dropped whole. The 64-bit positions keep the
  // multiplication by 8 from wrapping and slipping past this test.
  if (x + 8 > plane.width || y + 8 > plane.height) return;
  for (uint64_t row = 0; row < 8; ++row)
    std::memcpy(plane.samples.data() + (y + row) * plane.width + x, block.samples + row * 8, 8);
}

DecodedPlanes decode_planes(std::span<const uint8_t> photo, uint64_t sample_limit) {
  DecodedPlanes decoded;
  decoded.header = read_jpeg_header(photo);
  if (decoded.header.fault != HeaderFault::kNone) return decoded;
  const JpegFrame& frame = decoded.header.frame;
  // Counted in 64 bits: one component of 8192 by 8192 blocks is already 2^32 samples.
  if (plane_samples(frame) > sample_limit) {
    decoded.too_large = true;
    return decoded;
  }
  decoded.planes = make_planes(frame);
  const ScanDecoder decoder(frame);
  ContiguousScanBytes bytes(photo);
  ScanState state = decoder.start(frame.scan_offset);
  PlaneWriter writer(decoded.planes);
  decoded.scan = decoder.decode_mcus(bytes, state, writer);
  if (decoded.scan.error == ScanError::kScanComplete) decoded.end = decoder.check_end(bytes, state);
  return decoded;
}

}  // namespace sarvelt::picture
