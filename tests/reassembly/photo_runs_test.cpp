// SPDX-License-Identifier: GPL-3.0-or-later
// The photos' runs of clusters decoded from a small ring, as the pass waits
// for them cluster by cluster: where each run ends, the copy that tries on
// after a break, and the bytes read again on the pass's thread alone; the
// same with no thread beside the pass and with several.
#include "reassembly/photo_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "reassembly/flat_photos.h"

namespace sarvelt {
namespace {

using testing::Bytes;
using Phase = PhotoJoiner::Phase;

constexpr uint32_t kClusterSectors = 2;
constexpr size_t kCluster = kClusterSectors * 512;
constexpr uint64_t kFirst = 0x40;

// The card's sectors read again, with the threads that read them.
class CardSectors : public SectorSource {
 public:
  explicit CardSectors(const Bytes& card) : card_(card) {}
  bool read(uint64_t sector, uint32_t count, uint8_t* out) override {
    threads.push_back(std::this_thread::get_id());
    const size_t at = static_cast<size_t>(sector - kFirst) * 512;
    for (size_t i = 0; i < size_t{count} * 512; ++i)
      out[i] = at + i < card_.size() ? card_[at + i] : 0;
    return true;
  }
  std::vector<std::thread::id> threads;

 private:
  const Bytes& card_;
};

char phase_letter(Phase phase) { return "DSWJL"[static_cast<int>(phase)]; }

// The photo at kFirst followed by the pass: at each cluster, g its run went
// on through it, e it ended there (s: by another photo's start); then the
// photo's phase (D, S, W, J, L) as the run gives it back. After a break,
// for each cluster the copy's run goes through: - tried and not taken, t
// taken, g decoded on; e where it ended, then its phase. The pieces of the
// photo as it ends.
struct Passed {
  std::string clusters;
  std::vector<PhotoPiece> pieces;
  size_t reads = 0;
  bool reads_on_the_pass = true;
};

Passed pass(const Bytes& card, const std::vector<uint64_t>& starts, int workers) {
  const uint64_t end = kFirst + card.size() / 512;
  ChunkRing ring(kFirst, end, kClusterSectors, 2);
  while (ring.can_read(kFirst)) {
    const uint64_t sector = ring.next_chunk();
    std::copy_n(card.begin() + static_cast<long>((sector - kFirst) * 512),
                size_t{ring.next_chunk_length()} * 512, ring.next_chunk_bytes());
    for (uint64_t start : starts)
      if (start >= sector && start < sector + ring.next_chunk_length()) ring.mark_start(start);
    ring.publish_next();
  }
  CardSectors disk(card);
  Passed p;
  {
    PhotoRuns runs(ring, disk, workers);
    runs.bytes_added();
    auto photo = std::make_unique<PhotoJoiner>(static_cast<uint32_t>(kFirst), card,
                                               runs.source());
    PhotoRuns::Run* run = runs.start(std::move(photo));
    // The photo back from `r`: its phase and pieces; the run of its copy.
    const auto back = [&](PhotoRuns::Run* r) {
      PhotoRuns::Run* its_copy;
      std::unique_ptr<PhotoJoiner> joiner = runs.take(r, &its_copy);
      p.clusters += phase_letter(joiner->phase());
      p.pieces.assign(joiner->pieces().begin(), joiner->pieces().end());
      return its_copy;
    };
    uint64_t cluster = kFirst;
    PhotoRuns::Run* copy = nullptr;
    for (; cluster < end; cluster += kClusterSectors) {
      const PhotoRuns::Passage passage = runs.wait(run, cluster);
      if (!passage.ended) {
        p.clusters += 'g';
        continue;
      }
      // A cluster where another photo starts is never the photo's.
      const bool by_start = std::find(starts.begin(), starts.end(), cluster) != starts.end();
      if (by_start) {
        EXPECT_FALSE(passage.held);
      }
      p.clusters += by_start ? 's' : 'e';
      copy = back(run);
      break;
    }
    if (copy != nullptr) {
      p.clusters += ' ';
      for (cluster += kClusterSectors; cluster < end && copy != nullptr;
           cluster += kClusterSectors) {
        const PhotoRuns::Passage passage = runs.wait(copy, cluster);
        // Workers may have decoded further on meanwhile: a cluster taken
        // past this one is not taken yet as far as this cluster goes.
        const uint64_t taken = runs.taken(copy);
        const bool took = taken == cluster;
        const bool trying = taken == PhotoRuns::kNothingTaken || taken >= cluster;
        if (!passage.ended || took) p.clusters += !trying ? 'g' : took ? 't' : '-';
        if (!passage.ended) continue;
        if (!took) p.clusters += 'e';
        runs.discard(back(copy));
        copy = nullptr;
      }
      // Still trying at the card's end.
      runs.discard(copy);
    }
  }
  p.reads = disk.threads.size();
  for (const std::thread::id& id : disk.threads)
    p.reads_on_the_pass = p.reads_on_the_pass && id == std::this_thread::get_id();
  return p;
}

Bytes card_of(const std::vector<Bytes>& parts) {
  Bytes card;
  for (const Bytes& part : parts) card.insert(card.end(), part.begin(), part.end());
  card.resize((card.size() + kCluster - 1) / kCluster * kCluster + kCluster, 0);
  return card;
}

TEST(PhotoRuns, DecodeEachPhotosRunAheadOfThePassAsThePassAloneWould) {
  const Bytes photo =
      testing::flat_photo(16, 160, [](uint32_t r, uint32_t c) { return testing::steps(r, c, 8); })
          .bytes;
  const size_t n = (photo.size() + kCluster - 1) / kCluster;
  ASSERT_GE(n, 5u);
  Bytes text(kCluster, 0);
  const std::string line = "kept 0001\r\n";
  std::copy(line.begin(), line.end(), text.begin());
  const Bytes head = testing::clusters_of(photo, 0, 2, kCluster);
  const Bytes tail = testing::clusters_of(photo, 2, n, kCluster);
  const std::string rest(n - 4, 'g');
  struct Case {
    const char* label;
    Bytes card;
    std::vector<uint64_t> starts;  // where other photos start
    std::string clusters;
    size_t pieces;
    bool read_again;  // the rows above a break were worked out again
  };
  const Case cases[] = {
      {"OnePiece", card_of({photo}), {}, std::string(n - 1, 'g') + "eW", 1, false},
      // The break: the photo goes back to the pass searching, its copy
      // takes the cluster after the text and decodes on to the end.
      {"TwoPieces", card_of({head, text, tail}), {}, "gge" "S t" + rest + "eJ", 2, true},
      // The other photo's cluster is never tried.
      {"AnotherPhotoStartsBetween",
       card_of({head, text, text, tail}),
       {kFirst + 2 * kClusterSectors},
       "ggsS -t" + rest + "eJ",
       2,
       true},
      // Nothing after the break continues it: the copy tries every cluster
      // up to the ring's end.
      {"NoNextPiece", card_of({head, text, text}), {}, "ggeS --", 1, true},
  };
  for (const Case& c : cases) {
    for (int workers : {0, 3}) {
      SCOPED_TRACE(std::string(c.label) + ", threads beside the pass: " + std::to_string(workers));
      const Passed p = pass(c.card, c.starts, workers);
      EXPECT_EQ(p.clusters, c.clusters);
      EXPECT_EQ(p.pieces.size(), c.pieces);
      EXPECT_EQ(p.reads > 0, c.read_again);
      EXPECT_TRUE(p.reads_on_the_pass);
    }
  }
}

}  // namespace
}  // namespace sarvelt
