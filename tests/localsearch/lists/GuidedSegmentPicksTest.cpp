// The neighbour-guided placements of the position picker: two segments of
// one list, the second placed next to a close value of the first one's
// ends, as the candidate lists of the list's distance propose them; and
// the block trim to marked ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/routing/DistanceFixture.h"

namespace vorlan::guided_segment_picks_test {

using namespace testing_collections;
using testing_distances::MatrixDistance;
using Items = std::vector<std::int64_t>;

constexpr std::uint32_t kValues = 30;

CollectionModel oneList() {
  CollectionModel m;
  m.nbValues = kValues;
  m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  return m;
}

// One list with a random distance (no zero between two values) and
// candidate lists of `nearest` entries per item.
struct Harness : testing_lists::ListStructures {
  Harness(std::uint32_t seed, std::int32_t nearest) : ListStructures(oneList(), seed) {
    std::mt19937 rng(seed);
    std::vector<std::vector<double>> between(kValues, std::vector<double>(kValues, 0.0));
    for (std::uint32_t a = 0; a < kValues; ++a) {
      for (std::uint32_t b = 0; b < kValues; ++b) {
        if (a != b) between[a][b] = static_cast<double>(1 + rng() % 1000);
      }
    }
    auto matrix = std::make_unique<MatrixDistance>(std::move(between), std::vector<double>(kValues, 0.0),
                                                   std::vector<double>(kValues, 0.0));
    candidates = std::make_unique<CandidateLists>(*matrix);
    distance = useDistance(std::move(matrix));
    CandidateLists::BuildSettings settings;
    settings.perItemBudget = std::uint64_t{kValues} * kValues + 1;
    settings.nearestLimit = nearest;
    RandomGenerator buildRandom(seed + 7);
    candidates->build(ctx.dag(), buildRandom, settings);
    distance->setCandidateLists(candidates.get());
  }
  NodeIndex list() const { return ctx.collection(0); }
  std::int64_t positionOf(std::int64_t v) const {
    return static_cast<const NodeListVar&>(ctx.dag().handler(list())).tentativePositionOf(v);
  }

  MatrixDistance* distance = nullptr;
  std::unique_ptr<CandidateLists> candidates;
};

SegmentRequest request(std::uint32_t lo, std::uint32_t hi, std::uint32_t kind, bool reversed = false) {
  SegmentRequest r;
  r.minLength = lo;
  r.maxLength = hi;
  r.kind = kind;
  r.reversed = reversed ? 1 : 0;
  return r;
}

// With one candidate per item, the second segment starts right after the
// nearest predecessor of the first segment's first value or ends right
// before the nearest successor of its last value whenever one of these
// starts fits its room; it is placed at random only when neither does.
TEST(GuidedSegmentPicksTest, SecondSegmentStartsNextToACloseValue) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "first request reversed" : "first request plain");
    Harness h(3, 1);
    std::mt19937 rng(8);
    Items items(kValues);
    for (std::uint32_t v = 0; v < kValues; ++v) items[v] = v;
    const std::vector<SegmentRequest> requests = {request(1, 3, SegmentRequest::kInner, reversed),
                                                  request(1, 3, SegmentRequest::kInner)};
    std::vector<ListSegment> out;
    int guided = 0;
    for (int t = 0; t < 400; ++t) {
      std::shuffle(items.begin(), items.end(), rng);
      h.setLists({items});
      ASSERT_TRUE(h.lists.picker().placeSegments(h.list(), requests, out, false, ListPositionPicker::kNoPosition,
                                                 h.candidates.get()));
      const ListSegment& a = out[0];
      const ListSegment& b = out[1];
      ASSERT_LE(a.end(), b.start);
      const std::int64_t first = items[reversed ? a.end() - 1 : a.start];
      const std::int64_t last = items[reversed ? a.start : a.end() - 1];
      const NeighborView in = h.candidates->inView(static_cast<std::uint64_t>(first), CandidateLists::kBoth);
      const NeighborView outs = h.candidates->outView(static_cast<std::uint64_t>(last), CandidateLists::kBoth);
      ASSERT_EQ(in.size(), 1u);
      ASSERT_EQ(outs.size(), 1u);
      const std::int64_t after = h.positionOf(static_cast<std::int64_t>(in.at(0).item)) + 1;
      const std::int64_t before = h.positionOf(static_cast<std::int64_t>(outs.at(0).item)) - b.length;
      const auto fits = [&](std::int64_t s) { return s >= a.end() && s + b.length <= kValues; };
      if (fits(after) || fits(before)) {
        EXPECT_TRUE(b.start == after || b.start == before) << "start " << b.start << " after " << after
                                                           << " before " << before;
        ++guided;
      }
    }
    EXPECT_GT(guided, 20);
  }
}

// The ends of the placed segment must be values: a hole (the undefined
// position a value left when it moved) raises the error of its end. The
// segment placed first is [0, 2) of [hole, w, z], the second goes at the
// tail: the right end (w) is read first, then the left one (the hole);
// reversed, the ends swap.
TEST(GuidedSegmentPicksTest, AHoleAtAnEndRaisesItsError) {
  const struct {
    const char* name;
    std::uint32_t length;
    bool reversed;
    const char* message;
  } cases[] = {
      {"hole at the left end", 2, false, "LeftValue is invalid"},
      {"hole at the right end of a reversed segment", 2, true, "RightValue is invalid"},
      {"a one-value segment on the hole", 1, false, "RightValue is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(5, 4);
    h.setLists({{4, 9, 6}});
    // 4 moves onto 9's position: position 0 is undefined.
    h.ctx.dag().setListElement(h.list(), 1, 4.0);
    const std::vector<SegmentRequest> requests = {request(c.length, c.length, SegmentRequest::kInner, c.reversed),
                                                  request(1, 1, SegmentRequest::kTail)};
    std::vector<ListSegment> out;
    // The first segment's room ends one before the tail request's value.
    if (c.length == 1) {
      // A one-value first segment can also land on 4 at position 1: the
      // hole is met on some of the draws.
      int raised = 0;
      for (int t = 0; t < 100; ++t) {
        try {
          h.lists.picker().placeSegments(h.list(), requests, out, false, ListPositionPicker::kNoPosition,
                                         h.candidates.get());
        } catch (const KernelError& e) {
          EXPECT_STREQ(e.what(), c.message);
          ++raised;
        }
      }
      EXPECT_GT(raised, 0);
      continue;
    }
    try {
      h.lists.picker().placeSegments(h.list(), requests, out, false, ListPositionPicker::kNoPosition,
                                     h.candidates.get());
      ADD_FAILURE() << "no error";
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Without candidate lists nothing reads the ends.
    EXPECT_TRUE(h.lists.picker().placeSegments(h.list(), requests, out, false, ListPositionPicker::kNoPosition));
  }
}

TEST(GuidedSegmentPicksTest, TrimKeepsTheMarkedEnds) {
  Harness h(1, 4);
  h.setLists({{5, 1, 7, 2, 8, 3}});
  const CollectionData<double>* value = collectionDataOf<double>(h.ctx.dag(), h.list());
  std::vector<std::uint8_t> marked(kValues, 0);
  marked[7] = marked[8] = 1;
  const struct {
    const char* name;
    std::vector<std::uint8_t> table;
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t trimmedStart;
    std::uint32_t trimmedLength;
  } cases[] = {
      {"no table keeps the block", {}, 0, 6, 0, 6},
      {"both ends move in", marked, 0, 6, 2, 3},
      {"a marked block stays", marked, 2, 3, 2, 3},
      {"no marked value empties it", marked, 0, 2, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListSegment block{h.list(), value, c.start, c.length};
    ListPositionPicker::trimBlockToMarkedEnds(block, c.table);
    EXPECT_EQ(block.start, c.trimmedStart);
    EXPECT_EQ(block.length, c.trimmedLength);
  }
}

}  // namespace vorlan::guided_segment_picks_test
