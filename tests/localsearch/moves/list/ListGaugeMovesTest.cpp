#include "localsearch/moves/list/ListGaugeMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/ExclusionGauges.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/routing/DistanceFixture.h"

namespace vorlan::list_gauge_moves_test {

using testing_collections::CollectionModel;
using testing_collections::Tie;
using Items = std::vector<std::int64_t>;
using Contents = std::vector<Items>;
using testing_distances::MatrixDistance;

// Integer distances in [0, 100) over n items, asymmetric, with route ends.
std::unique_ptr<MatrixDistance> randomMatrix(std::uint32_t n, std::mt19937& rng) {
  const auto draw = [&] { return static_cast<double>(rng() % 100); };
  std::vector<std::vector<double>> between(n, std::vector<double>(n));
  std::vector<double> start(n);
  std::vector<double> end(n);
  for (auto& row : between) {
    for (double& x : row) x = draw();
  }
  for (double& x : start) x = draw();
  for (double& x : end) x = draw();
  return std::make_unique<MatrixDistance>(std::move(between), std::move(start), std::move(end));
}

// k counted lists under one partition of 0 .. n - 1 and one gauge on list
// 0 over `values`; the objective counts the non-empty lists.
struct Harness : testing_lists::ListStructures {
  Harness(std::uint32_t k, std::uint32_t values, std::vector<std::uint32_t> gaugeValues, std::uint32_t minimum,
          std::uint32_t maximum, std::uint32_t seed)
      : ListStructures(
            testing_collections::tiedModel(k, values, Tie::Partition, std::pair<double, double>{0, values}, true),
            seed),
        gauges(fields),
        gaugeValues_(gaugeValues),
        n(values) {
    EXPECT_TRUE(gauges.add(ExclusionGauge{ctx.collection(0), std::move(gaugeValues), minimum, maximum}));
    fields.exclusionGauges = &gauges;
  }
  Dag& dag() { return ctx.dag(); }
  void evaluate() { dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false}); }
  std::uint32_t held(const Contents& c) const {
    return static_cast<std::uint32_t>(std::count_if(c[0].begin(), c[0].end(), [&](std::int64_t v) {
      return std::find(gaugeValues_.begin(), gaugeValues_.end(), static_cast<std::uint32_t>(v)) != gaugeValues_.end();
    }));
  }

  ExclusionGauges gauges;
  std::vector<std::uint32_t> gaugeValues_;
  std::uint32_t n;
};

std::string text(const Contents& contents) {
  std::ostringstream os;
  for (const Items& l : contents) os << CollectionModel::listText(l);
  return os.str();
}

bool partitionHolds(const Contents& contents, std::uint32_t n) {
  std::vector<int> seen(n, 0);
  for (const Items& l : contents) {
    for (const std::int64_t v : l) {
      if (v < 0 || v >= static_cast<std::int64_t>(n) || seen[static_cast<std::size_t>(v)]++ != 0) return false;
    }
  }
  return std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; });
}

TEST(MoveListExclusionGaugeTest, BelowItsMinimumAGaugeNeverLosesAValueAboveItsMaximumNeverGainsOne) {
  struct Case {
    const char* name;
    Contents start;
    std::uint32_t minimum;
    std::uint32_t maximum;
    bool applies;  // some draw changes the lists
  };
  // The gauge is over the values 0 to 3 on list 0.
  const std::vector<Case> cases = {
      {"one held, minimum two", {{0, 4}, {1, 2, 3, 5}}, 2, 4, true},
      {"three held, maximum two", {{0, 1, 2, 4}, {3, 5}}, 0, 2, true},
      {"all held at the minimum: nothing can leave", {{0, 1, 2, 3}, {4, 5}}, 4, 4, false},
      {"none held at the maximum: nothing can enter", {{4}, {0, 1, 2, 3, 5}}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::int32_t mode :
         {MoveListExclusionGauge::kInPlace, MoveListExclusionGauge::kRandom, MoveListExclusionGauge::kBest}) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      Harness h(2, 6, {0, 1, 2, 3}, c.minimum, c.maximum, 11);
      std::mt19937 rng(7);
      h.useDistance(randomMatrix(6, rng));
      h.setLists(c.start);
      const std::uint32_t before = h.held(c.start);
      MoveListExclusionGauge move("MoveListExclusionGauge", 10, h.lists, mode);
      bool applied = false;
      for (int i = 0; i < 50; ++i) {
        if (move.apply(nullptr)) {
          applied = true;
          const Contents now = h.ctx.contents();
          if (before < c.minimum) {
            EXPECT_GE(h.held(now), before) << text(now);
          }
          if (before > c.maximum) {
            EXPECT_LE(h.held(now), before) << text(now);
          }
          if (before >= c.minimum && before <= c.maximum) {
            EXPECT_GE(h.held(now), c.minimum) << text(now);
            EXPECT_LE(h.held(now), c.maximum) << text(now);
          }
          EXPECT_TRUE(partitionHolds(now, 6)) << text(now);
        }
        h.dag().rollback();
        ASSERT_EQ(h.ctx.contents(), c.start);
      }
      EXPECT_EQ(applied, c.applies);
    }
  }
}

TEST(MoveListExclusionGaugeTest, InPlaceTheIncomingValueTakesTheOutgoingValuesPosition) {
  Harness h(2, 6, {0, 1}, 1, 1, 5);
  h.setLists({{4, 0, 5}, {2, 1, 3}});
  MoveListExclusionGauge move("MoveListExclusionGauge", 10, h.lists, MoveListExclusionGauge::kInPlace);
  ASSERT_TRUE(move.apply(nullptr));
  EXPECT_EQ(h.ctx.contents(), (Contents{{4, 1, 5}, {2, 0, 3}}));
}

TEST(MoveListExclusionGaugeOracleTest, AppliedMovesKeepThePartitionTheGaugeBoundsAndTheEvaluation) {
  std::mt19937 rng(31337);
  int applied = 0;
  for (int instance = 0; instance < 30; ++instance) {
    const std::uint32_t k = 2 + rng() % 3;
    const std::uint32_t n = 4 + rng() % 10;
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (rng() % 2 == 0) values.push_back(v);
    }
    if (values.empty()) values.push_back(0);
    const auto size = static_cast<std::uint32_t>(values.size());
    const std::uint32_t minimum = rng() % (size + 1);
    const std::uint32_t maximum = minimum + rng() % (size - minimum + 1);
    Harness h(k, n, values, minimum, maximum, static_cast<std::uint32_t>(rng()));
    Contents committed(k);
    for (std::uint32_t v = 0; v < n; ++v) committed[rng() % k].push_back(v);
    h.setLists(committed);
    h.evaluate();
    h.dag().commit();
    const std::int32_t mode = instance % 2 == 0 ? MoveListExclusionGauge::kInPlace : MoveListExclusionGauge::kRandom;
    MoveListExclusionGauge move("MoveListExclusionGauge", 10, h.lists, mode);
    for (int s = 0; s < 40; ++s) {
      const std::string where = "instance " + std::to_string(instance) + " step " + std::to_string(s) + " " +
                                text(committed) + " min " + std::to_string(minimum) + " max " + std::to_string(maximum);
      const std::uint32_t before = h.held(committed);
      const bool ok = move.apply(nullptr);
      const Contents now = h.ctx.contents();
      if (!ok) {
        h.dag().rollback();
        ASSERT_EQ(h.ctx.contents(), committed) << where;
        continue;
      }
      ++applied;
      ASSERT_TRUE(partitionHolds(now, n)) << where << " -> " << text(now);
      const std::uint32_t after = h.held(now);
      if (before < minimum) {
        ASSERT_GE(after, before) << where;
      }
      if (before > maximum) {
        ASSERT_LE(after, before) << where;
      }
      if (before >= minimum && before <= maximum) {
        ASSERT_TRUE(after >= minimum && after <= maximum) << where;
      }
      h.evaluate();
      const auto nonEmpty =
          static_cast<double>(std::count_if(now.begin(), now.end(), [](const Items& l) { return !l.empty(); }));
      ASSERT_EQ(h.dag().tValue(h.ctx.objective()), nonEmpty) << where;
      if (rng() % 2 == 0) {
        h.dag().commit();
        committed = now;
      } else {
        h.dag().rollback();
      }
      ASSERT_EQ(h.ctx.contents(), committed) << where;
    }
  }
  EXPECT_GT(applied, 200);
}

TEST(MoveListExclusionGaugeTest, TheBestModeNeedsADistance) {
  Harness h(2, 6, {0, 1}, 1, 1, 5);
  EXPECT_TRUE(MoveListExclusionGauge::isApplicable(h.lists, MoveListExclusionGauge::kInPlace));
  EXPECT_FALSE(MoveListExclusionGauge::isApplicable(h.lists, MoveListExclusionGauge::kBest));
  h.setLists({{4, 0, 5}, {2, 1, 3}});
  MoveListExclusionGauge unmapped("MoveListExclusionGaugeBest", 10, h.lists, MoveListExclusionGauge::kBest);
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(unmapped.apply(nullptr));
    h.dag().rollback();
    ASSERT_EQ(h.ctx.contents(), (Contents{{4, 0, 5}, {2, 1, 3}}));
  }
  std::mt19937 rng(3);
  h.useDistance(randomMatrix(6, rng));
  EXPECT_TRUE(MoveListExclusionGauge::isApplicable(h.lists, MoveListExclusionGauge::kBest));
}

// Every list that received a value holds it at a cheapest position: the
// list equals its former content without the values it gave up, with the
// new value inserted, and its route is as short as the shortest of all
// insertion positions.
TEST(MoveListExclusionGaugeOracleTest, TheBestModeInsertsEachIncomingValueAtItsCheapestPosition) {
  std::mt19937 rng(4242);
  int inserted = 0;
  for (int instance = 0; instance < 30; ++instance) {
    const std::uint32_t k = 2 + rng() % 3;
    const std::uint32_t n = 4 + rng() % 9;
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (rng() % 2 == 0) values.push_back(v);
    }
    if (values.empty()) values.push_back(0);
    const auto size = static_cast<std::uint32_t>(values.size());
    const std::uint32_t minimum = rng() % (size + 1);
    const std::uint32_t maximum = minimum + rng() % (size - minimum + 1);
    Harness h(k, n, values, minimum, maximum, static_cast<std::uint32_t>(rng()));
    const MatrixDistance& distance = *h.useDistance(randomMatrix(n, rng));
    Contents committed(k);
    for (std::uint32_t v = 0; v < n; ++v) committed[rng() % k].push_back(v);
    h.setLists(committed);
    h.evaluate();
    h.dag().commit();
    MoveListExclusionGauge move("MoveListExclusionGaugeBest", 10, h.lists, MoveListExclusionGauge::kBest);
    for (int s = 0; s < 40; ++s) {
      const std::string where = "instance " + std::to_string(instance) + " step " + std::to_string(s) + " " +
                                text(committed) + " min " + std::to_string(minimum) + " max " + std::to_string(maximum);
      SCOPED_TRACE(where);
      const std::uint32_t before = h.held(committed);
      const bool ok = move.apply(nullptr);
      const Contents now = h.ctx.contents();
      if (ok) {
        ASSERT_TRUE(partitionHolds(now, n)) << text(now);
        const std::uint32_t after = h.held(now);
        if (before < minimum) {
          ASSERT_GE(after, before);
        }
        if (before > maximum) {
          ASSERT_LE(after, before);
        }
        for (std::uint32_t i = 0; i < k; ++i) {
          const Items& was = committed[i];
          const Items& is = now[i];
          Items kept;
          for (const std::int64_t v : was) {
            if (std::find(is.begin(), is.end(), v) != is.end()) kept.push_back(v);
          }
          Items added;
          for (const std::int64_t v : is) {
            if (std::find(was.begin(), was.end(), v) == was.end()) added.push_back(v);
          }
          ASSERT_LE(added.size(), 1U) << "list " << i << " " << text(now);
          if (added.empty()) {
            ASSERT_EQ(is, kept) << "list " << i << " " << text(now);
            continue;
          }
          ++inserted;
          Items rest = is;
          std::erase(rest, added[0]);
          ASSERT_EQ(rest, kept) << "list " << i << " " << text(now);
          double best = std::numeric_limits<double>::infinity();
          for (std::size_t p = 0; p <= kept.size(); ++p) {
            Items trial = kept;
            trial.insert(trial.begin() + static_cast<std::ptrdiff_t>(p), added[0]);
            best = std::min(best, distance.routeLength(trial));
          }
          ASSERT_DOUBLE_EQ(distance.routeLength(is), best) << "list " << i << " " << text(now);
        }
      }
      if (ok && rng() % 2 == 0) {
        h.evaluate();
        h.dag().commit();
        committed = now;
      } else {
        h.dag().rollback();
      }
      ASSERT_EQ(h.ctx.contents(), committed);
    }
  }
  EXPECT_GT(inserted, 200);
}

}  // namespace vorlan::list_gauge_moves_test
