// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware's request block: its bytes as built, read back, and the
// extended read that hands it to the disk.
#include "disk/firmware_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text/byte_order.h"
#include "testing/memory_disk.h"

namespace sarvelt {
namespace {

// Checks a disk request in two stages: its 16-byte packet is built and decoded again, then handed
// to an extended read over an in-memory disk. The parameterized packet cases compare the raw
// bytes, so a mistake shared by the build and decode steps cannot cancel out in the round trip.
// The read tests use the disk's record of attempts to tell a request that arrived from one that
// was refused beforehand. Buffer contents then show whether data or zeros came back.
struct PacketCase {
  const char* label;
  uint16_t count;
  uint64_t sector;
  uint8_t sector_bytes[8];  // offsets 8..15 as the firmware reads them
};

void PrintTo(const PacketCase& c, std::ostream* out) { *out << c.label; }

class Packet : public ::testing::TestWithParam<PacketCase> {};

TEST_P(Packet, HoldsTheFirmwaresLayoutAndReadsBackAsBuilt) {
  const PacketCase& c = GetParam();
  uint8_t buffer[16];
  const DiskAddressPacket packet = build_disk_address_packet(c.count, c.sector, buffer);
  EXPECT_EQ(packet.bytes[0], 0x10);
  EXPECT_EQ(packet.bytes[1], 0);
  // The count is stored low byte first: 0x1234 must give 0x34 here and 0x12 in the next byte.
  EXPECT_EQ(packet.bytes[2], static_cast<uint8_t>(c.count));
  EXPECT_EQ(packet.bytes[3], static_cast<uint8_t>(c.count >> 8));
  const auto address = reinterpret_cast<uintptr_t>(buffer);
  // Bytes 4..7 hold only the low 32 bits of the address, so a wider host pointer survives only in
  // transfer_buffer, which is checked separately below.
  EXPECT_EQ(load_le16(packet.bytes + 4), static_cast<uint16_t>(address));
  EXPECT_EQ(load_le16(packet.bytes + 6), static_cast<uint16_t>(address >> 16));
  EXPECT_EQ(std::memcmp(packet.bytes + 8, c.sector_bytes, 8), 0);
  EXPECT_EQ(packet.transfer_buffer, buffer);

  const DiskRequest request = decode_disk_address_packet(packet);
  EXPECT_TRUE(request.valid);
  EXPECT_EQ(request.count, c.count);
  EXPECT_EQ(request.sector, c.sector);
  EXPECT_EQ(request.buffer, buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Packet,
    ::testing::Values(
        PacketCase{"OneSectorAtZero", 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        PacketCase{"ABlock", 8, 0x12345678, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}},
        PacketCase{"CountWithAHighByte", 0x1234, 0x3F, {0x3F, 0, 0, 0, 0, 0, 0, 0}},
        PacketCase{"LastThirtyTwoBitSector", 8, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        PacketCase{"PastSectorFFFFFFFF", 8, 0x100000003, {3, 0, 0, 0, 1, 0, 0, 0}},
        PacketCase{"HighWordBytesInOrder", 1, 0x0807060504030201,
                   {1, 2, 3, 4, 5, 6, 7, 8}}),
    [](const auto& instance) { return std::string(instance.param.label); });

std::vector<uint8_t> sectors_of(uint8_t value, uint32_t count) {
  return std::vector<uint8_t>(size_t{count} * 512, value);
}

TEST(ExtendedRead, AsksTheDiskForTheBlocksRequestInItsStream) {
  MemoryDiskService disk(sectors_of(0x5A, 16), 0x81);
  uint8_t buffer[2 * 512];
  const DiskAddressPacket packet = build_disk_address_packet(2, 7, buffer);
  ASSERT_TRUE(extended_read(disk, kExtendedReadService, 0x81, packet, ReadStream::kSearch));
  ASSERT_EQ(disk.attempts().size(), 1u);
  const MemoryDiskService::Attempt& attempt = disk.attempts()[0];
  EXPECT_EQ(attempt.drive, 0x81);
  EXPECT_EQ(attempt.sector, 7u);
  EXPECT_EQ(attempt.count, 2);
  EXPECT_EQ(attempt.stream, ReadStream::kSearch);
  // The first and last bytes together show that both sectors arrived, not just the first.
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(buffer[sizeof buffer - 1], 0x5A);
}

struct RefusedCase {
  const char* label;
  uint16_t service_word;
  uint8_t size_byte;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.label; }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// The disk holds 0x5A and the buffer starts as 0xEE, so a zero at either end can only have been
// written by the refused call.
TEST_P(Refused, FailsWithZerosAndNoRequestToTheDisk) {
  MemoryDiskService disk(sectors_of(0x5A, 16));
  uint8_t buffer[2 * 512];
  std::memset(buffer, 0xEE, sizeof buffer);
  DiskAddressPacket packet = build_disk_address_packet(2, 0, buffer);
  // Set after the build, which always stores 0x10 here; the rest of the packet stays valid.
  packet.bytes[0] = GetParam().size_byte;
  EXPECT_FALSE(extended_read(disk, GetParam().service_word, 0x80, packet, ReadStream::kBlocks));
  EXPECT_TRUE(disk.attempts().empty());
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[sizeof buffer - 1], 0);
}

// Each case spoils one thing: the first three keep the size 0x10 and change the service word, the
// last two keep 0x4200 and shrink the size byte.
INSTANTIATE_TEST_SUITE_P(
    Requests, Refused,
    ::testing::Values(RefusedCase{"ConventionalRead", 0x0201, 0x10},
                      RefusedCase{"ExtendedWrite", 0x4300, 0x10},
                      RefusedCase{"ExtendedVerify", 0x4400, 0x10},
                      RefusedCase{"ShortBlock", 0x4200, 0x0F},
                      RefusedCase{"EmptyBlock", 0x4200, 0x00}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace sarvelt
