// SPDX-License-Identifier: GPL-3.0-or-later
// Snapshots of the scan decoder's state, and its bytes in pieces: a copy of
// the state decodes on as the original did; the scan's bytes cut anywhere
// (inside an FF 00 pair, before an RST marker), or fed a byte at a time,
// give the same blocks; a state resumes from bytes that hold nothing before
// its next_byte, after a wrong continuation was tried from it. And the
// rows above a block that the edge rows keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "picture/edge_rows.h"
#include "picture/photo_tools.h"
#include "picture/picture_planes.h"
#include "picture/scan_decoder.h"

namespace sarvelt::picture::testing {
namespace {

// The photo's bytes, cut into pieces at `cuts` (logical positions), and
// none from `limit` on.
class PieceBytes : public ScanBytes {
 public:
  PieceBytes(const Bytes& bytes, std::vector<uint64_t> cuts, uint64_t limit = UINT64_MAX)
      : bytes_(bytes), cuts_(std::move(cuts)), limit_(limit) {
    std::sort(cuts_.begin(), cuts_.end());
  }
  std::span<const uint8_t> bytes_from(uint64_t position) override {
    ++calls;
    const uint64_t end = std::min<uint64_t>(limit_, bytes_.size());
    if (position >= end) return {};
    const auto next_cut = std::upper_bound(cuts_.begin(), cuts_.end(), position);
    const uint64_t stop = next_cut == cuts_.end() ? end : std::min(end, *next_cut);
    return {bytes_.data() + position, static_cast<size_t>(stop - position)};
  }
  void set_limit(uint64_t limit) { limit_ = limit; }
  uint64_t calls = 0;

 private:
  const Bytes& bytes_;
  std::vector<uint64_t> cuts_;
  uint64_t limit_;
};

bool same_blocks(const McuBlocks& a, const McuBlocks& b) {
  if (a.mcu != b.mcu || a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i) {
    const SampleBlock& x = a.blocks[i];
    const SampleBlock& y = b.blocks[i];
    if (x.component != y.component || x.block_row != y.block_row ||
        x.block_column != y.block_column || std::memcmp(x.samples, y.samples, 64) != 0)
      return false;
  }
  return true;
}

// Every MCU of a photo decoded from one buffer, and the state after each.
struct Reference {
  Bytes photo;
  JpegFrame frame;
  std::vector<McuBlocks> mcus;
  std::vector<ScanState> after;  // after[k]: the state after MCU k
  ScanState first;
};

Reference reference_of(const Bytes& photo) {
  Reference r;
  r.photo = photo;
  const JpegHeader header = read_jpeg_header(photo);
  EXPECT_EQ(header.fault, HeaderFault::kNone);
  r.frame = header.frame;
  const ScanDecoder decoder(r.frame);
  ContiguousScanBytes bytes(r.photo);
  ScanState state = r.first = decoder.start(r.frame.scan_offset);
  McuBlocks mcu;
  while (decoder.decode_mcu(bytes, state, mcu).ok()) {
    r.mcus.push_back(mcu);
    r.after.push_back(state);
  }
  EXPECT_EQ(r.mcus.size(), decoder.mcu_count());
  EXPECT_TRUE(decoder.check_end(bytes, state).ok());
  return r;
}

// Checks each MCU it is handed against the reference's.
class CompareSink : public McuSink {
 public:
  explicit CompareSink(const Reference& r, size_t from = 0) : r_(r), next_(from) {}
  bool take(const McuBlocks& mcu) override {
    if (next_ >= r_.mcus.size() || !same_blocks(mcu, r_.mcus[next_])) ++mismatches;
    ++next_;
    return true;
  }
  size_t next() const { return next_; }
  int mismatches = 0;

 private:
  const Reference& r_;
  size_t next_;
};

class Snapshots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!photo_tools_present()) return;
    // Restart markers every 2 MCUs, and the noise gives FF data bytes.
    with_restarts_ = new Reference(reference_of(
        make_photo(synthetic_ppm(100, 70, 5), "-sample 2x2 -quality 95 -restart 2B")));
    plain_ = new Reference(reference_of(make_photo(synthetic_ppm(75, 50, 6), "-sample 2x1")));
  }
  static void TearDownTestSuite() {
    delete with_restarts_;
    delete plain_;
    with_restarts_ = plain_ = nullptr;
  }
  void SetUp() override { SKIP_WITHOUT_PHOTO_TOOLS(); }

  static Reference* with_restarts_;
  static Reference* plain_;
};

Reference* Snapshots::with_restarts_ = nullptr;
Reference* Snapshots::plain_ = nullptr;

TEST_F(Snapshots, ACopyDecodesOnAsTheOriginalDid) {
  for (const Reference* r : {with_restarts_, plain_}) {
    const ScanDecoder decoder(r->frame);
    const size_t count = r->mcus.size();
    for (const size_t k : {size_t{0}, size_t{1}, count / 2, count - 3}) {
      ContiguousScanBytes bytes(r->photo);
      const ScanState snapshot = r->after[k];
      for (int pass = 0; pass < 2; ++pass) {
        ScanState state = snapshot;
        McuBlocks mcu;
        for (size_t m = k + 1; m < std::min(count, k + 6); ++m) {
          ASSERT_TRUE(decoder.decode_mcu(bytes, state, mcu).ok());
          ASSERT_TRUE(same_blocks(mcu, r->mcus[m])) << "MCU " << m << " pass " << pass;
          ASSERT_EQ(state, r->after[m]);
        }
      }
    }
  }
}

// decode_mcus stopped by its limit tells the last MCU as decode_mcu does,
// and the end of the scan as decode_mcu tells it.
TEST_F(Snapshots, RunsOfMcusTellTheirLastAsOneByOne) {
  const Reference& r = *with_restarts_;
  const ScanDecoder decoder(r.frame);
  ContiguousScanBytes bytes(r.photo);
  CompareSink sink(r);
  ScanState state = r.first;
  for (uint32_t run = 1; !decoder.complete(state); ++run) {
    const ScanState before = state;
    ScanState single = before;
    McuBlocks mcu;
    for (uint32_t i = 0; i + 1 < run && !decoder.complete(single); ++i)
      decoder.decode_mcu(bytes, single, mcu);
    const McuResult last = decoder.decode_mcu(bytes, single, mcu);
    const McuResult result = decoder.decode_mcus(bytes, state, sink, run);
    ASSERT_EQ(state, single);
    if (decoder.complete(state)) {
      EXPECT_EQ(result.error, ScanError::kScanComplete);
      EXPECT_EQ(result.mcu, decoder.mcu_count());
      EXPECT_EQ(result.mcu_position, state.mcu_position());
      break;
    }
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(result.error, ScanError::kNone);
    EXPECT_EQ(result.mcu, last.mcu);
    EXPECT_EQ(result.mcu_position, last.mcu_position);
    EXPECT_EQ(result.fault_position, last.fault_position);
  }
  EXPECT_EQ(sink.mismatches, 0);
}

// The scan's markers and stuffed bytes, for the cuts to land on.
struct Landmarks {
  std::vector<uint64_t> stuffed;   // the FF of each FF 00
  std::vector<uint64_t> restarts;  // the FF of each RSTn
};

Landmarks landmarks_of(const Reference& r) {
  Landmarks marks;
  for (size_t i = r.frame.scan_offset; i + 1 < r.photo.size(); ++i) {
    if (r.photo[i] != 0xFF) continue;
    if (r.photo[i + 1] == 0x00) marks.stuffed.push_back(i);
    if (r.photo[i + 1] >= 0xD0 && r.photo[i + 1] <= 0xD7) marks.restarts.push_back(i);
  }
  return marks;
}

TEST_F(Snapshots, EveryCutOfTheBytesGivesTheSameBlocks) {
  const Reference& r = *with_restarts_;
  const Landmarks marks = landmarks_of(r);
  ASSERT_GE(marks.stuffed.size(), 5u);
  ASSERT_GE(marks.restarts.size(), 5u);
  const ScanDecoder decoder(r.frame);
  for (uint64_t cut = r.frame.scan_offset; cut < r.photo.size(); ++cut) {
    PieceBytes bytes(r.photo, {cut});
    ScanState state = r.first;
    CompareSink sink(r);
    const McuResult result = decoder.decode_mcus(bytes, state, sink);
    ASSERT_EQ(result.error, ScanError::kScanComplete) << "cut at " << cut;
    ASSERT_EQ(sink.mismatches, 0) << "cut at " << cut;
    ASSERT_EQ(state, r.after.back()) << "cut at " << cut;
    ASSERT_TRUE(decoder.check_end(bytes, state).ok()) << "cut at " << cut;
  }
}

TEST_F(Snapshots, ManySmallPiecesGiveTheSameBlocks) {
  for (const Reference* r : {with_restarts_, plain_}) {
    // Pieces of 1 to 7 bytes, and cuts on both sides of every FF.
    std::vector<uint64_t> cuts;
    uint32_t noise = 11;
    for (uint64_t at = r->frame.scan_offset; at < r->photo.size();) {
      cuts.push_back(at);
      noise = noise * 1103515245u + 12345u;
      at += 1 + (noise >> 16) % 7;
    }
    for (size_t i = r->frame.scan_offset; i < r->photo.size(); ++i)
      if (r->photo[i] == 0xFF) cuts.insert(cuts.end(), {i, i + 1, i + 2});
    PieceBytes bytes(r->photo, cuts);
    const ScanDecoder decoder(r->frame);
    ScanState state = r->first;
    CompareSink sink(*r);
    EXPECT_EQ(decoder.decode_mcus(bytes, state, sink).error, ScanError::kScanComplete);
    EXPECT_EQ(sink.mismatches, 0);
    EXPECT_EQ(sink.next(), r->mcus.size());
    EXPECT_TRUE(decoder.check_end(bytes, state).ok());
  }
}

// The bytes come a byte at a time: each MCU that runs out says so and
// leaves the state as it was; fed one more byte, the same state goes on.
TEST_F(Snapshots, BytesFedAByteAtATime) {
  const Reference& r = *with_restarts_;
  const ScanDecoder decoder(r.frame);
  uint64_t limit = r.frame.scan_offset;
  PieceBytes bytes(r.photo, {}, limit);
  ScanState state = r.first;
  McuBlocks mcu;
  size_t decoded = 0;
  uint64_t needs = 0;
  while (decoded < r.mcus.size()) {
    const ScanState before = state;
    const McuResult result = decoder.decode_mcu(bytes, state, mcu);
    if (result.error == ScanError::kNeedBytes) {
      ASSERT_EQ(state, before);
      // Where the bytes ran out, or the FF there whose next byte is not.
      ASSERT_GE(result.fault_position, result.mcu_position);
      ASSERT_LE(result.fault_position, limit);
      ++needs;
      bytes.set_limit(++limit);
      continue;
    }
    ASSERT_TRUE(result.ok()) << scan_error_name(result.error) << " at MCU " << decoded;
    ASSERT_TRUE(same_blocks(mcu, r.mcus[decoded]));
    ASSERT_EQ(state, r.after[decoded]);
    ++decoded;
  }
  EXPECT_GT(needs, r.mcus.size());
  EXPECT_EQ(decoder.check_end(bytes, state).error, ScanError::kNeedBytes);
  bytes.set_limit(UINT64_MAX);
  EXPECT_TRUE(decoder.check_end(bytes, state).ok());
}

// A wrong continuation tried from a snapshot, then the right one from the
// same snapshot, out of bytes that begin at its next_byte.
TEST_F(Snapshots, ResumeFromBytesThatBeginAtNextByte) {
  const Reference& r = *with_restarts_;
  const Bytes other = make_photo(synthetic_ppm(100, 70, 99), "-sample 2x2 -quality 95");
  const size_t other_scan = read_jpeg_header(other).frame.scan_offset;
  const ScanDecoder decoder(r.frame);
  int wrong_faults = 0;
  for (size_t k = 0; k + 1 < r.mcus.size(); k += 3) {
    const ScanState snapshot = r.after[k];
    const uint64_t at = snapshot.next_byte;
    // Wrong: the other photo's scan data from `at` on.
    Bytes spliced(r.photo.begin(), r.photo.begin() + static_cast<long>(at));
    spliced.insert(spliced.end(), other.begin() + static_cast<long>(other_scan), other.end());
    ContiguousScanBytes wrong(spliced);
    ScanState state = snapshot;
    CompareSink wrong_sink(r, k + 1);
    const McuResult tried = decoder.decode_mcus(wrong, state, wrong_sink, 20);
    wrong_faults += !tried.ok() || wrong_sink.mismatches > 0;

    // Right: only the bytes from `at` on exist.
    const std::span<const uint8_t> rest(r.photo.data() + at, r.photo.size() - at);
    ContiguousScanBytes right(rest, at);
    state = snapshot;
    CompareSink sink(r, k + 1);
    ASSERT_EQ(decoder.decode_mcus(right, state, sink).error, ScanError::kScanComplete)
        << "from MCU " << k + 1;
    ASSERT_EQ(sink.mismatches, 0) << "from MCU " << k + 1;
    ASSERT_TRUE(decoder.check_end(right, state).ok());
  }
  EXPECT_GT(wrong_faults, 0);
}

// The edge rows give each block the bottom row of the block above it, and
// a copy taken at a snapshot scores the MCUs after it as a whole run does.
TEST_F(Snapshots, EdgeRowsHoldTheRowAboveAndCopyWithTheState) {
  const Reference& r = *with_restarts_;
  std::vector<ComponentPlane> planes = make_planes(r.frame);
  for (const McuBlocks& mcu : r.mcus)
    for (int i = 0; i < mcu.count; ++i) put_block(planes, mcu.blocks[i]);
  EdgeRows edges(r.frame);
  std::vector<EdgeJoin> joins;
  const size_t k = r.mcus.size() / 2;
  EdgeRows at_k(r.frame);
  for (size_t m = 0; m < r.mcus.size(); ++m) {
    const McuBlocks& mcu = r.mcus[m];
    for (int i = 0; i < mcu.count; ++i) {
      const SampleBlock& block = mcu.blocks[i];
      const uint8_t* above = edges.row_above(mcu, i);
      if (block.block_row == 0) {
        ASSERT_EQ(above, nullptr);
        continue;
      }
      ASSERT_NE(above, nullptr);
      const ComponentPlane& plane = planes[block.component];
      ASSERT_EQ(std::memcmp(above, plane.row(block.block_row * 8 - 1) + block.block_column * 8, 8),
                0);
    }
    joins.push_back(join_above(mcu, edges));
    edges.keep(mcu);
    if (m == k) at_k = edges;
  }
  // Copied at MCU k, spoilt by MCUs of the wrong place, set back; and made
  // again from the planes.
  EdgeRows trial = at_k;
  for (size_t m = 0; m < 5; ++m) trial.keep(r.mcus[m]);
  EdgeRows restored = trial;
  restored.restore(planes, static_cast<uint32_t>(k + 1));
  trial = at_k;
  for (size_t m = k + 1; m < r.mcus.size(); ++m)
    for (int i = 0; i < r.mcus[m].count; ++i) {
      const SampleBlock& block = r.mcus[m].blocks[i];
      const uint8_t* kept = trial.kept_row_above(block);
      const uint8_t* again = restored.kept_row_above(block);
      if (kept && block.block_row > 0) {
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(std::memcmp(kept, again, 8), 0) << "MCU " << m << " block " << i;
      }
    }
  double sum = 0;
  for (size_t m = k + 1; m < r.mcus.size(); ++m) {
    const EdgeJoin join = join_above(r.mcus[m], trial);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(join.difference[c], joins[m].difference[c]);
      EXPECT_EQ(join.samples[c], joins[m].samples[c]);
    }
    sum += join.mean();
    trial.keep(r.mcus[m]);
  }
  // The joins of a whole photo: the MCUs' top edges, the samples inside
  // the picture. Luma: block rows 2, 4, 6, 8 of 100 columns; chroma (50 x
  // 35): rows 1 to 4 of 50.
  uint64_t samples[3] = {};
  for (const EdgeJoin& join : joins)
    for (int c = 0; c < 3; ++c) samples[c] += join.samples[c];
  EXPECT_EQ(samples[0], 400u);
  EXPECT_EQ(samples[1], 200u);
  EXPECT_EQ(samples[2], 200u);
  EXPECT_GT(sum, 0.0);
}

}  // namespace
}  // namespace sarvelt::picture::testing

namespace sarvelt::picture::testing {
namespace {

// In edge mode the decoder works out only the rows where blocks meet other
// MCUs' (the top of an MCU's first block row, the bottom of its last), close
// to the exact samples; everything else about the decoding is the same.
TEST(EdgeSamples, AreCloseToTheExactRowsWhereBlocksMeetOtherMcus) {
  SKIP_WITHOUT_PHOTO_TOOLS();
  for (const char* options : {"-sample 2x2 -quality 92", "-sample 2x1 -quality 100",
                              "-sample 1x1 -quality 75 -restart 1", "-grayscale"}) {
    SCOPED_TRACE(options);
    const Bytes photo = make_photo(synthetic_ppm(123, 77, 9), options);
    const JpegHeader header = read_jpeg_header(photo);
    ASSERT_EQ(header.fault, HeaderFault::kNone);
    const ScanDecoder exact(header.frame);
    const ScanDecoder edges(header.frame, ScanDecoder::Samples::kEdges);
    ContiguousScanBytes bytes(photo);
    ScanState a = exact.start(header.frame.scan_offset);
    ScanState b = a;
    McuBlocks x;
    McuBlocks y;
    int largest = 0;
    for (;;) {
      const McuResult rx = exact.decode_mcu(bytes, a, x);
      const McuResult ry = edges.decode_mcu(bytes, b, y);
      ASSERT_EQ(rx.error, ry.error);
      ASSERT_TRUE(a == b);
      if (!rx.ok()) break;
      for (int i = 0; i < x.count; ++i) {
        const FrameComponent& c = header.frame.components[x.blocks[i].component];
        const uint32_t rows = header.frame.blocks_per_mcu == 1 ? 1 : c.v;
        const uint32_t in_mcu = x.blocks[i].block_row % rows;
        for (int s = 0; s < 8; ++s) {
          if (in_mcu == 0)
            largest = std::max(largest, std::abs(x.blocks[i].samples[s] - y.blocks[i].samples[s]));
          if (in_mcu == rows - 1)
            largest = std::max(largest, std::abs(x.blocks[i].samples[56 + s] -
                                                 y.blocks[i].samples[56 + s]));
        }
      }
    }
    EXPECT_EQ(a.mcu, exact.mcu_count());
    EXPECT_LE(largest, 2);
  }
}

}  // namespace
}  // namespace sarvelt::picture::testing
