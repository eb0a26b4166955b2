// The exclusion gauge move on set decisions and collection families.
#include "localsearch/moves/set/SetGaugeMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/ExclusionGauges.h"
#include "localsearch/moves/SetMoveHarness.h"

namespace vorlan::set_gauge_moves_test {

using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;

// Names a gauge by collection index, because node ids exist only once the harness has built the
// model; GaugedModel turns the index into a node.
struct GaugeSpec {
  std::uint32_t set;  // collection index; kFamily for the first family
  std::vector<std::uint32_t> values;
  std::uint32_t minimum;
  std::uint32_t maximum;
};
// Lies far above any collection index these tests use, so it cannot be mistaken for one.
constexpr std::uint32_t kFamily = 1000;

// Bundles a harness with its gauges. The fields keep a pointer to the gauges member, so an
// instance must stay where it was built and must outlive the moves made on its structure.
struct GaugedModel {
  // Multiplying by an odd factor modulo 2^32 maps distinct seeds to distinct seeds. The harness is
  // initialised first because the gauges are constructed from its fields.
  GaugedModel(CollectionModel model, const Contents& start, const std::vector<GaugeSpec>& specs, std::uint32_t seed)
      : h(std::move(model), start, {}, seed * 2654435761u), gauges(h.fields) {
    for (const GaugeSpec& g : specs) {
      const NodeIndex node = g.set == kFamily ? h.context.family(0) : h.context.collection(g.set);
      // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot be
      // used in a constructor.
      EXPECT_TRUE(gauges.add(ExclusionGauge{node, g.values, g.minimum, g.maximum}));
    }
    // Attached before the tests construct their move on h.structure, so the move meets fields that
    // already carry the gauges.
    h.fields.exclusionGauges = &gauges;
  }
  // Counts the distinct gauge values held by the spec's set. For the family a value counts once if
  // at least one collection has it: contents {{1}, {2}} and values {1, 2, 3} give 2.
  std::uint32_t heldBy(const Contents& contents, const GaugeSpec& g) const {
    std::uint32_t n = 0;
    for (const std::uint32_t v : g.values) {
      bool held = false;
      if (g.set == kFamily) {
        for (const auto& c : contents) held = held || std::count(c.begin(), c.end(), v) > 0;
      } else {
        held = std::count(contents[g.set].begin(), contents[g.set].end(), v) > 0;
      }
      n += held ? 1 : 0;
    }
    return n;
  }
  // Must stay declared before gauges, which is initialised from h.fields.
  SetMoveHarness h;
  ExclusionGauges gauges;
};

// A non-empty specs replaces the default collections and must hold one entry per set, because the
// family refers to the members 0 .. sets - 1 by index.
CollectionModel partition(std::uint32_t sets, std::uint32_t values, std::vector<CollectionSpec> specs = {}) {
  CollectionModel m;
  m.nbValues = values;
  m.collections = specs.empty() ? std::vector<CollectionSpec>(sets) : std::move(specs);
  FamilySpec f;
  for (std::uint32_t i = 0; i < sets; ++i) f.members.push_back(i);
  m.families = {f};
  return m;
}

// Set 0 holds every gauge value (1, 2, 3): nothing can come in, and one
// goes out (to set 1, keeping the partition) only above the minimum.
TEST(SetGaugeMovesTest, ANodeHoldingEveryGaugeValueGivesOneUpOnlyAboveItsMinimum) {
  struct Case {
    std::uint32_t minimum;
    bool givesUp;
  };
  // Set 0 starts with 3 gauge values. Giving one up leaves 2, which is below a minimum of 3 but
  // allowed by a minimum of 2 or 0.
  for (const Case c : {Case{3, false}, Case{2, true}, Case{0, true}}) {
    SCOPED_TRACE(c.minimum);
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
      const Contents start{{1, 2, 3}, {0, 4}};
      const GaugeSpec g{0, {1, 2, 3}, c.minimum, 3};
      GaugedModel m(partition(2, 5), start, {g}, seed);
      MoveSetExclusionGauge move(10, m.h.structure);
      // Success does not imply a change: with minimum 3 the move still returns true while the set
      // keeps its 3 values.
      ASSERT_TRUE(move.apply(nullptr));
      EXPECT_EQ(move.valueIn(), MoveSetExclusionGauge::kNone);
      const Contents after = m.h.context.contents();
      EXPECT_EQ(m.heldBy(after, g), c.givesUp ? 2u : 3u) << testing::PrintToString(after);
      EXPECT_TRUE(m.h.context.feasibleByRecount()) << testing::PrintToString(after);
      m.h.settle(move, false);
    }
  }
}

// Set 0 holds none of the gauge values: none goes out; one comes in (out
// of the set that held it) when the maximum allows.
TEST(SetGaugeMovesTest, ANodeHoldingNoGaugeValueNeverGivesOneUp) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    const Contents start{{0}, {1, 2, 3, 4}};
    // With 0 values held and a maximum of 1, exactly one of 1, 2 and 3 can enter, so the count
    // after the move must be 1.
    const GaugeSpec g{0, {1, 2, 3}, 0, 1};
    GaugedModel m(partition(2, 5), start, {g}, seed);
    MoveSetExclusionGauge move(10, m.h.structure);
    ASSERT_TRUE(move.apply(nullptr));
    EXPECT_EQ(move.valueOut(), MoveSetExclusionGauge::kNone);
    const Contents after = m.h.context.contents();
    EXPECT_EQ(m.heldBy(after, g), 1u);
    // Value 0 is outside the gauge, so making room by pushing it out would be wrong.
    EXPECT_EQ(std::count(after[0].begin(), after[0].end(), 0), 1);
    EXPECT_TRUE(m.h.context.feasibleByRecount()) << testing::PrintToString(after);
    m.h.settle(move, false);
  }
}

// Set 0 has room for one value and holds 0: the gauge value it would take
// breaks its size limit, and the move fails.
TEST(SetGaugeMovesTest, AnAdditionBreakingAPackingLimitFailsTheMove) {
  CollectionSpec one;
  // At most one value: adding 1 or 2 next to 0 would make a count of 2. The gauge's own maximum of
  // 2 would allow it, so only the size limit can stop the move.
  one.count = std::make_pair(0.0, 1.0);
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    const GaugeSpec g{0, {1, 2}, 0, 2};
    GaugedModel m(partition(2, 4, {one, CollectionSpec{}}), {{0}, {1, 2, 3}}, {g}, seed);
    MoveSetExclusionGauge move(10, m.h.structure);
    EXPECT_FALSE(move.apply(nullptr));
    // The outcome is reported even after a failed apply; the contents are compared only
    // afterwards.
    m.h.settle(move, false);
    EXPECT_EQ(m.h.context.contents(), (Contents{{0}, {1, 2, 3}}));
  }
}

// Random partitions with a gauge on one set and needed values: every
// applied move keeps the needed values in place, the partition whole and
// the gauge, when it held, within its bounds.
TEST(SetGaugeMovesTest, OracleAppliedMovesKeepNeededValuesAndGaugeBounds) {
  std::mt19937 rng(20270102);
  int changed = 0;
  for (int instance = 0; instance < 40; ++instance) {
    // Gives 2 to 4 sets over 4 to 8 values.
    const std::uint32_t k = 2 + rng() % 3;
    const std::uint32_t n = 4 + rng() % 5;
    std::vector<CollectionSpec> specs(k);
    Contents start(k);
    for (std::uint32_t v = 0; v < n; ++v) start[rng() % k].push_back(v);
    for (std::uint32_t i = 0; i < k; ++i) {
      // The needed value is drawn from what the set already holds, so the start satisfies every
      // such requirement.
      if (!start[i].empty() && rng() % 2 == 0) specs[i].needed = {start[i].front()};
    }
    std::vector<GaugeSpec> gauges;
    for (int j = 0; j < 1; ++j) {
      GaugeSpec g{static_cast<std::uint32_t>(rng() % k), {}, 0, 0};
      for (std::uint32_t v = 0; v < n; ++v) {
        if (rng() % 2 == 0) g.values.push_back(v);
      }
      if (g.values.empty()) g.values.push_back(0);
      const auto size = static_cast<std::uint32_t>(g.values.size());
      g.minimum = static_cast<std::uint32_t>(rng() % (size + 1));
      // Keeps 0 <= minimum <= maximum <= size. For size 3 and minimum 2 the remainder is taken
      // modulo 2, so the maximum is 2 or 3.
      g.maximum = g.minimum + static_cast<std::uint32_t>(rng() % (size - g.minimum + 1));
      gauges.push_back(g);
    }
    std::ostringstream describe;
    describe << "start " << testing::PrintToString(start);
    for (const GaugeSpec& g : gauges) {
      describe << "; gauge s" << g.set << " " << testing::PrintToString(g.values) << " in [" << g.minimum << ", "
               << g.maximum << "]";
    }
    SCOPED_TRACE(describe.str());
    GaugedModel m(partition(k, n, specs), start, gauges, static_cast<std::uint32_t>(instance + 1));
    MoveSetExclusionGauge move(10, m.h.structure);
    for (int step = 0; step < 100; ++step) {
      const Contents before = m.h.context.contents();
      const bool applied = move.apply(nullptr);
      const Contents after = m.h.context.contents();
      if (applied) {
        // Counts real changes only, because a successful apply may leave the contents as they
        // were.
        changed += after != before ? 1 : 0;
        for (std::uint32_t i = 0; i < k; ++i) {
          for (const std::int64_t v : specs[i].needed) EXPECT_EQ(std::count(after[i].begin(), after[i].end(), v), 1);
        }
        EXPECT_TRUE(m.h.context.feasibleByRecount()) << testing::PrintToString(after);
        for (const GaugeSpec& g : gauges) {
          const std::uint32_t was = m.heldBy(before, g);
          // The random start need not respect the gauge, so a step is judged only when the count
          // was within bounds before it. With bounds [2, 3] and 0 values held, the step is
          // skipped.
          if (was < g.minimum || was > g.maximum) continue;
          const std::uint32_t now = m.heldBy(after, g);
          EXPECT_GE(now, g.minimum) << testing::PrintToString(after);
          EXPECT_LE(now, g.maximum) << testing::PrintToString(after);
        }
      }
      // About half of the applied moves are kept, so the walk leaves the start and later steps see
      // other states. The random number is drawn only when the move applied.
      m.h.settle(move, applied && rng() % 2 == 0);
    }
  }
  // Guards against a vacuous pass: if the move hardly ever changed anything, the checks above
  // would prove little.
  EXPECT_GT(changed, 100);
}

}  // namespace vorlan::set_gauge_moves_test
