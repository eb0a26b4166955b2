// The cover swap and the cover dispatch on lists under a cover family, and
// their rows in the list factory.
#include "localsearch/moves/list/ListCoverMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/LsSearchTask.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/packing/CollectionQuantityTable.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/FleetRoutingModels.h"
#include "localsearch/moves/ListFactoryTask.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_cover_moves_test {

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

// Integer distances in [0, 100) between the values, from and to the route
// ends; every pair at a positive distance.
std::unique_ptr<MatrixDistance> randomDistance(std::mt19937& rng, std::uint32_t n, bool withEnds) {
  std::vector<std::vector<double>> between(n, std::vector<double>(n, 0.0));
  std::vector<double> start(n);
  std::vector<double> end(n);
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = 0; b < n; ++b) {
      if (a != b) between[a][b] = static_cast<double>(1 + rng() % 99);
    }
    start[a] = static_cast<double>(1 + rng() % 99);
    end[a] = static_cast<double>(1 + rng() % 99);
  }
  return std::make_unique<MatrixDistance>(std::move(between), std::move(start), std::move(end), withEnds);
}

// k lists under one cover of the values 0 .. n - 1, with complete candidate
// lists over the distance when one is given.
struct Harness : testing_lists::ListStructures {
  Harness(std::uint32_t k, std::uint32_t n, std::uint32_t seed, std::unique_ptr<MatrixDistance> matrix)
      : ListStructures(tiedModel(k, n, Tie::Cover, {}, true), seed) {
    if (matrix != nullptr) {
      candidates = std::make_unique<CandidateLists>(*matrix);
      distance = useDistance(std::move(matrix));
      testing_lists::buildAllPairCandidates(*candidates, ctx.dag(), *distance, seed);
    }
  }
  std::uint32_t listIndex(NodeIndex node) const {
    for (std::uint32_t i = 0; i < ctx.nbCollections(); ++i) {
      if (ctx.collection(i) == node) return i;
    }
    return ~0u;
  }

  MatrixDistance* distance = nullptr;
  std::unique_ptr<CandidateLists> candidates;
};

// Each value in one list (or, with `shared`, in one or two), every list
// holding at least one value.
Contents randomCover(std::mt19937& rng, std::uint32_t k, std::uint32_t n, bool shared) {
  Contents out(k);
  Items values(n);
  for (std::uint32_t v = 0; v < n; ++v) values[v] = v;
  std::shuffle(values.begin(), values.end(), rng);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t first = i < k ? i : static_cast<std::uint32_t>(rng() % k);
    out[first].push_back(values[i]);
    if (shared && rng() % 3 == 0) {
      const auto second = static_cast<std::uint32_t>(rng() % k);
      if (second != first) out[second].push_back(values[i]);
    }
  }
  return out;
}

Items without(Items items, std::int64_t v) {
  items.erase(std::remove(items.begin(), items.end(), v), items.end());
  return items;
}

bool holds(const Items& items, std::int64_t v) { return std::find(items.begin(), items.end(), v) != items.end(); }

TEST(ListCoverSwapTest, WeightFactorFollowsTheSegmentKind) {
  const struct {
    std::uint32_t kind;
    double factor;
  } cases[] = {{SegmentRequest::kInner, 4.0},
               {SegmentRequest::kTail, 3.0},
               {SegmentRequest::kHead, 3.0},
               {SegmentRequest::kLongest, 2.0}};
  Harness harness(2, 4, 3, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto move = buildMoveListCoverSwap("MoveListCoverSwapTest", 8, harness.lists, c.kind);
    EXPECT_EQ(move->bonus(), c.factor);
    EXPECT_EQ(move->segment().kind, c.kind);
    EXPECT_EQ(move->segment().minLength, 1u);
    EXPECT_EQ(move->segment().maxLength, 1u);
  }
}

// Both lists start with the value they share: the head swap would give
// each list what it holds already, so it proposes nothing.
TEST(ListCoverSwapTest, ASharedValueAtBothPlacesIsNoSwap) {
  Harness harness(2, 3, 5, nullptr);
  const Contents start = {{0, 1}, {0, 2}};
  harness.setLists(start);
  auto move = buildMoveListCoverSwap("MoveListCoverSwapHead", 8, harness.lists, SegmentRequest::kHead);
  for (int attempt = 0; attempt < 50; ++attempt) {
    EXPECT_FALSE(move->apply(nullptr));
    EXPECT_EQ(harness.ctx.contents(), start);
    harness.ctx.dag().rollback();
  }
}

// Shared covers: the value picked in one list may sit elsewhere in the
// other one already. Every attempt, true or false, leaves each list with
// distinct values and every value covered; a false one changes nothing,
// and a true one never takes a value out of a list holding it twice over.
TEST(ListCoverSwapTest, AValueTheOtherListHoldsAlreadyKeepsTheListsConsistent) {
  std::mt19937 rng(4405);
  int refused = 0;
  int applied = 0;
  for (int instance = 0; instance < 20; ++instance) {
    const std::uint32_t k = 2 + rng() % 2;
    const std::uint32_t n = k + 1 + rng() % 4;
    Harness harness(k, n, 31 + static_cast<std::uint32_t>(instance), nullptr);
    Contents start = randomCover(rng, k, n, true);
    // Every list but the first also visits the first list's head.
    for (std::uint32_t i = 1; i < k; ++i) {
      if (!holds(start[i], start[0][0])) start[i].push_back(start[0][0]);
    }
    harness.setLists(start);
    SCOPED_TRACE(text(start));
    for (const std::uint32_t kind : {SegmentRequest::kHead, SegmentRequest::kTail, SegmentRequest::kInner}) {
      auto move = buildMoveListCoverSwap("MoveListCoverSwapShared", 8, harness.lists, kind);
      for (int attempt = 0; attempt < 60; ++attempt) {
        const bool ok = move->apply(nullptr);
        const Contents now = harness.ctx.contents();
        harness.ctx.dag().rollback();
        SCOPED_TRACE(text(now));
        if (!ok) {
          ++refused;
          ASSERT_EQ(now, start);
          continue;
        }
        ++applied;
        for (const Items& list : now) {
          const std::set<std::int64_t> distinct(list.begin(), list.end());
          ASSERT_EQ(distinct.size(), list.size());
        }
        for (std::uint32_t v = 0; v < n; ++v) {
          ASSERT_TRUE(std::any_of(now.begin(), now.end(), [&](const Items& l) { return holds(l, v); })) << v;
        }
        // The swap proper: x leaves A for B, y joins A and stays in B, so
        // neither was in the other list before.
        const std::uint32_t a = harness.listIndex(move->firstList());
        const std::uint32_t b = harness.listIndex(move->secondList());
        ASSERT_LT(a, k);
        ASSERT_LT(b, k);
        const std::int64_t x = move->valueFromFirst();
        const std::int64_t y = move->valueFromSecond();
        EXPECT_FALSE(holds(start[b], x)) << "x " << x;
        EXPECT_FALSE(holds(start[a], y)) << "y " << y;
        EXPECT_EQ(now[a], [&] {
          Items expected = start[a];
          *std::find(expected.begin(), expected.end(), x) = y;
          return expected;
        }());
        EXPECT_EQ(now[b].size(), start[b].size() + 1);
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(applied, 0);
}

// Oracle on random covers without quantities: a true apply exchanges x of
// A for y of B and puts y back into B next to x, on the cheaper side under
// the list's distance (with or without route-end terms) or, without a
// distance, on either side about half of the time; the other lists stay.
TEST(ListCoverSwapTest, ExchangedValueReturnsBesideItsReplacement) {
  std::mt19937 rng(2027);
  for (int instance = 0; instance < 12; ++instance) {
    const std::uint32_t k = 2 + rng() % 3;
    const std::uint32_t n = k + 2 + rng() % 8;
    const int distanceMode = instance % 3;  // 0 none, 1 with route ends, 2 cyclic
    std::unique_ptr<MatrixDistance> matrix = distanceMode == 0 ? nullptr : randomDistance(rng, n, distanceMode == 1);
    std::ostringstream instanceText;
    instanceText << "k=" << k << " n=" << n << " distance mode " << distanceMode;
    Harness harness(k, n, 11 + static_cast<std::uint32_t>(instance), std::move(matrix));
    const Contents start = randomCover(rng, k, n, false);
    harness.setLists(start);
    SCOPED_TRACE(instanceText.str() + " " + text(start));
    auto move = buildMoveListCoverSwap("MoveListCoverSwapRandom", 8, harness.lists, SegmentRequest::kInner);
    int applied = 0;
    int before = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
      const bool ok = move->apply(nullptr);
      const Contents now = harness.ctx.contents();
      harness.ctx.dag().rollback();
      if (!ok) {
        ASSERT_EQ(now, start);
        continue;
      }
      ++applied;
      SCOPED_TRACE(text(now));
      const std::uint32_t a = harness.listIndex(move->firstList());
      const std::uint32_t b = harness.listIndex(move->secondList());
      ASSERT_LT(a, k);
      ASSERT_LT(b, k);
      ASSERT_NE(a, b);
      for (std::uint32_t i = 0; i < k; ++i) {
        if (i != a && i != b) {
          EXPECT_EQ(now[i], start[i]);
        }
      }
      // A: x replaced by y at c.
      ASSERT_EQ(now[a].size(), start[a].size());
      std::uint32_t c = 0;
      while (c < start[a].size() && now[a][c] == start[a][c]) ++c;
      ASSERT_LT(c, start[a].size());
      const std::int64_t x = start[a][c];
      const std::int64_t y = now[a][c];
      EXPECT_EQ(move->sharedValue(), static_cast<std::uint32_t>(y));
      Items expectedA = start[a];
      expectedA[c] = y;
      EXPECT_EQ(now[a], expectedA);
      // B: y replaced by x at d, y again before or after x.
      ASSERT_EQ(now[b].size(), start[b].size() + 1);
      const auto d = static_cast<std::uint32_t>(std::find(start[b].begin(), start[b].end(), y) - start[b].begin());
      ASSERT_LT(d, start[b].size());
      Items exchanged = start[b];
      exchanged[d] = x;
      Items sideBefore = exchanged;
      sideBefore.insert(sideBefore.begin() + d, y);
      Items sideAfter = exchanged;
      sideAfter.insert(sideAfter.begin() + d + 1, y);
      ASSERT_TRUE(now[b] == sideBefore || now[b] == sideAfter);
      const bool atD = now[b] == sideBefore;
      before += atD ? 1 : 0;
      if (harness.distance != nullptr) {
        const MatrixDistance& dist = *harness.distance;
        Dag& dag = harness.ctx.dag();
        const bool ends = dist.hasRouteEndTerms();
        const auto m = static_cast<std::int64_t>(exchanged.size());
        const auto at = [&](std::int64_t p) { return p < 0 ? std::int64_t{-1} : exchanged[p]; };
        const auto cost = [&](std::int64_t p) {
          std::int64_t q = p - 1;
          if (p == 0) q = ends ? -1 : m - 1;
          std::int64_t s = q + 1;
          if (q + 1 == m) s = ends ? -1 : 0;
          return dist.distance(dag, at(q), y) + dist.distance(dag, y, at(s)) - dist.distance(dag, at(q), at(s));
        };
        const double k1 = cost(d);
        const double k2 = cost(d + 1);
        EXPECT_EQ(atD, k1 < k2 && !approxEqual(k1, k2, 1e-6)) << "k1 " << k1 << " k2 " << k2;
      }
    }
    EXPECT_GT(applied, 30);
    if (harness.distance == nullptr) {
      EXPECT_GT(before, applied * 3 / 10);
      EXPECT_LT(before, applied * 7 / 10);
    }
  }
}

// Oracle on random covers (some values in two lists) without quantities:
// the value leaves its source list and enters between 2 and 4 other lists
// (fewer only when fewer lists qualify), each of which did not hold it; a
// list already visiting it is left as it was.
TEST(ListCoverDispatchTest, ValueGoesToTwoToFourListsThatLackedIt) {
  std::mt19937 rng(4242);
  std::set<std::size_t> receiverCounts;
  for (int instance = 0; instance < 8; ++instance) {
    const std::uint32_t k = 3 + rng() % 5;
    const std::uint32_t n = k + 3 + rng() % 10;
    Harness harness(k, n, 5 + static_cast<std::uint32_t>(instance), randomDistance(rng, n, true));
    const Contents start = randomCover(rng, k, n, true);
    harness.setLists(start);
    SCOPED_TRACE("k=" + std::to_string(k) + " n=" + std::to_string(n) + " " + text(start));
    auto move = buildMoveListCoverDispatch("MoveListCoverDispatch", 8, harness.lists, 4);
    int applied = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
      const bool ok = move->apply(nullptr);
      const Contents now = harness.ctx.contents();
      harness.ctx.dag().rollback();
      if (!ok) {
        ASSERT_EQ(now, start);
        continue;
      }
      ++applied;
      SCOPED_TRACE(text(now));
      const std::uint32_t source = harness.listIndex(move->sourceList());
      ASSERT_LT(source, k);
      const std::int64_t v = move->dispatchedValue();
      ASSERT_TRUE(holds(start[source], v));
      EXPECT_EQ(now[source], without(start[source], v));
      std::size_t receivers = 0;
      std::size_t qualifying = 0;
      for (std::uint32_t i = 0; i < k; ++i) {
        if (i == source) continue;
        // Every value is a candidate of every other: a non-empty list
        // without v qualifies.
        if (!holds(start[i], v) && !start[i].empty()) ++qualifying;
        if (now[i] == start[i]) continue;
        ++receivers;
        EXPECT_FALSE(holds(start[i], v)) << "list " << i;
        EXPECT_EQ(without(now[i], v), start[i]) << "list " << i;
        EXPECT_EQ(now[i].size(), start[i].size() + 1) << "list " << i;
      }
      EXPECT_LE(receivers, 4u);
      EXPECT_GE(receivers, std::min<std::size_t>(2, qualifying));
      if (qualifying >= 4) receiverCounts.insert(receivers);
    }
    EXPECT_GT(applied, 0);
  }
  EXPECT_EQ(receiverCounts, (std::set<std::size_t>{2, 3, 4}));
}

// Without a distance for the source list the dispatch proposes nothing.
TEST(ListCoverDispatchTest, NoDistanceNoAttempt) {
  Harness harness(3, 6, 9, nullptr);
  const Contents start = {{0, 1}, {2, 3}, {4, 5}};
  harness.setLists(start);
  auto move = buildMoveListCoverDispatch("MoveListCoverDispatch", 8, harness.lists, 4);
  for (int attempt = 0; attempt < 50; ++attempt) {
    EXPECT_FALSE(move->apply(nullptr));
    EXPECT_EQ(harness.ctx.contents(), start);
  }
}

// A split-delivery model closed through the solver: k lists over n
// customers under a cover, per list an integer quantity 0 .. 9 of each
// customer with fun_sum(list, c => q[c]) <= capacity, and the route lengths
// minimized.
class SplitSolver : public testing_fleet::FleetSolver {
public:
  void writeSplit(std::mt19937& rng, int n, int routes, std::int64_t cap) {
    std::vector<std::pair<int, int>> points(static_cast<std::size_t>(n + 1));
    for (auto& p : points) p = {static_cast<int>(rng() % 100), static_cast<int>(rng() % 100)};
    const auto dist = [&](int a, int b) {
      return static_cast<std::int64_t>(std::abs(points[a].first - points[b].first) +
                                       std::abs(points[a].second - points[b].second));
    };
    std::vector<std::uint32_t> rows;
    for (int i = 0; i < n; ++i) {
      std::vector<std::int64_t> row;
      for (int j = 0; j < n; ++j) row.push_back(dist(i, j));
      rows.push_back(model().createIntConstArray(row.data(), static_cast<std::uint32_t>(n)));
    }
    const std::uint32_t matrix = model().createExpression(op::kArray);
    for (const std::uint32_t r : rows) model().addOperand(matrix, r);
    std::vector<std::int64_t> depot;
    for (int i = 0; i < n; ++i) depot.push_back(dist(n, i));
    const std::uint32_t legs = model().createIntConstArray(depot.data(), static_cast<std::uint32_t>(n));
    const std::uint32_t cover = model().createExpression(op::kCover);
    const std::uint32_t objective = model().createExpression(op::kSum);
    capacity = cap;
    for (int k = 0; k < routes; ++k) {
      const std::uint32_t x = e(op::kList, {intConstant(n)});
      lists.push_back(x);
      model().addOperand(cover, x);
      const std::uint32_t quantities = model().createExpression(op::kArray);
      for (int i = 0; i < n; ++i) model().addOperand(quantities, intDecision(0, 9));
      const std::uint32_t a = model().createExpression(op::kArgument);
      const std::uint32_t share = e(op::kLambdaFunction, {a, e(op::kAt, {quantities, a})});
      model().addConstraint(e(op::kLeq, {e(op::kSum, {x, share}), intConstant(capacity)}));
      const std::uint32_t count = e(op::kCount, {x});
      const std::uint32_t i = model().createExpression(op::kArgument);
      const std::uint32_t arc =
          e(op::kAt, {matrix, e(op::kAt, {x, e(op::kSub, {i, intConstant(1)})}), e(op::kAt, {x, i})});
      const std::uint32_t between =
          e(op::kSum, {e(op::kRange, {intConstant(1), count}), e(op::kLambdaFunction, {i, arc})});
      const std::uint32_t ends = e(op::kSum, {e(op::kAt, {legs, e(op::kAt, {x, intConstant(0)})}),
                                             e(op::kAt, {legs, e(op::kAt, {x, e(op::kSub, {count, intConstant(1)})})})});
      model().addOperand(objective, e(op::kSum, {between, e(op::kIf, {e(op::kGt, {count, intConstant(0)}), ends,
                                                                       intConstant(0)})}));
    }
    model().addConstraint(cover);
    model().addObjective(objective, ObjectiveDirection::Minimize);
  }
};

// With quantities: the dispatch sets the source's quantity to its lower
// bound, gives no receiving list more than its remaining capacity, the
// upper bound of its quantity or the demand left, and the swap splits the
// larger quantity as its rule says, writing only amounts within bounds.
TEST(ListCoverQuantitiesTest, SharesStayWithinCapacityAndBounds) {
  std::mt19937 rng(808);
  SplitSolver solver;
  const int n = 14;
  const int k = 5;
  solver.writeSplit(rng, n, k, 20);
  solver.parameters().setInt("nbThreads", 1);
  LsEnvironment& environment = solver.close();
  std::vector<std::unique_ptr<SolverTask>> tasks = solver.createTasks(environment, 1, 1);
  ASSERT_FALSE(tasks.empty());
  LsSearchTask& task = SplitSolver::searchTask(tasks.front());
  Dag& dag = task.dag();
  ListMoveStructure& lms = *task.moveStructures().listMoveStructure;
  const CollectionQuantityTable* table = lms.fixedFields().quantities;
  ASSERT_NE(table, nullptr);
  const std::vector<NodeIndex> lists = SplitSolver::routeLists(dag);
  ASSERT_EQ(lists.size(), static_cast<std::size_t>(k));
  for (const NodeIndex l : lists) ASSERT_TRUE(table->hasElements(l));
  const auto quantity = [&](std::size_t list, std::int64_t v) {
    const std::int64_t node = listQuantityDecision(lms, lists[list], static_cast<std::uint32_t>(v));
    EXPECT_GE(node, 0);
    return static_cast<NodeIndex>(node);
  };
  for (int round = 0; round < 4; ++round) {
    // Routes of a random cover, each visit with a random quantity; the
    // other quantities 0.
    Contents start = randomCover(rng, k, n, true);
    for (std::size_t l = 0; l < lists.size(); ++l) {
      for (int v = 0; v < n; ++v) dag.setScalarValue(quantity(l, v), 0.0);
      for (const std::int64_t v : start[l]) dag.setScalarValue(quantity(l, v), static_cast<double>(1 + rng() % 6));
    }
    SplitSolver::assign(dag, start);
    start = SplitSolver::routesOf(dag, true);
    SCOPED_TRACE(text(start));
    const auto committed = [&](std::size_t l, std::int64_t v) { return dag.value(quantity(l, v)); };
    const auto tentative = [&](std::size_t l, std::int64_t v) { return dag.tValue(quantity(l, v)); };
    const auto index = [&](NodeIndex node) {
      return static_cast<std::size_t>(std::find(lists.begin(), lists.end(), node) - lists.begin());
    };
    auto dispatch = buildMoveListCoverDispatch("MoveListCoverDispatch", 8, lms, 4);
    int dispatched = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
      const bool ok = dispatch->apply(nullptr);
      const Contents now = SplitSolver::routesOf(dag, false);
      if (ok) {
        ++dispatched;
        const std::size_t source = index(dispatch->sourceList());
        const std::int64_t v = dispatch->dispatchedValue();
        SCOPED_TRACE("dispatch of " + std::to_string(v) + " from list " + std::to_string(source) + ": " + text(now));
        EXPECT_EQ(now[source], without(start[source], v));
        EXPECT_EQ(tentative(source, v), 0.0);
        double given = 0.0;
        for (std::size_t l = 0; l < lists.size(); ++l) {
          if (l == source) continue;
          if (now[l] == start[l]) {
            EXPECT_EQ(tentative(l, v), committed(l, v)) << "list " << l;
            continue;
          }
          EXPECT_FALSE(holds(start[l], v)) << "list " << l;
          double load = 0.0;
          for (const std::int64_t u : start[l]) load += committed(l, u);
          const double share = tentative(l, v);
          EXPECT_LE(share, 20.0 - load) << "list " << l;
          EXPECT_LE(share, 9.0) << "list " << l;
          EXPECT_GE(share, 0.0) << "list " << l;
          given += share;
        }
        EXPECT_LE(given, committed(source, v));
      } else {
        EXPECT_EQ(now, start);
      }
      dag.rollback();
    }
    EXPECT_GT(dispatched, 0);

    auto swap = buildMoveListCoverSwap("MoveListCoverSwapRandom", 8, lms, SegmentRequest::kInner);
    int swapped = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
      const bool ok = swap->apply(nullptr);
      const Contents now = SplitSolver::routesOf(dag, false);
      if (ok) {
        const std::size_t a = index(swap->firstList());
        const std::size_t b = index(swap->secondList());
        SCOPED_TRACE("swap between lists " + std::to_string(a) + " and " + std::to_string(b) + ": " + text(now));
        const std::int64_t x = swap->valueFromFirst();
        const std::int64_t y = swap->valueFromSecond();
        if (holds(start[b], x) || holds(start[a], y)) {
          // A value the other list held already: the exchange kept it.
          dag.rollback();
          continue;
        }
        ++swapped;
        const double m = committed(a, x);
        const double o = committed(b, y);
        const auto expectAmount = [&](std::size_t l, std::int64_t v, double amount) {
          const double expected = amount >= 0.0 && amount <= 9.0 ? amount : committed(l, v);
          EXPECT_EQ(tentative(l, v), expected) << "list " << l << " value " << v;
        };
        if (m > o) {
          EXPECT_EQ(swap->sharedValue(), static_cast<std::uint32_t>(x));
          expectAmount(a, y, o);
          expectAmount(b, x, o);
          expectAmount(a, x, m - o);
        } else {
          EXPECT_EQ(swap->sharedValue(), static_cast<std::uint32_t>(y));
          expectAmount(a, y, m);
          expectAmount(b, x, m);
          expectAmount(b, y, o - m);
        }
      } else {
        EXPECT_EQ(now, start);
      }
      dag.rollback();
    }
    EXPECT_GT(swapped, 0);
  }
}

// A task's list factory over lists tied by one family.
struct Task : list_factory_task::ListFactoryTask {
  Task(std::uint32_t k, std::uint32_t n, Tie tie) : ListFactoryTask(tiedModel(k, n, tie, {}, true)) { buildStructures(); }
};

TEST(ListCoverFactoryTest, RowsOfTheCoverMoves) {
  const std::vector<std::string> all = {"MoveListCoverSwapRandom", "MoveListCoverSwapTail", "MoveListCoverSwapHead",
                                        "MoveListCoverDispatch"};
  const struct {
    const char* name;
    Tie tie;
    bool swapEnabled;
    bool dispatchEnabled;
    std::vector<std::string> expected;
  } cases[] = {
      {"cover", Tie::Cover, true, true, all},
      {"partition", Tie::Partition, true, true, {}},
      {"swaps off", Tie::Cover, false, true, {"MoveListCoverDispatch"}},
      {"dispatch off", Tie::Cover, true, false, {all.begin(), all.begin() + 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task task(3, 6, c.tie);
    task.parameters.setBool("moveListCoverSwapEnabled", c.swapEnabled);
    task.parameters.setBool("moveListCoverDispatchEnabled", c.dispatchEnabled);
    task.parameters.setInt("moveListCoverSwapWeight", 6);
    task.parameters.setInt("moveListCoverDispatchWeight", 9);
    task.factory().addListMoves(task.pool);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      PoolElement& element = task.pool.at(i);
      if (auto* swap = dynamic_cast<MoveListCoverSwap*>(&element)) {
        found.push_back(swap->name());
        EXPECT_EQ(swap->statistics().initialRate, 6u);
      } else if (auto* dispatch = dynamic_cast<MoveListCoverDispatch*>(&element)) {
        found.push_back(dispatch->name());
        EXPECT_EQ(dispatch->statistics().initialRate, 9u);
        EXPECT_EQ(dispatch->maxDispatch(), 4u);
      }
    }
    EXPECT_EQ(found, c.expected);
  }
}

}  // namespace vorlan::list_cover_moves_test
