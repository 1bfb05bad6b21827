// The firmware's extended fixed-disk read, as the host provides it.
//
// BIOS drive 0x80 + n (n = 0..9) is host disk n: the file HD<n>.IMG in the
// current directory when it exists (a raw image or a symbolic link to a block
// device), otherwise the n-th whole disk of the host in /sys/block name order,
// otherwise no disk at all. A disk is opened read-only on its first read and
// stays open; nothing here can write to a disk.
//
// One call is one attempt; the retries belong to the caller. After a failed
// attempt every sector of the request that could be read holds its data and
// every other sector of it holds zeros, so no stale bytes of an earlier read
// are ever left in the buffer. The service prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sarvelt {

constexpr uint32_t kSectorBytes = 512;
constexpr uint16_t kExtendedReadFunction = 0x42;  // AH of the service word

// The 16-byte request block of the extended read, little-endian:
//   0 size (0x10), 1 reserved (0), 2 sector count (u16), 4 buffer offset
//   (u16), 6 buffer segment (u16), 8 starting sector low (u32), 12 high (u32).
// A host address does not fit a segment:offset pair, so offset and segment
// carry the address's low 32 bits and `transfer_buffer` the address itself.
struct DiskAddressPacket {
  uint8_t bytes[16];
  uint8_t* transfer_buffer;
};

class DiskService {
 public:
  virtual ~DiskService() = default;
  // One attempt of the extended read. `service_word` is the function
  // register (AH = 0x42, AL = 0); any other function fails. Returns true
  // (carry clear) only when every byte of the request was read.
  virtual bool extended_read(uint16_t service_word, uint8_t drive,
                             const DiskAddressPacket& packet) = 0;
};

// Large sequential reads that serve many small requests: two windows of up
// to 1 MiB, allocated once (one huge page where the kernel offers them), each
// filled by one aligned read. Every request it serves returns exactly the
// disk's bytes.
//
// The reads into one buffer make one stream: the scan's and the extraction's
// into buffer B, the end-marker search's into buffer A. A request is tried
// against the window that served the one before (a stream of blocks nearly
// always hits it), then against the others. On a miss the stream refills the
// window it filled last, or else the least recently used one, so that a
// search leaves the scan's window alone and the scan, coming after it over
// the same image, still finds the image's last window. A fill goes on from
// where a window ends at twice that window's size, up to 1 MiB; anywhere
// else it reads only 64 KiB, enough for a partition table or a small image.
class ReadAheadCache {
 public:
  static constexpr size_t kWindowBytes = size_t{1} << 20;
  static constexpr size_t kFirstFillBytes = size_t{64} << 10;
  static constexpr int kWindows = 2;

  ReadAheadCache() = default;
  ~ReadAheadCache();
  ReadAheadCache(const ReadAheadCache&) = delete;
  ReadAheadCache& operator=(const ReadAheadCache&) = delete;

  // Copies `count` bytes at `offset` of `fd` into `out` when they can be had
  // from a window (filling one when needed). False when the bytes are not
  // all readable: the caller then reads them itself.
  bool read(int fd, uint64_t offset, size_t count, uint8_t* out);

 private:
  struct Window {
    int fd = -1;
    uint64_t start = 0;
    uint64_t length = 0;      // bytes of the disk held from start
    uint64_t fill_bytes = 0;  // bytes asked for at the last fill
    uint64_t last_use = 0;
    const uint8_t* stream = nullptr;  // the buffer whose request filled it
    uint8_t* bytes = nullptr;

    bool holds(int wanted_fd, uint64_t offset, size_t count) const {
      // offset - start wraps to a huge value below the window.
      return fd == wanted_fd && offset - start < length && count <= length - (offset - start);
    }
  };
  Window* fill(int fd, uint64_t offset, size_t count, const uint8_t* stream);

  uint8_t* memory_ = nullptr;  // kWindows x kWindowBytes, allocated on first use
  Window windows_[kWindows];
  int recent_ = 0;  // the window that served the last request
  uint64_t clock_ = 0;
};

// The host's disks, as the header comment describes.
class HostDiskService : public DiskService {
 public:
  HostDiskService();
  ~HostDiskService() override;
  HostDiskService(const HostDiskService&) = delete;
  HostDiskService& operator=(const HostDiskService&) = delete;

  bool extended_read(uint16_t service_word, uint8_t drive,
                     const DiskAddressPacket& packet) override;

  // The path that drive 0x80 + n stands for, written into `out` (empty when
  // there is no disk behind it). Exposed for the tests and the README.
  static void disk_path(unsigned n, char* out, size_t out_size);

  // The read-only descriptor of the drive's disk, opened on first use; -1
  // when there is none. For copies of the disk's bytes made in the kernel.
  int descriptor(uint8_t drive) { return descriptor_for(drive); }

 private:
  static constexpr int kDrives = 10;
  enum class OpenState : uint8_t { kNotTried, kOpen, kFailed };
  int fds_[kDrives];
  OpenState state_[kDrives];
  ReadAheadCache cache_;

  int descriptor_for(uint8_t drive);
  void open_disk(int n);  // the first read of drive 0x80 + n
  // A request the cache cannot serve (past the end of the disk, an I/O
  // error), read sector by sector where need be.
  bool read_uncached(int fd, uint16_t count, uint64_t sector, uint8_t* out);
};

}  // namespace sarvelt
