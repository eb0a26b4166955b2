// The colocated list moves: the runs of colocated values, the exchange
// cost test against whole route lengths, the swap, the slide and the
// relocation on random routes with shared locations, and their factory
// rows.
#include "localsearch/moves/routing/ListColocatedMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/ListFactoryTask.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_colocated_moves_test {

using testing_collections::CollectionModel;
using testing_collections::Tie;
using testing_collections::tiedModel;
using testing_distances::MatrixDistance;

using Items = std::vector<std::int64_t>;
using Contents = std::vector<Items>;

std::string text(const Contents& contents) {
  std::ostringstream os;
  for (const Items& l : contents) os << CollectionModel::listText(l);
  return os.str();
}

// Manhattan distances between the values' locations (0 exactly for a
// shared location), from and to a depot at (50, 50).
std::unique_ptr<MatrixDistance> locationDistance(const std::vector<std::pair<int, int>>& at) {
  const std::size_t n = at.size();
  const auto d = [](std::pair<int, int> a, std::pair<int, int> b) {
    return static_cast<double>(std::abs(a.first - b.first) + std::abs(a.second - b.second));
  };
  std::vector<std::vector<double>> between(n, std::vector<double>(n, 0.0));
  std::vector<double> start(n);
  std::vector<double> end(n);
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) between[a][b] = d(at[a], at[b]);
    // Never 0: the route ends are at no value's location.
    start[a] = d({50, 50}, at[a]) + 1;
    end[a] = start[a];
  }
  return std::make_unique<MatrixDistance>(std::move(between), std::move(start), std::move(end));
}

// n values over `places` random locations.
std::vector<std::pair<int, int>> randomLocations(std::mt19937& rng, std::uint32_t n, std::uint32_t places) {
  std::vector<std::pair<int, int>> spots(places);
  for (auto& s : spots) s = {static_cast<int>(rng() % 100), static_cast<int>(rng() % 100)};
  std::vector<std::pair<int, int>> out(n);
  for (auto& o : out) o = spots[rng() % places];
  return out;
}

struct Harness : testing_lists::ListStructures {
  Harness(std::uint32_t k, const std::vector<std::pair<int, int>>& at, std::uint32_t seed)
      : ListStructures(tiedModel(k, static_cast<std::uint32_t>(at.size()), Tie::Partition, {}, true), seed) {
    distance = useDistance(locationDistance(at));
  }
  double length(const Contents& contents) const {
    double total = 0.0;
    for (const Items& l : contents) total += distance->routeLength(l);
    return total;
  }
  MatrixDistance* distance = nullptr;
};

bool holds(const Items& items, std::int64_t v) { return std::find(items.begin(), items.end(), v) != items.end(); }

Contents randomPartition(std::mt19937& rng, std::uint32_t k, std::uint32_t n) {
  Items values(n);
  for (std::uint32_t v = 0; v < n; ++v) values[v] = v;
  std::shuffle(values.begin(), values.end(), rng);
  Contents out(k);
  for (const std::int64_t v : values) out[rng() % k].push_back(v);
  return out;
}

// The runs a scan from the given position (a run start or a position in
// no run, as the random start gives) finds, in scan order; locations are
// letters, equal letters colocated.
TEST(ColocatedRunScannerTest, RunsOfOneList) {
  const struct {
    const char* name;
    std::string places;
    std::uint32_t from;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // (start, length)
  } cases[] = {
      {"two colocated values", "AA", 0, {{0, 2}}},
      {"all colocated", "AAAA", 0, {{0, 4}}},
      {"two runs, from the second", "AABB", 2, {{2, 2}, {0, 2}}},
      {"from between two runs", "AACBB", 2, {{3, 2}, {0, 2}}},
      {"never across the end", "AABA", 3, {{0, 2}}},
      {"no run", "ABCA", 0, {}},
      {"inner run", "ABBBC", 0, {{1, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int, int>> at;
    for (const char p : c.places) at.push_back({10 * (p - 'A'), 0});
    Harness harness(1, at, 3);
    Items list;
    for (std::size_t v = 0; v < at.size(); ++v) list.push_back(static_cast<std::int64_t>(v));
    harness.setLists({list});
    std::int32_t tried = 0;
    ColocatedRunScanner scanner(harness.lists, harness.ctx.collection(0), *harness.distance, tried, 2000);
    scanner.startAt(c.from);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    while (auto run = scanner.nextRun()) found.emplace_back(run->start, run->length);
    EXPECT_EQ(found, c.runs);
    // Each position once, plus one for each run closed.
    EXPECT_EQ(tried, static_cast<std::int32_t>(at.size() + c.runs.size()));
  }
}

// A spent position budget ends the scan without a run.
TEST(ColocatedRunScannerTest, SpentBudgetFindsNothing) {
  Harness harness(1, {{0, 0}, {0, 0}, {5, 5}}, 3);
  harness.setLists({{0, 1, 2}});
  std::int32_t tried = 1;
  ColocatedRunScanner scanner(harness.lists, harness.ctx.collection(0), *harness.distance, tried, 1);
  scanner.startAt(0);
  EXPECT_FALSE(scanner.nextRun().has_value());
  EXPECT_EQ(tried, 1);
}

// The cost test of the swap against the whole route lengths, on random
// pairs of disjoint segments of one list (adjacent ones included) or of
// two lists: it accepts exactly the exchanges that shorten the routes.
TEST(MoveListColocatedSwapTest, CostTestMatchesRouteLengths) {
  std::mt19937 rng(99);
  int accepted = 0;
  int adjacentChecked = 0;
  for (int instance = 0; instance < 300; ++instance) {
    const std::uint32_t n = 6 + rng() % 10;
    const auto at = randomLocations(rng, n, 3 + rng() % 5);
    Harness harness(2, at, 7);
    Contents start = randomPartition(rng, 2, n);
    if (start[0].size() < 2) continue;
    harness.setLists(start);
    const bool sameList = rng() % 2 == 0 || start[1].empty();
    const auto size0 = static_cast<std::uint32_t>(start[0].size());
    ListSegment p{harness.ctx.collection(0), nullptr, 0, 0};
    ListSegment s{harness.ctx.collection(sameList ? 0 : 1), nullptr, 0, 0};
    if (sameList) {
      // Two disjoint non-empty segments in either order.
      const std::uint32_t a = rng() % (size0 - 1);
      const std::uint32_t la = 1 + rng() % (size0 - 1 - a);
      const std::uint32_t b = a + la + rng() % (size0 - a - la);
      const std::uint32_t lb = 1 + rng() % (size0 - b);
      if (b + lb > size0 || b < a + la) continue;
      const bool swapRoles = rng() % 2 == 0;
      p.start = swapRoles ? b : a;
      p.length = swapRoles ? lb : la;
      s.start = swapRoles ? a : b;
      s.length = swapRoles ? la : lb;
      if (a + la == b) ++adjacentChecked;
    } else {
      const auto size1 = static_cast<std::uint32_t>(start[1].size());
      p.start = rng() % size0;
      p.length = 1 + rng() % (size0 - p.start);
      s.start = rng() % size1;
      s.length = 1 + rng() % (size1 - s.start);
    }
    Contents after = start;
    const auto segmentOf = [&](const ListSegment& g, const Items& l) {
      return Items(l.begin() + g.start, l.begin() + g.end());
    };
    if (sameList) {
      const ListSegment& x = p.start < s.start ? p : s;
      const ListSegment& y = p.start < s.start ? s : p;
      const Items& l = start[0];
      Items out(l.begin(), l.begin() + x.start);
      const Items ys = segmentOf(y, l);
      const Items xs = segmentOf(x, l);
      out.insert(out.end(), ys.begin(), ys.end());
      out.insert(out.end(), l.begin() + x.end(), l.begin() + y.start);
      out.insert(out.end(), xs.begin(), xs.end());
      out.insert(out.end(), l.begin() + y.end(), l.end());
      after[0] = out;
    } else {
      const Items ps = segmentOf(p, start[0]);
      const Items ss = segmentOf(s, start[1]);
      after[0].erase(after[0].begin() + p.start, after[0].begin() + p.end());
      after[0].insert(after[0].begin() + p.start, ss.begin(), ss.end());
      after[1].erase(after[1].begin() + s.start, after[1].begin() + s.end());
      after[1].insert(after[1].begin() + s.start, ps.begin(), ps.end());
    }
    Dag& dag = harness.ctx.dag();
    const MatrixDistance& d = *harness.distance;
    const Items& lp = start[0];
    const auto value = [&](const Items& l, std::int64_t i) {
      return i < 0 || i >= static_cast<std::int64_t>(l.size()) ? std::int64_t{-1} : l[static_cast<std::size_t>(i)];
    };
    const double firstCost = d.distance(dag, value(lp, std::int64_t{p.start} - 1), value(lp, p.start)) +
                             d.distance(dag, value(lp, std::int64_t{p.end()} - 1), value(lp, p.end()));
    const bool shortens = MoveListColocatedSwap::exchangeShortens(harness.lists, p, d, firstCost, s, d);
    SCOPED_TRACE(text(start) + " -> " + text(after) + "\n" + d.describe());
    EXPECT_EQ(shortens, harness.length(after) < harness.length(start));
    accepted += shortens ? 1 : 0;
  }
  EXPECT_GT(accepted, 10);
  EXPECT_GT(adjacentChecked, 10);
}

// Oracle of the three moves on random partitions of values sharing few
// locations: every true apply keeps each value in exactly one list; the
// swap and the slide move runs of colocated values as blocks and strictly
// shorten the routes, the relocation puts values that stood beside no
// value of their location next to one; a false apply changes nothing.
// Both variants of every move succeed on some instances.
TEST(MoveListColocatedTest, TrueAppliesShortenTheRoutes) {
  std::mt19937 rng(5150);
  int applied[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  for (int instance = 0; instance < 30; ++instance) {
    const std::uint32_t k = 2 + rng() % 3;
    const std::uint32_t n = 8 + rng() % 16;
    const auto at = randomLocations(rng, n, 3 + rng() % 6);
    Harness harness(k, at, 21 + static_cast<std::uint32_t>(instance));
    Contents start = randomPartition(rng, k, n);
    // Group some colocated values into runs to begin with: a third of the
    // lists are ordered by location (a fixed order: a comparator drawing at
    // random is no ordering, and the sort would read past the list).
    for (Items& l : start) {
      if (rng() % 3 != 0) continue;
      std::stable_sort(l.begin(), l.end(), [&](std::int64_t a, std::int64_t b) {
        return at[static_cast<std::size_t>(a)] < at[static_cast<std::size_t>(b)];
      });
    }
    harness.setLists(start);
    std::ostringstream where;
    for (std::uint32_t v = 0; v < n; ++v) where << " " << v << "@(" << at[v].first << "," << at[v].second << ")";
    SCOPED_TRACE(text(start) + where.str());
    const double before = harness.length(start);
    for (std::int32_t mode = 0; mode < 2; ++mode) {
      std::unique_ptr<Move> moves[3] = {
          buildMoveListColocatedSwap("Swap", 1, 50, harness.lists, mode, 50, 2000),
          buildMoveListColocatedSlide("Slide", 1, 50, harness.lists, mode, 50, 2000),
          buildMoveListColocatedRelocate("Rel", 1, 50, harness.lists, mode, 50, 2000)};
      for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(moves[which]->name() + " mode " + std::to_string(mode));
        for (int attempt = 0; attempt < 40; ++attempt) {
          const bool ok = moves[which]->apply(nullptr);
          const Contents now = harness.ctx.contents();
          harness.ctx.dag().rollback();
          if (!ok) {
            ASSERT_EQ(now, start);
            continue;
          }
          ++applied[which][mode];
          SCOPED_TRACE(text(now));
          Items all;
          for (const Items& l : now) all.insert(all.end(), l.begin(), l.end());
          std::sort(all.begin(), all.end());
          ASSERT_EQ(all.size(), n);
          for (std::uint32_t v = 0; v < n; ++v) ASSERT_EQ(all[v], v);
          if (which != 2) {
            EXPECT_LT(harness.length(now), before);
          }
          if (which == 2) {
            // Every moved value now stands beside a value of its location.
            const auto& rel = static_cast<const MoveListColocatedRelocate&>(*moves[which]);
            const std::uint32_t t = harness.ctx.nbCollections();
            std::uint32_t target = t;
            for (std::uint32_t i = 0; i < t; ++i) {
              if (harness.ctx.collection(i) == rel.targetList()) target = i;
            }
            ASSERT_LT(target, t);
            ASSERT_FALSE(rel.movedValues().empty());
            for (const std::uint32_t v : rel.movedValues()) {
              const Items& l = now[target];
              const auto p = static_cast<std::size_t>(std::find(l.begin(), l.end(), v) - l.begin());
              ASSERT_LT(p, l.size()) << v;
              const bool left = p > 0 && at[static_cast<std::size_t>(l[p - 1])] == at[v];
              const bool right = p + 1 < l.size() && at[static_cast<std::size_t>(l[p + 1])] == at[v];
              EXPECT_TRUE(left || right) << v;
              // It stood beside none before.
              Items const* from = nullptr;
              for (const Items& sl : start) {
                if (holds(sl, v)) from = &sl;
              }
              ASSERT_NE(from, nullptr);
              const auto q = static_cast<std::size_t>(std::find(from->begin(), from->end(), v) - from->begin());
              const bool wasLeft = q > 0 && at[static_cast<std::size_t>((*from)[q - 1])] == at[v];
              const bool wasRight = q + 1 < from->size() && at[static_cast<std::size_t>((*from)[q + 1])] == at[v];
              EXPECT_FALSE(wasLeft || wasRight) << v;
            }
            if (mode == 1) {
              EXPECT_FALSE(holds(start[target], rel.movedValues().front()));
            }
          } else if (which == 0) {
            const auto& swap = static_cast<const MoveListColocatedSwap&>(*moves[which]);
            EXPECT_GE(swap.firstRun().length, 2u);
            EXPECT_GE(swap.secondRun().length, 2u);
            if (mode == 0) {
              EXPECT_EQ(swap.firstRun().list, swap.secondRun().list);
            }
          } else {
            const auto& slide = static_cast<const MoveListColocatedSlide&>(*moves[which]);
            EXPECT_GE(slide.movedRun().length, 2u);
            if (mode == 0) {
              EXPECT_EQ(slide.targetList(), slide.movedRun().list);
              // Never a position from the run's start to its end inclusive.
              EXPECT_TRUE(slide.targetPosition() < slide.movedRun().start ||
                          slide.targetPosition() > slide.movedRun().end());
            } else {
              EXPECT_NE(slide.targetList(), slide.movedRun().list);
            }
          }
          if (mode == 0) {
            for (std::uint32_t i = 0; i < k; ++i) {
              Items a = now[i];
              Items b = start[i];
              std::sort(a.begin(), a.end());
              std::sort(b.begin(), b.end());
              EXPECT_EQ(a, b) << "list " << i;
            }
          }
        }
      }
    }
  }
  for (int which = 0; which < 3; ++which) {
    for (int mode = 0; mode < 2; ++mode) EXPECT_GT(applied[which][mode], 0) << which << " " << mode;
  }
}

// A slide in one list never takes a run that fills the list.
TEST(MoveListColocatedSlideTest, WholeListRunStays) {
  Harness harness(2, {{3, 3}, {3, 3}, {3, 3}, {9, 9}}, 4);
  const Contents start = {{0, 1, 2}, {3}};
  harness.setLists(start);
  auto slide = buildMoveListColocatedSlide("MoveIntraListColocatedSlide", 1, 50, harness.lists, 0, 50, 2000);
  for (int attempt = 0; attempt < 30; ++attempt) {
    EXPECT_FALSE(slide->apply(nullptr));
    EXPECT_EQ(harness.ctx.contents(), start);
  }
}

// The relocation skips a value already beside a colocated neighbour, and
// with no position budget left it proposes nothing; either way the lists
// stay as they were. With the budget, the isolated values do move.
TEST(MoveListColocatedRelocateTest, NothingToRelocate) {
  const struct {
    const char* name;
    std::string places;
    Contents lists;
    std::int32_t positionLimit;
    bool relocates;
  } cases[] = {
      {"every value beside its partner", "AABBCC", {{0, 1, 2, 3}, {4, 5}}, 2000, false},
      {"budget spent", "AABABB", {{0, 2, 1, 3}, {4, 5}}, 0, false},
      {"isolated values", "AABABB", {{0, 2, 1, 3}, {4, 5}}, 2000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int, int>> at;
    for (const char p : c.places) at.push_back({10 * (p - 'A'), 0});
    Harness harness(2, at, 8);
    harness.setLists(c.lists);
    for (const std::int32_t mode : {0, 1}) {
      auto rel = buildMoveListColocatedRelocate("Rel", 1, 50, harness.lists, mode, 50, c.positionLimit);
      int applied = 0;
      for (int attempt = 0; attempt < 30; ++attempt) {
        const bool ok = rel->apply(nullptr);
        if (!ok) {
          EXPECT_EQ(harness.ctx.contents(), c.lists);
        }
        applied += ok ? 1 : 0;
        harness.ctx.dag().rollback();
      }
      EXPECT_EQ(applied > 0, c.relocates) << "mode " << mode;
    }
  }
}

// A task's list factory: the six colocated moves in order with weight 1,
// the inter-list ones only with two lists or more, none without a
// distance or with the parameter off.
struct Task : list_factory_task::ListFactoryTask {
  Task(std::uint32_t k, std::uint32_t n, bool withDistance) : ListFactoryTask(tiedModel(k, n, Tie::Partition, {}, true)) {
    if (withDistance) {
      std::vector<std::pair<int, int>> at(n, {1, 1});
      const std::uint32_t id = routing.distances().addDistance(locationDistance(at));
      for (std::uint32_t i = 0; i < k; ++i) routing.distances().mapListToDistance(context.collection(i), id);
    }
    buildStructures();
  }
};

TEST(ListColocatedFactoryTest, RowsOfTheColocatedMoves) {
  const std::vector<std::string> all = {"MoveIntraListColocatedSlide", "MoveInterListColocatedSlide",
                                        "MoveIntraListColocatedRel",   "MoveInterListColocatedRel",
                                        "MoveIntraListColocatedSwap",  "MoveInterListColocatedSwap"};
  const struct {
    const char* name;
    std::uint32_t lists;
    bool distance;
    bool enabled;
    std::vector<std::string> expected;
  } cases[] = {
      {"two lists", 2, true, true, all},
      {"one list",
       1,
       true,
       true,
       {"MoveIntraListColocatedSlide", "MoveIntraListColocatedRel", "MoveIntraListColocatedSwap"}},
      {"no distance", 2, false, true, {}},
      {"off", 2, true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task task(c.lists, 6, c.distance);
    task.parameters.setBool("moveListColocatedEnabled", c.enabled);
    task.parameters.setInt("colocatedMaxNbListsSelected", 7);
    task.parameters.setInt("colocatedMaxNbPositionsTried", 300);
    task.factory().addListMoves(task.pool);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      PoolElement& element = task.pool.at(i);
      if (auto* swap = dynamic_cast<MoveListColocatedSwap*>(&element)) {
        found.push_back(swap->name());
        EXPECT_EQ(swap->statistics().initialRate, 1u);
        EXPECT_EQ(swap->mode(), swap->name().find("Inter") != std::string::npos ? 1 : 0);
      } else if (auto* slide = dynamic_cast<MoveListColocatedSlide*>(&element)) {
        found.push_back(slide->name());
        EXPECT_EQ(slide->statistics().initialRate, 1u);
        EXPECT_EQ(slide->mode(), slide->name().find("Inter") != std::string::npos ? 1 : 0);
      } else if (auto* rel = dynamic_cast<MoveListColocatedRelocate*>(&element)) {
        found.push_back(rel->name());
        EXPECT_EQ(rel->statistics().initialRate, 1u);
        EXPECT_EQ(rel->mode(), rel->name().find("Inter") != std::string::npos ? 1 : 0);
      }
    }
    EXPECT_EQ(found, c.expected);
  }
}

}  // namespace vorlan::list_colocated_moves_test
