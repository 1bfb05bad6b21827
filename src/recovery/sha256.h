// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 of an image's bytes, taken as they pass: fed piece by piece as
// the copy is written (any sizes, one byte to megabytes), then finished
// once into the 32-byte digest and its 64 lower-case hexadecimal digits,
// the form the report gives. The state is a small value; nothing is
// allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarvelt {

class Sha256 {
 public:
  static constexpr size_t kDigestBytes = 32;
  static constexpr size_t kHexBytes = 2 * kDigestBytes + 1;  // the NUL included

  Sha256();
  // More of the bytes.
  void update(const void* bytes, size_t count);
  // The digest of every byte fed; the hash is spent afterwards (reset()
  // starts another).
  void finish(uint8_t (&digest)[kDigestBytes]);
  // The same as lower-case hexadecimal, NUL-terminated.
  void finish_hex(char (&hex)[kHexBytes]);
  void reset();

 private:
  void compress(const uint8_t* block);

  uint32_t state_[8];
  uint8_t block_[64];
  size_t filled_ = 0;     // bytes waiting in block_
  uint64_t total_ = 0;    // bytes fed in all
};

}  // namespace sarvelt
