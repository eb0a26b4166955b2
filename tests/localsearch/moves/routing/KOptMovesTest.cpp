/*
 * Runs the k-opt route moves on small, seeded routing instances and checks every applied move
 * against a route length recomputed from the plain lists. An instance describes matrix, route ends
 * and contents; the harness turns it into live lists with a distance and candidate lists, builds
 * moves on them and commits what they change. The tests share one cycle: copy the contents, apply
 * a move, compare the new contents with the copy and with the gain the move reports, then commit
 * where later moves should build on the result. Scripted route dimensions stand in for real ones
 * where acceptance depends on more than distance. A last group leaves the lists alone and checks
 * which k-opt rows the move factory adds for given parameters.
 */
#include "localsearch/moves/routing/KOptMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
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
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::kopt_moves_test {

using namespace testing_collections;
using Items = std::vector<std::int64_t>;
using Lists = std::vector<Items>;
using Matrix = std::vector<std::vector<double>>;

using TestDistance = testing_distances::MatrixDistance;

// A routing instance: the item matrix, route-end costs and how the lists
// are tied.
struct Instance {
  std::uint32_t nbItems = 0;
  std::uint32_t nbLists = 1;
  bool partition = false;  // the lists under a partition (routes of one family)
  bool withEnds = false;   // start and end costs
  Matrix m;
  // Indexed by item: the cost from the route start to that item, and in `end` from that item to
  // the route end. Both are read by `d` only with `withEnds`, so a cyclic instance may leave them
  // empty.
  std::vector<double> start;
  std::vector<double> end;
  Lists contents;
  // Per list: the fixed prefix and suffix lengths taken from its content.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> fixed;

  // Decides how `cost` closes a route: back to its first item, or through the two route ends. A
  // partition without end costs is therefore not cyclic; its routes are open paths whose end arcs
  // cost 0.
  bool cyclic() const { return !partition && !withEnds; }

  std::string describe() const {
    std::ostringstream os;
    os << nbItems << " items, " << nbLists << " lists" << (partition ? " under a partition" : "")
       << (withEnds ? ", with route ends" : "") << (cyclic() ? ", cyclic" : "") << "\nmatrix:\n";
    for (const auto& row : m) {
      for (double x : row) os << " " << x;
      os << "\n";
    }
    if (withEnds) {
      os << "start:";
      for (double x : start) os << " " << x;
      os << "\nend:";
      for (double x : end) os << " " << x;
      os << "\n";
    }
    for (std::size_t i = 0; i < contents.size(); ++i) {
      os << "list " << i << " " << CollectionModel::listText(contents[i]);
      if (i < fixed.size()) os << " fixed " << fixed[i].first << "/" << fixed[i].second;
      os << "\n";
    }
    return os.str();
  }

  // A negative index stands for the route end outside the items. The equality test comes first, so
  // a tour of one item, whose closing arc runs from the item to itself, costs 0 whatever the
  // matrix diagonal holds.
  double d(std::int64_t a, std::int64_t b) const {
    if (a == b) return 0.0;
    if (a < 0) return withEnds ? start[static_cast<std::size_t>(b)] : 0.0;
    if (b < 0) return withEnds ? end[static_cast<std::size_t>(a)] : 0.0;
    return m[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
  }

  // The total length of the routes, recomputed from their contents.
  double cost(const Lists& lists) const {
    // Independent of the move code on purpose of comparison: it walks the contents and sums arcs,
    // using no cached length. On a cyclic route of two items both directions count, so {4, 1}
    // costs d(4,1) + d(1,4).
    double total = 0.0;
    for (const Items& route : lists) {
      // An unused route pays no start or end cost, and front() and back() below need at least one
      // item.
      if (route.empty()) continue;
      for (std::size_t i = 0; i + 1 < route.size(); ++i) total += d(route[i], route[i + 1]);
      if (cyclic()) {
        total += d(route.back(), route.front());
      } else {
        total += d(-1, route.front()) + d(route.back(), -1);
      }
    }
    return total;
  }
};

// Under a partition an item sits in one list at a time, so moves may carry it from route to route.
// Otherwise the lists are independent and each may hold the same values.
CollectionModel modelOf(const Instance& inst) {
  if (inst.partition) return tiedModel(inst.nbLists, inst.nbItems, Tie::Partition, std::nullopt, true);
  CollectionModel m;
  m.nbValues = inst.nbItems;
  for (std::uint32_t i = 0; i < inst.nbLists; ++i) m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  return m;
}

// The list-move machinery of a task over the instance, with its distance
// registered for every list and, when `withCandidates`, complete candidate
// lists attached to it.
struct Harness : testing_lists::ListStructures {
  // The order of the steps matters: the candidate lists are built from the registered distance,
  // the contents are assigned next, and the fixed ends are cut from those contents last. The build
  // uses its own generator, seeded with `seed` + 1.
  Harness(const Instance& inst, std::uint32_t seed, bool withCandidates = true, std::int32_t nearest = 8)
      : ListStructures(modelOf(inst), seed), instance(inst) {
    distance = useDistance(std::make_unique<TestDistance>(inst.m, inst.start, inst.end, inst.withEnds));
    if (withCandidates) {
      candidates = std::make_unique<CandidateLists>(*distance);
      CandidateLists::BuildSettings settings;
      settings.perItemBudget = inst.nbItems;
      settings.nearestLimit = nearest;
      RandomGenerator buildRandom(seed + 1);
      candidates->build(ctx.dag(), buildRandom, settings);
      // The distance receives a plain pointer; the harness keeps ownership in `candidates`. With
      // `withCandidates` false this call is skipped and the distance has no lists to offer.
      distance->setCandidateLists(candidates.get());
    }
    ctx.assign(inst.contents);
    // Hand-written instances leave `fixed` empty, and then no list gets fixed ends. The prefix and
    // suffix lengths must not exceed the size of the list, as nothing here checks them.
    for (std::uint32_t i = 0; i < inst.fixed.size() && i < inst.nbLists; ++i) {
      const Items& c = inst.contents[i];
      const auto [p, s] = inst.fixed[i];
      std::vector<std::uint32_t> prefix(c.begin(), c.begin() + p);
      std::vector<std::uint32_t> suffix;
      // The suffix is collected from the last item inwards: content {7, 3, 9, 4} with a suffix
      // length of 2 gives {4, 9}.
      for (std::uint32_t j = 0; j < s; ++j) suffix.push_back(static_cast<std::uint32_t>(c[c.size() - 1 - j]));
      // Fixed ends are keyed by the position of the list among the list decisions of the kernel,
      // which is looked up rather than assumed equal to `i`.
      ends.assign(ctx.kernel().category(KernelCategory::ListDecisions).indexOf(ctx.collection(i)), prefix, suffix);
    }
  }

  // The name follows the same pattern as the factory rows: k = 3 with `sameList` true and `plain`
  // false gives Move3OptListBridge. The move works on the `lists` of this harness, so it must not
  // outlive it.
  std::unique_ptr<MoveKOpt> move(std::uint32_t k, bool plain, bool sameList, std::int32_t budget = 1000,
                                 std::int32_t limit = 25) {
    const std::string name = "Move" + std::to_string(k) + "Opt" + (sameList ? "List" : "") + (plain ? "" : "Bridge");
    return std::make_unique<MoveKOpt>(name, 1, 0, k, budget, limit, plain ? 1 : 0, sameList ? 1 : 0, lists);
  }

  Lists contents() const { return ctx.contents(); }
  // Evaluates the pending change through the priorities before committing it. Tests that want each
  // move to start from a settled state call this after every successful apply; others keep
  // applying moves without it.
  void commit() {
    ctx.dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false});
    ctx.dag().commit();
  }

  // A copy, so the original contents stay at hand for comparison after the live lists have
  // changed.
  Instance instance;
  // Not owned: the constructor gives the distance away and keeps this pointer to reach it.
  DistanceFixedFields* distance = nullptr;
  std::unique_ptr<CandidateLists> candidates;
};

// Forgets which list holds a value and where, but keeps duplicates. Two equal results mean that
// nothing was lost, added or doubled, even when items changed routes.
Items sortedValues(const Lists& lists) {
  Items all;
  for (const Items& l : lists) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  return all;
}

std::string text(const Lists& lists) {
  std::ostringstream os;
  for (const Items& l : lists) os << CollectionModel::listText(l) << " ";
  return os.str();
}

// Everything comes from the one generator, and some draws happen only under a condition. Adding,
// removing or reordering a draw therefore changes all later instances of a seeded run.
Instance randomInstance(std::mt19937& gen) {
  // Both bounds are included: draw(5, 60) takes the remainder modulo 56 and adds 5.
  const auto draw = [&](std::uint32_t lo, std::uint32_t hi) { return lo + static_cast<std::uint32_t>(gen() % (hi - lo + 1)); };
  Instance inst;
  inst.nbItems = draw(5, 60);
  inst.nbLists = draw(1, 4);
  // One list: a cyclic tour, a path with route ends, or one route of a
  // family; several lists: routes of one family, with or without ends.
  const std::uint32_t form = draw(0, 2);
  // With several lists `form` has no effect: they are always tied by a partition, and a separate
  // draw decides on route ends. With one list, 0 gives a cyclic tour, 1 a path with ends, and 2 a
  // partition of one route with or without ends.
  inst.partition = inst.nbLists > 1 || form == 2;
  inst.withEnds = inst.nbLists > 1 ? draw(0, 1) == 1 : form == 1 || (form == 2 && draw(0, 1) == 1);
  const bool symmetric = draw(0, 1) == 1;
  const std::uint32_t n = inst.nbItems;
  inst.m.assign(n, std::vector<double>(n, 0.0));
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = 0; b < n; ++b) {
      if (a == b) continue;
      // Rows are filled from the top, so the mirrored entry in row `b` already has its value when
      // `b` is below `a`.
      if (symmetric && b < a) {
        inst.m[a][b] = inst.m[b][a];
      } else {
        inst.m[a][b] = static_cast<double>(draw(1, 100));
      }
    }
  }
  for (std::uint32_t a = 0; a < n; ++a) {
    inst.start.push_back(static_cast<double>(draw(0, 60)));
    inst.end.push_back(static_cast<double>(draw(0, 60)));
  }
  Items order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), gen);
  inst.contents.assign(inst.nbLists, {});
  if (inst.partition) {
    // Each item goes to one list picked at random, so some routes can be empty.
    for (std::int64_t v : order) inst.contents[gen() % inst.nbLists].push_back(v);
  } else {
    // Separate lists each hold all items.
    for (Items& c : inst.contents) {
      c = order;
      std::shuffle(c.begin(), c.end(), gen);
    }
  }
  inst.fixed.assign(inst.nbLists, {0, 0});
  for (std::uint32_t i = 0; i < inst.nbLists; ++i) {
    // Only lists of at least four items can get fixed ends, at most one item on each side, so
    // movable items remain between them. Both draws can still give 0.
    if (inst.contents[i].size() >= 4 && draw(0, 3) == 0) inst.fixed[i] = {draw(0, 1), draw(0, 1)};
  }
  return inst;
}

// Every applied move's gain is the change of the total route length
// recomputed from the lists; the lists keep the same values (a partition
// stays a partition), the fixed ends stay in place, and a move that does not
// apply changes nothing.
TEST(KOptMovesTest, OracleGainEqualsRecomputedLengthChange) {
  // The fixed seed makes the run repeatable, so the minimum counts checked at the end do not vary
  // by chance between runs.
  std::mt19937 gen(20240611);
  std::uint64_t applied = 0;
  std::vector<std::uint64_t> appliedByK(5, 0);
  std::uint64_t appliedBridges = 0;
  for (int instanceIndex = 0; instanceIndex < 30; ++instanceIndex) {
    const Instance inst = randomInstance(gen);
    Harness h(inst, 100 + static_cast<std::uint32_t>(instanceIndex));
    std::vector<std::unique_ptr<MoveKOpt>> moves;
    for (std::uint32_t k = 2; k <= 4; ++k) {
      // The four forms per k are plain and bridge moves over all lists, then plain and bridge
      // moves kept to the same list. With k from 2 to 4 this gives 12 moves sharing one harness.
      for (int form = 0; form < 4; ++form) moves.push_back(h.move(k, form % 2 == 0, form >= 2));
    }
    for (int round = 0; round < 25; ++round) {
      for (auto& move : moves) {
        // Taken anew for each move, since the previous move in the same round may have changed the
        // lists.
        const Lists before = h.contents();
        const double lengthBefore = inst.cost(before);
        const bool changed = move->apply(nullptr);
        const Lists after = h.contents();
        SCOPED_TRACE(inst.describe() + "move " + move->name() + "\nbefore " + text(before) + "\nafter " + text(after));
        if (!changed) {
          // A refused attempt must leave the lists exactly as they were; there is nothing to
          // commit, so the loop goes on at once.
          ASSERT_EQ(after, before);
          continue;
        }
        ++applied;
        ++appliedByK[move->k()];
        // Exchanging k arcs takes 2k breakpoints, so a plain 2-opt has a path of 4. A longer path
        // is counted as a bridge.
        if (move->lastPath().size() > 2 * move->k()) ++appliedBridges;
        ASSERT_GE(move->lastGain(), 0.0);
        // A positive gain means shorter routes: a drop from 120 to 112 must be reported as 8. The
        // tolerance absorbs rounding in the sums.
        ASSERT_NEAR(lengthBefore - inst.cost(after), move->lastGain(), 1e-6);
        ASSERT_EQ(sortedValues(after), sortedValues(before));
        for (std::size_t i = 0; i < after.size(); ++i) {
          // Without a partition no item can leave its list, so each size stays the same. Under a
          // partition only the values as a whole are kept, which the sorted comparison covers.
          if (!inst.partition) {
            ASSERT_EQ(after[i].size(), before[i].size());
          }
          const auto [p, s] = inst.fixed[i];
          // Compared with the starting contents, not with `before`, so a fixed item that drifts in
          // an early round cannot become the new reference. The checked access throws if a route
          // has become shorter than its fixed part.
          for (std::uint32_t j = 0; j < p; ++j) ASSERT_EQ(after[i].at(j), inst.contents[i][j]);
          for (std::uint32_t j = 0; j < s; ++j) {
            ASSERT_EQ(after[i].at(after[i].size() - 1 - j), inst.contents[i][inst.contents[i].size() - 1 - j]);
          }
        }
        // A move that reports success must have changed the order, even at a gain of 0.
        ASSERT_NE(after, before);
        h.commit();
      }
    }
  }
  // The oracle must have met real moves of every size, bridges included.
  EXPECT_GT(applied, 500u);
  for (std::uint32_t k = 2; k <= 4; ++k) EXPECT_GT(appliedByK[k], 20u) << "k = " << k;
  EXPECT_GT(appliedBridges, 10u);
}

// A route dimension with scripted answers: `next` for any new content,
// `current` for the list as it stands; counts its evaluations.
struct ScriptedDimension final : DimensionFixedFields {
  ScriptedDimension(DimensionValue next, DimensionValue current, bool inactive)
      : next(next), current(current), inactive(inactive) {}
  // Claims equality with no other element, so nothing invites a merge with another scripted
  // dimension and each keeps its own answers and counters.
  bool equals(const DimensionElementFixedFields& /*other*/) const override { return false; }
  void mergeInto(DimensionElementFixedFields& /*existing*/) const override {}
  int kind() const noexcept override { return kLateness; }
  void accept(DimensionElementVisitor& /*visitor*/, const DimensionListsOf& /*listsOf*/) const override {}
  DimensionValue evaluate(Dag& /*dag*/, NodeIndex /*list*/, std::span<const std::int64_t> content,
                          const RoutingDimensions& /*registry*/) const override {
    // Counts proposed contents only; asking for the current value is not counted. The sum of
    // lengths lets a test check that each proposal covered the whole route.
    ++evaluations;
    items += content.size();
    return next;
  }
  DimensionValue evaluateCurrent(Dag& /*dag*/, NodeIndex /*list*/, const RoutingDimensions& /*r*/) const override {
    return current;
  }
  bool isDirectlyEvaluated() const noexcept override { return true; }
  bool allOutputsAreConstraints(const KernelDag& /*kernel*/) const override { return false; }
  bool isOutput(NodeIndex /*node*/) const noexcept override { return false; }
  bool adjustExtraVariables(Dag& /*dag*/, RandomGenerator& /*random*/, NodeIndex /*list*/,
                            const RoutingDimensions& /*registry*/) override {
    return false;
  }
  bool isInactive() const noexcept override { return inactive; }

  DimensionValue next;
  DimensionValue current;
  bool inactive;
  // Mutable because `evaluate` is const yet has to record that it was called.
  mutable std::uint64_t evaluations = 0;
  mutable std::uint64_t items = 0;
};

// Ownership goes to the registry and the caller gets a reference for reading the counters. The
// cast is unchecked: it relies on the registry returning the scripted element just passed in.
ScriptedDimension& attachScripted(Harness& h, std::uint32_t list, DimensionValue next, DimensionValue current,
                                  bool inactive = false) {
  auto* held = static_cast<ScriptedDimension*>(h.routing.dimensions().addOrMerge(
      std::make_unique<ScriptedDimension>(next, current, inactive)));
  h.routing.dimensions().attach(h.ctx.collection(list), *held);
  return *held;
}

// A reconnection is accepted when the route dimensions lose violations, or
// keep them and lose undefined values, or keep both and do not grow in
// cost; an inactive dimension is not asked.
TEST(KOptMovesTest, RouteDimensionsDecideBeyondTheDistance) {
  struct Case {
    const char* name;
    // The three numbers are cost, violations and undefined values, in that order.
    DimensionValue next;
    DimensionValue current;
    bool inactive;
    bool applies;
  };
  // The comparison is by rank, and a later criterion counts only when the earlier ones tie. In the
  // first case violations drop from 1 to 0, which wins although cost goes from 0 to 100 and
  // undefined values from 0 to 3.
  const Case cases[] = {
      {"violations fall, cost rises", {100, 0, 3}, {0, 1, 0}, false, true},
      {"violations rise", {0, 2, 0}, {50, 1, 5}, false, false},
      {"undefined values fall", {100, 1, 0}, {0, 1, 1}, false, true},
      {"undefined values rise", {0, 1, 2}, {9, 1, 1}, false, false},
      {"the same cost", {5, 0, 0}, {5, 0, 0}, false, true},
      {"a higher cost", {6, 0, 0}, {5, 0, 0}, false, false},
      {"a lower cost", {4, 0, 0}, {5, 0, 0}, false, true},
      {"violations rise in an inactive dimension", {0, 2, 0}, {0, 1, 0}, true, true},
  };
  std::mt19937 gen(31);
  Instance inst;
  inst.nbItems = 12;
  inst.m.assign(12, std::vector<double>(12, 0.0));
  for (std::uint32_t a = 0; a < 12; ++a) {
    for (std::uint32_t b = 0; b < 12; ++b) inst.m[a][b] = a == b ? 0.0 : static_cast<double>(1 + gen() % 100);
  }
  Items tour(12);
  for (std::uint32_t i = 0; i < 12; ++i) tour[i] = i;
  std::shuffle(tour.begin(), tour.end(), gen);
  inst.contents = {tour};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness with the same seed for each case, so the scripted answers are the only thing
    // that differs between them.
    Harness h(inst, 5);
    const ScriptedDimension& dimension = attachScripted(h, 0, c.next, c.current, c.inactive);
    auto move = h.move(2, true, false);
    int applied = 0;
    for (int i = 0; i < 50; ++i) {
      if (move->apply(nullptr)) ++applied;
    }
    // One success in the 50 attempts is enough, since the distance can still reject a reconnection
    // that the dimension would accept.
    EXPECT_EQ(applied > 0, c.applies) << applied << " applied";
    if (!c.applies) {
      EXPECT_EQ(h.contents(), Lists{tour});
    }
    if (c.inactive) {
      EXPECT_EQ(dimension.evaluations, 0u);
    } else {
      EXPECT_GT(dimension.evaluations, 0u);
      // Every evaluation sees the whole tour.
      EXPECT_EQ(dimension.items, 12u * dimension.evaluations);
    }
  }
}

// A route whose list has no dimension makes the test neutral: the list
// without dimension improves, the one whose dimension refuses every
// reconnection never changes.
TEST(KOptMovesTest, ListWithoutDimensionIsJudgedOnItsDistance) {
  std::mt19937 gen(47);
  Instance inst;
  inst.nbItems = 10;
  inst.nbLists = 2;
  inst.m.assign(10, std::vector<double>(10, 0.0));
  for (std::uint32_t a = 0; a < 10; ++a) {
    for (std::uint32_t b = 0; b < 10; ++b) inst.m[a][b] = a == b ? 0.0 : static_cast<double>(1 + gen() % 100);
  }
  Items tour(10);
  for (std::uint32_t i = 0; i < 10; ++i) tour[i] = i;
  std::shuffle(tour.begin(), tour.end(), gen);
  // No partition is set, so both lists hold the same ten items and are changed independently.
  inst.contents = {tour, tour};
  Harness h(inst, 9);
  // Only the second list gets a dimension. Its violations would go from 0 to 1 with any new
  // content, so every reconnection there is refused.
  attachScripted(h, 1, {0, 1, 0}, {0, 0, 0});
  auto move = h.move(2, true, false);
  int applied = 0;
  for (int i = 0; i < 100; ++i) {
    if (move->apply(nullptr)) ++applied;
  }
  EXPECT_GT(applied, 0);
  EXPECT_NE(h.contents()[0], tour);
  EXPECT_EQ(h.contents()[1], tour);
}

// The line 0 - 1 - 2 - 3 (|i - j|): as a tour, 0 1 2 3 and 0 1 3 2 both cost
// 6 and 0 2 1 3 costs 8. A regular pentagon visited in order is the only
// optimal tour of its points: every exchange lengthens it.
TEST(KOptMovesTest, ZeroTotalGainIsAllowedAndNoExchangeLengthensATour) {
  struct Case {
    const char* name;
    Matrix m;
    bool applies;
  };
  Matrix line(4, std::vector<double>(4));
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) line[a][b] = std::abs(a - b);
  }
  Matrix pentagon(5, std::vector<double>(5));
  for (int a = 0; a < 5; ++a) {
    for (int b = 0; b < 5; ++b) {
      // The angle between neighbouring corners on a unit circle. Sides are about 1.176 long and
      // diagonals about 1.902, so a 2-opt that trades two sides for two diagonals lengthens the
      // tour by about 1.45.
      const double t = 2 * 3.14159265358979 / 5;
      pentagon[a][b] = std::hypot(std::cos(a * t) - std::cos(b * t), std::sin(a * t) - std::sin(b * t));
    }
  }
  // Replacing an infinite arc by another one gains NaN: never a move.
  Matrix infinite(6, std::vector<double>(6, std::numeric_limits<double>::infinity()));
  for (int a = 0; a < 6; ++a) infinite[a][a] = 0;
  const Case cases[] = {{"line", line, true}, {"pentagon", pentagon, false}, {"every arc infinite", infinite, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance inst;
    inst.nbItems = static_cast<std::uint32_t>(c.m.size());
    inst.m = c.m;
    Items tour;
    for (std::uint32_t i = 0; i < inst.nbItems; ++i) tour.push_back(i);
    inst.contents = {tour};
    Harness h(inst, 7);
    auto move = h.move(2, true, false);
    bool applied = false;
    // Stops at the first success, so the checks below look at the result of a single exchange and
    // not at a chain of them.
    for (int i = 0; i < 200 && !applied; ++i) applied = move->apply(nullptr);
    EXPECT_EQ(applied, c.applies);
    if (applied) {
      // Exact comparison is fine because the line distances are small whole numbers. Going from 0
      // 1 2 3 to 0 1 3 2 turns 1 + 1 + 1 + 3 into 1 + 2 + 1 + 2, both 6.
      EXPECT_EQ(move->lastGain(), 0.0);
      EXPECT_EQ(inst.cost(h.contents()), 6.0) << text(h.contents());
      EXPECT_NE(h.contents(), Lists{tour});
    } else {
      EXPECT_EQ(h.contents(), Lists{tour});
    }
  }
}

// A single route of fewer than k items gives no attempt at all; without
// candidate lists on the distance the move never applies.
TEST(KOptMovesTest, NoAttemptOnShortSingleRoutesOrWithoutCandidateLists) {
  struct Case {
    const char* name;
    std::uint32_t k;
    std::uint32_t length;
    bool withEnds;
    bool withCandidates;
  };
  const Case cases[] = {
      {"3-opt on two items", 3, 2, false, true},   {"4-opt on three items", 4, 3, true, true},
      {"2-opt on one item", 2, 1, true, true},     {"2-opt without candidates", 2, 12, false, false},
      {"3-opt without candidates", 3, 12, true, false},
  };
  std::mt19937 gen(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance inst;
    inst.nbItems = 12;
    inst.withEnds = c.withEnds;
    inst.m.assign(12, std::vector<double>(12));
    for (auto& row : inst.m) {
      for (double& x : row) x = static_cast<double>(gen() % 100 + 1);
    }
    inst.start.assign(12, 5.0);
    inst.end.assign(12, 5.0);
    Items route;
    // 5 and 12 share no factor, so the items are distinct for any length up to 12: a length of 3
    // gives 2, 7, 0.
    for (std::uint32_t i = 0; i < c.length; ++i) route.push_back((i * 5 + 2) % 12);
    inst.contents = {route};
    Harness h(inst, 3, c.withCandidates);
    auto plainMove = h.move(c.k, true, false);
    auto bridgeMove = h.move(c.k, false, false);
    for (int i = 0; i < 100; ++i) {
      EXPECT_FALSE(plainMove->apply(nullptr));
      EXPECT_FALSE(bridgeMove->apply(nullptr));
      // No arc was tried: the attempt stopped before the search.
      EXPECT_EQ(plainMove->lastWork(), 0u);
      EXPECT_EQ(bridgeMove->lastWork(), 0u);
    }
    EXPECT_EQ(h.contents(), Lists{route});
  }
}

// The first and last items of a tour are adjacent: no 2-opt adds an arc
// between them, even where that arc costs nothing.
TEST(KOptMovesTest, CyclicTwoOptNeverAddsTheArcBetweenFirstAndLast) {
  std::mt19937 gen(11);
  std::uint64_t applied = 0;
  for (int trial = 0; trial < 20; ++trial) {
    Instance inst;
    inst.nbItems = 8 + static_cast<std::uint32_t>(gen() % 20);
    const std::uint32_t n = inst.nbItems;
    inst.m.assign(n, std::vector<double>(n));
    for (std::uint32_t a = 0; a < n; ++a) {
      // Distances are the same both ways, so reversing a segment leaves its inner length unchanged
      // and a 2-opt gain depends on the exchanged arcs alone.
      for (std::uint32_t b = a + 1; b < n; ++b) inst.m[a][b] = inst.m[b][a] = static_cast<double>(gen() % 50 + 10);
    }
    Items tour(n);
    for (std::uint32_t i = 0; i < n; ++i) tour[i] = i;
    std::shuffle(tour.begin(), tour.end(), gen);
    inst.contents = {tour};
    Harness h(inst, 40 + static_cast<std::uint32_t>(trial));
    auto plainMove = h.move(2, true, false);
    auto bridgeMove = h.move(2, false, false);
    for (int i = 0; i < 200; ++i) {
      for (MoveKOpt* move : {plainMove.get(), bridgeMove.get()}) {
        // Must be read before the attempt: the first and last items of interest are those of the
        // tour the move started from. The two moves share the lists, so each needs its own copy.
        const Items before = h.contents()[0];
        if (!move->apply(nullptr)) continue;
        ++applied;
        const std::vector<std::int64_t>& path = move->lastPath();
        // Guards the reads of positions 1 and 2 below.
        ASSERT_GE(path.size(), 4u);
        // The added arc of a 2-opt joins breakpoints 1 and 2.
        const std::int64_t first = before.front();
        const std::int64_t last = before.back();
        // The path may name the added arc from either side, so both orders count.
        const bool joinsEnds = (path[1] == first && path[2] == last) || (path[1] == last && path[2] == first);
        ASSERT_FALSE(joinsEnds) << "tour " << CollectionModel::listText(before) << " move " << move->name();
        h.commit();
      }
    }
  }
  EXPECT_GT(applied, 20u);
}

// Two routes of a family on a line with dear depot arcs: the moves empty one
// list into the other and end with the single route along the line.
TEST(KOptMovesTest, RoutesOfAFamilyMergeWhenDepotArcsAreDear) {
  Instance inst;
  inst.nbItems = 6;
  inst.nbLists = 3;
  inst.partition = true;
  inst.withEnds = true;
  inst.m.assign(6, std::vector<double>(6));
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) inst.m[a][b] = 10.0 * std::abs(a - b);
  }
  inst.start.assign(6, 100.0);
  inst.end.assign(6, 100.0);
  // Each of the two routes costs 100 + 20 + 100, together 440. The second runs against the line
  // and has to be reversed to join the first; the empty third route costs nothing.
  inst.contents = {{0, 1, 2}, {5, 4, 3}, {}};
  Harness h(inst, 9);
  std::vector<std::unique_ptr<MoveKOpt>> moves;
  moves.push_back(h.move(2, true, false));
  moves.push_back(h.move(3, true, false));
  for (int i = 0; i < 300; ++i) {
    for (auto& move : moves) {
      if (move->apply(nullptr)) h.commit();
    }
  }
  const Lists c = h.contents();
  EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const Items& l) { return !l.empty(); }), 1) << text(c);
  // Joining the routes saves two end arcs of 100 and adds the arc between 2 and 3: 440 - 200 + 10
  // = 250, the same as 100 + 50 + 100.
  EXPECT_DOUBLE_EQ(inst.cost(c), 250.0) << text(c);
}

// The k-opt rows of the list move factory.
struct FactoryTask {
  FactoryTask(CollectionModel model, bool withDistance)
      : context(std::move(model)), fields(context.kernel(), {}, {}), routing(fields) {
    parameters.registerParameters();
    if (withDistance) {
      const std::uint32_t n = context.model().nbValues;
      // All distances are 1, since these tests look at which moves are created and never apply
      // one.
      Matrix m(n, std::vector<double>(n, 1.0));
      const std::uint32_t id = routing.distances().addDistance(
          std::make_unique<TestDistance>(m, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), false));
      for (std::uint32_t i = 0; i < context.nbCollections(); ++i) {
        routing.distances().mapListToDistance(context.collection(i), id);
      }
    }
    // Built from the bottom up: the collection structure takes the occurrence tracker by
    // reference, and the list structure takes the collection structure.
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), fields, *structures.occurrenceTracker, &structures.targeting, random);
    structures.listMoveStructure = std::make_unique<ListMoveStructure>(routing, *structures.collectionMoveStructure);
  }
  MoveFactory factory() { return {parameters, pool, context.dag(), random, structures}; }

  // The k-opt moves of the pool, in order, with their arguments, and the
  // pool positions of the first and last of them.
  std::vector<std::string> kOptMoves(std::size_t& first, std::size_t& last) const {
    std::vector<std::string> out;
    // With no k-opt move in the pool both positions stay at the pool size, one past its last
    // entry.
    first = last = pool.size();
    for (std::size_t i = 0; i < pool.size(); ++i) {
      const auto* m = dynamic_cast<const MoveKOpt*>(&pool.at(i));
      if (m == nullptr) continue;
      if (out.empty()) first = i;
      last = i;
      std::ostringstream os;
      // One line per move, such as "Move2Opt w1 t50 k2 c1000 n25 p1 l0". The expected rows are
      // built as text in the same format, so a change here must be repeated there.
      os << m->name() << " w" << pool.at(i).statistics().initialRate << " t"
         << m->targetingPercent() << " k" << m->k() << " c" << m->enumerationBudget() << " n"
         << m->neighborhoodLimit() << " p" << m->plain() << " l" << m->sameListNeighbors();
      out.push_back(os.str());
    }
    return out;
  }

  // Declaration order matters: later members are built from earlier ones, as `structures` is from
  // the context, `basicFields` and `random`. The pool comes last, so its moves are destroyed
  // before the structures they work on.
  CollectionContext context;
  CollectionVarFixedFields fields;
  RoutingStructure routing;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random{5};
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

// A single list stands alone, while several become routes under a partition of the ten values. The
// list count matters because the same-list rows are expected only with several lists.
CollectionModel listsModel(std::uint32_t nbLists) {
  if (nbLists == 1) {
    CollectionModel m;
    m.nbValues = 10;
    m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
    return m;
  }
  return tiedModel(nbLists, 10, Tie::Partition, std::nullopt, true);
}

TEST(KOptMovesTest, FactoryRowsByParametersAndListCount) {
  struct Case {
    const char* name;
    std::uint32_t nbLists;
    bool withDistance;
    std::function<void(BParameters&)> configure;
    std::vector<std::string> expected;
  };
  // Rate 1 and targeting 50 are the same in every expected row, so only the name, k, the two flags
  // and the two limits are given.
  const auto row = [](int k, const char* suffix, int plain, int sameList, const char* budget = "1000",
                      const char* sample = "25") {
    return "Move" + std::to_string(k) + suffix + " w1 t50 k" + std::to_string(k) + " c" + budget + " n" + sample +
           " p" + std::to_string(plain) + " l" + std::to_string(sameList);
  };
  // A k gives two rows with one list and four with two, the extra ones kept to the same list. The
  // first case changes no parameter and so fixes the default maximum k at 4: three sizes, six
  // rows.
  const Case cases[] = {
      {"one list", 1, true, {},
       {row(2, "Opt", 1, 0), row(2, "OptBridge", 0, 0), row(3, "Opt", 1, 0), row(3, "OptBridge", 0, 0),
        row(4, "Opt", 1, 0), row(4, "OptBridge", 0, 0)}},
      {"two lists", 2, true, [](BParameters& p) { p.setInt("kOptMaximumK", 3); },
       {row(2, "Opt", 1, 0), row(2, "OptBridge", 0, 0), row(2, "OptList", 1, 1), row(2, "OptListBridge", 0, 1),
        row(3, "Opt", 1, 0), row(3, "OptBridge", 0, 0), row(3, "OptList", 1, 1), row(3, "OptListBridge", 0, 1)}},
      {"parameters passed", 1, true,
       [](BParameters& p) {
         p.setInt("kOptMaximumK", 2);
         p.setInt("kOptEnumerationCostLimit", 77);
         p.setInt("kOptNeighborhoodSizeLimit", 6);
       },
       {row(2, "Opt", 1, 0, "77", "6"), row(2, "OptBridge", 0, 0, "77", "6")}},
      {"maximum k 1 adds none", 2, true, [](BParameters& p) { p.setInt("kOptMaximumK", 1); }, {}},
      {"disabled", 2, true, [](BParameters& p) { p.setBool("moveListKOptEnabled", false); }, {}},
      {"no distance", 2, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FactoryTask task(listsModel(c.nbLists), c.withDistance);
    // Parameters are set before any factory call so that they are in force when rows are made.
    // Calling an empty function object would throw, hence the test.
    if (c.configure) c.configure(task.parameters);
    // The k-opt rows come right after the segment moves of both length ranges.
    Pool segmentPool;
    // The segment moves go to a separate pool just to be counted. That count is the position where
    // the first k-opt row must appear in the full pool.
    task.factory().addInterListMoves(segmentPool, 2, 4);
    task.factory().addInterListMoves(segmentPool, 5, 8);
    const std::size_t segments = segmentPool.size();
    task.factory().addListMoves(task.pool);
    std::size_t first = 0;
    std::size_t last = 0;
    EXPECT_EQ(task.kOptMoves(first, last), c.expected);
    if (!c.expected.empty()) {
      EXPECT_EQ(first, segments);
      // Shows that the rows are adjacent: six rows starting at position 10 must end at 15, and a
      // foreign move between them would push the last one further.
      EXPECT_EQ(last + 1 - first, c.expected.size());
    }
  }
}

}  // namespace vorlan::kopt_moves_test
