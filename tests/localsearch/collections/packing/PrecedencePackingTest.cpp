/*
 * Checks the repacking of a window of consecutive periods, first on hand-made families and then on
 * random ones. A PrecedenceContext holds the dag, the periods and the collection structure; put
 * commits a starting content, reassign takes the blocks of a window out and places them again, and
 * contentsOf reads the result. A refused repack can leave blocks taken out, so the caller has to
 * roll back, while an accepted one is kept by a commit. Other tests follow the critical multiplier
 * that supplies priorities, the initialization of free blocks, and the moves the factory builds on
 * top.
 */
#include "localsearch/collections/packing/PrecedencePacking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/CpitInstance.h"
#include "algorithms/CriticalMultiplier.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/PrecedencePackingModels.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/repair/CollectionInitializers.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/packing/SetPrecedencePackingMoves.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::precedence_packing_test {

using testing_precedence::Link;
using testing_precedence::PrecedenceContext;
using testing_precedence::PrecedenceModel;

using Contents = std::vector<std::vector<std::uint32_t>>;

Contents contentsOf(const PrecedenceContext& c) {
  Contents out;
  for (std::uint32_t t = 0; t < c.spec.T; ++t) out.push_back(c.content(t));
  return out;
}

// Only adds elements, so the periods are expected to be empty beforehand. The commit makes this
// content the state a later rollback returns to.
void put(PrecedenceContext& c, const Contents& contents) {
  for (std::uint32_t t = 0; t < contents.size(); ++t) {
    for (const std::uint32_t v : contents[t]) c.dag->addSetElement(c.periods[t], v);
  }
  c.dag->commit();
}

PrecedencePacking& packingOf(PrecedenceContext& c) {
  PrecedencePacking* p = c.structure->precedencePacking(c.familyNode);
  if (p == nullptr) throw std::logic_error("no precedence-packing structure");
  return *p;
}

// Periods of blocks of weight 1, two per period at most, no precedence.
PrecedenceModel unitPeriods(std::uint32_t n, std::uint32_t T) {
  PrecedenceModel p;
  p.n = n;
  p.T = T;
  p.weights.assign(n, 1);
  p.capacities.assign(T, 2);
  // A constant outside the blocks makes the family without ordering anything.
  p.precedences = {{0, 99}};
  return p;
}

// Half the width, rounded down, is taken on each side of the set and cut to the family: position 1
// with width 4 gives -1 to 3, cut to 0 to 3. Width 4 can hence cover five sets, and width 1 only
// the set itself.
TEST(PrecedencePackingTest, TheWindowAroundASetIsCutToTheFamily) {
  PrecedenceContext c(unitPeriods(4, 10));
  ASSERT_TRUE(c.structure->hasPrecedencePacking());
  ASSERT_FALSE(c.structure->hasAllocationCosts());
  const PrecedencePacking& packing = packingOf(c);
  struct Case {
    std::uint32_t position, width;
    std::int64_t first, last;
  };
  const Case cases[] = {{1, 4, 0, 3}, {0, 4, 0, 2}, {9, 4, 7, 9}, {5, 0, 5, 5}, {5, 1, 5, 5},
                        {5, 2, 4, 6}, {5, 10, 0, 9}, {2, 6, 0, 5}};
  for (const Case& t : cases) {
    const auto [first, last] = packing.windowAround(c.periods[t.position], t.width);
    EXPECT_EQ(first, t.first) << t.position << ' ' << t.width;
    EXPECT_EQ(last, t.last) << t.position << ' ' << t.width;
  }
  // The family node is not one of its own periods, so it has no position and the answer is a pair
  // of -1.
  EXPECT_EQ(packing.windowAround(c.familyNode, 4), (std::pair<std::int64_t, std::int64_t>{-1, -1}));
}

TEST(PrecedencePackingTest, WithoutPrecedenceTheWindowIsFilledInWindowOrder) {
  struct Case {
    bool rightToLeft;
    Contents start;
    Contents expected;  // as sets
  };
  const Case cases[] = {
      // Three blocks in the window [1, 3]: two in the first set of the
      // direction, one in the next.
      {false, {{}, {0}, {1, 2}, {}, {3}}, {{}, {}, {}, {}, {3}}},
      {true, {{}, {0}, {1, 2}, {}, {3}}, {{}, {}, {}, {}, {3}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.rightToLeft ? "right to left" : "left to right");
    PrecedenceContext c(unitPeriods(4, 5));
    put(c, t.start);
    // The flags are the direction, the topological mode and the all mode; with the second one
    // false this is the simple repack.
    EXPECT_TRUE(packingOf(c).reassign(1, 3, t.rightToLeft, false, true));
    const Contents after = contentsOf(c);
    EXPECT_EQ(after[0], t.expected[0]);
    EXPECT_EQ(after[4], t.expected[4]);
    // Three blocks of weight 1 at two per period: filling starts at period 1 going right and at 3
    // going left, so period 2 gets the remaining block and the far end stays empty.
    const std::uint32_t full = t.rightToLeft ? 3 : 1;
    const std::uint32_t next = t.rightToLeft ? 2 : 2;
    const std::uint32_t empty = t.rightToLeft ? 1 : 3;
    EXPECT_EQ(after[full].size(), 2u);
    EXPECT_EQ(after[next].size(), 1u);
    EXPECT_TRUE(after[empty].empty());
    std::vector<std::uint32_t> blocks;
    for (std::uint32_t s = 1; s <= 3; ++s) blocks.insert(blocks.end(), after[s].begin(), after[s].end());
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(blocks, (std::vector<std::uint32_t>{0, 1, 2}));
  }
}

// The result says that the repack was carried out, not that blocks were placed: with capacity 0 no
// block of weight 1 fits, and the periods stay empty.
TEST(PrecedencePackingTest, TheSimpleRepackIsTrueEvenWhenNothingCanBePlaced) {
  PrecedenceModel p = unitPeriods(3, 3);
  p.capacities = {0, 0, 0};
  PrecedenceContext c(p);
  EXPECT_TRUE(packingOf(c).reassign(0, 2, false, false, true));
  EXPECT_EQ(contentsOf(c), (Contents{{}, {}, {}}));
}

TEST(PrecedencePackingTest, ReadyBlocksWaitForTheirPredecessorsInTheWindowOnly) {
  // 1 before 2 before 3; block 1 stays outside the window, so 2 is ready
  // at once and 3 follows it; filling right to left releases 2 after 3.
  PrecedenceModel p = unitPeriods(4, 4);
  // One block per period, so 2 and 3 cannot share one, and their order leaves a single outcome
  // whichever end is filled first.
  p.capacities = {1, 1, 1, 1};
  p.precedences = {{1, 2}, {2, 3}};
  for (const bool rightToLeft : {false, true}) {
    PrecedenceContext c(p, 3);
    put(c, {{1}, {2}, {3}, {0}});
    EXPECT_TRUE(packingOf(c).reassign(1, 2, rightToLeft, false, true));
    EXPECT_EQ(contentsOf(c), (Contents{{1}, {2}, {3}, {0}})) << rightToLeft;
  }
}

// A family with allocation costs: the last period is the dummy set.
PrecedenceModel costedChain(std::uint32_t T, bool cyclic) {
  // T counts the dummy set, so costedChain(4, ...) has three real periods. The dummy set is told
  // by its empty cost list, and -1 gives it no capacity. Costs are negative and minimized, so a
  // block in a real period pays off. The cyclic form adds 3 before 0, which closes the chain.
  PrecedenceModel p;
  p.n = 4;
  p.T = T;
  p.weights = {1, 1, 1, 1};
  p.capacities.assign(T, 2);
  p.capacities.back() = -1;
  p.precedences = {{0, 1}, {1, 2}, {2, 3}};
  if (cyclic) p.precedences.emplace_back(3, 0);
  for (std::uint32_t t = 0; t + 1 < T; ++t) p.costs.push_back({-5, -4, -3, -2});
  p.costs.emplace_back();
  return p;
}

TEST(PrecedencePackingTest, TopoSortAncestorsWithoutAFreeBlockInTheWindowChangesNothing) {
  PrecedenceContext c(costedChain(4, false));
  ASSERT_TRUE(c.structure->hasAllocationCosts());
  put(c, {{0, 1}, {}, {}, {2, 3}});
  // The blocks sit outside the window, and this mode starts from blocks inside it. With none to
  // start from the answer is false, and the contents are untouched even without a rollback.
  EXPECT_FALSE(packingOf(c).reassign(1, 2, false, true, false));
  EXPECT_EQ(contentsOf(c), (Contents{{0, 1}, {}, {}, {2, 3}}));
}

// The topological mode derives the allowed periods of a block from where its neighbours in the
// graph sit, so a block can leave the window: in the first case 0 goes from period 1 to period 0,
// beside its predecessor. True does not mean that each block is back in a set: in the third case
// block 0 ends in none.
TEST(PrecedencePackingTest, TopoSortRangesFollowTheDirectionAndTheFamilyType) {
  struct Case {
    const char* name;
    Link link;
    std::vector<std::pair<std::int64_t, std::int64_t>> precedences;
    Contents start;
    std::uint32_t first, last;
    bool rightToLeft;
    bool result;
    Contents expected;
  };
  const Case cases[] = {
      // 1 before 0: left to right the partition scans from its first period.
      {"partition, left to right", Link::Partition, {{1, 0}}, {{1}, {0}, {}, {}}, 1, 1, false, true,
       {{0, 1}, {}, {}, {}}},
      {"partition, right to left stops at the window's last set", Link::Partition, {{1, 0}}, {{1}, {0}, {}, {}}, 1, 1,
       true, true, {{1}, {0}, {}, {}}},
      // 0 before 1, 1 in no set.
      {"disjoint, right to left: an unplaced successor leaves the block out", Link::Disjoint, {{0, 1}},
       {{0}, {}, {}, {}}, 0, 0, true, true, {{}, {}, {}, {}}},
      {"disjoint, left to right: an unplaced predecessor is ignored", Link::Disjoint, {{0, 1}}, {{}, {1}, {}, {}}, 1,
       1, false, true, {{}, {1}, {}, {}}},
      {"partition, left to right: an unplaced predecessor refuses", Link::Partition, {{0, 1}}, {{}, {1}, {}, {}}, 1,
       1, false, false, {{}, {}, {}, {}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    PrecedenceModel p;
    p.n = 2;
    p.T = 4;
    p.link = t.link;
    p.weights = {1, 1};
    p.capacities = {2, 2, 2, 2};
    p.precedences = t.precedences;
    p.costs.assign(4, {-3, -4});
    PrecedenceContext c(p);
    ASSERT_TRUE(c.structure->hasAllocationCosts());
    put(c, t.start);
    // On refusal the block already taken out is not put back: the last case expects empty periods
    // after false, and undoing that is up to the caller.
    EXPECT_EQ(packingOf(c).reassign(t.first, t.last, t.rightToLeft, true, true), t.result);
    EXPECT_EQ(contentsOf(c), t.expected);
  }
}

// A cycle leaves one priority vector fewer, 3 instead of 4, and makes the run return false before
// its launch line is written.
TEST(PrecedencePackingTest, ACyclicFamilyNeverRunsTheCriticalMultiplier) {
  for (const bool cyclic : {false, true}) {
    // The last argument is the rule. Under rule 1 the single call made here has to launch, whereas
    // under rule 0 about half the calls do not.
    PrecedenceContext c(costedChain(5, cyclic), 1, 2, 1);
    auto& packing = dynamic_cast<PrecedencePackingWithAllocationCosts&>(packingOf(c));
    EXPECT_EQ(packing.priorityVectorCount(), cyclic ? 3u : 4u);
    TraceContext context;
    testing_precedence::TextHandler log;
    context.channel(TraceChannel::Ls) = {2, &log};
    // Declared after the context and the log, so it is destroyed before them.
    ScopedTraceContext installed(&context);
    EXPECT_EQ(packing.runCriticalMultiplier(nullptr), !cyclic);
    if (cyclic) {
      EXPECT_EQ(log.text, "");
    } else {
      // The dummy set is no period: 4 of the 5 collections.
      EXPECT_EQ(log.text, "CriticalMultiplier algorithm is launched with 4 blocks, 4 time period(s), and 1 resource(s)\n");
      EXPECT_EQ(packing.cmaPriorities().size(), 4u);
    }
  }
}

TEST(PrecedencePackingTest, PeriodsWithoutACommonPackingLimitGiveALaunchWithoutResources) {
  // No capacity: the relaxation alone runs (the family has a dummy set),
  // the blocks out of its pit are excluded, and no priority comes out of
  // it.
  PrecedenceModel p = costedChain(4, false);
  p.weights.clear();
  // Block 2 gains 3 but needs block 1, which costs 4, so the pair does not pay, and block 3 adds
  // another 6.
  p.costs = {{-5, 4, -3, 6}, {-5, 4, -3, 6}, {-5, 4, -3, 6}, {}};
  PrecedenceContext c(p, 1, 2, 2);
  auto& packing = dynamic_cast<PrecedencePackingWithAllocationCosts&>(packingOf(c));
  TraceContext context;
  testing_precedence::TextHandler log;
  context.channel(TraceChannel::Ls) = {2, &log};
  ScopedTraceContext installed(&context);
  // freeValueSet fills this with the blocks that are in no set, here all four, and initialize
  // places them from there.
  IndexedPermutation free;
  c.structure->freeValueSet(c.familyNode, free);
  packing.initialize(nullptr, free);
  EXPECT_EQ(log.text, "CriticalMultiplier algorithm is launched with 4 blocks, 3 time period(s), and 0 resource(s)\n");
  EXPECT_TRUE(packing.cmaPriorities().empty());
  // Minimizing along the chain 0, 1, 2, 3: taking 0 alone costs -5, with 1
  // and 2 it costs -4, so the pit is {0} and the rest go to the dummy set.
  EXPECT_EQ(packing.excluded(), (std::vector<char>{0, 1, 1, 1}));
  EXPECT_EQ(contentsOf(c), (Contents{{0}, {}, {}, {1, 2, 3}}));
}

TEST(PrecedencePackingTest, WithRuleTwoThePrioritiesComeFromTheResourceOfSmallestValue) {
  // Three resources over a chain of six blocks in three periods and a
  // dummy set; each resource solved on its own by the algorithm gives the
  // values to compare.
  PrecedenceModel p;
  p.n = 6;
  p.T = 4;
  p.maximize = true;
  p.weights = {3, 1, 4, 1, 5, 2};
  p.capacities = {6, 6, 6, -1};
  // Together with weights this makes three resources with capacities 6, 6, 6, then 5, 7, 9, then
  // 4, 4, 4 over the real periods. The -1 belongs to the dummy set.
  p.resources = {{{1, 5, 2, 4, 1, 3}, {5, 7, 9, -1}}, {{2, 2, 3, 3, 1, 1}, {4, 4, 4, -1}}};
  p.precedences = {{0, 1}, {1, 2}, {0, 3}, {3, 4}, {2, 5}};
  p.costs = {{9, 8, 7, 6, 5, 4}, {9, 8, 7, 6, 5, 4}, {9, 8, 7, 6, 5, 4}, {}};
  PrecedenceContext c(p, 1, 0, 2);
  auto& packing = dynamic_cast<PrecedencePackingWithAllocationCosts&>(packingOf(c));
  ASSERT_TRUE(packing.runCriticalMultiplier(nullptr));

  // The same problem, resource by resource.
  CollectionPackingChecker first;
  // The checker of one period lists its loads with weights and capacity. The weights are the same
  // in each period, so the first one is enough for them; the capacities differ and are collected
  // period by period below.
  first.reset(*c.structure, c.periods[0], CollectionPackingChecker::kStartEmpty);
  ASSERT_EQ(first.intLoads().size(), 3u);
  std::vector<std::vector<std::int64_t>> weights;
  std::vector<std::vector<double>> capacities(3);
  for (const auto& load : first.intLoads()) {
    weights.emplace_back(load.weights->begin(), load.weights->end());
    for (std::uint32_t t = 0; t < 3; ++t) {
      CollectionPackingChecker period;
      period.reset(*c.structure, c.periods[t], CollectionPackingChecker::kStartEmpty);
      for (const auto& l : period.intLoads()) {
        // Loads are matched by function, not by position, so that capacities[t][r] belongs to the
        // same resource as weights[r].
        if (l.function == load.function) capacities[t].push_back(static_cast<double>(l.capacity));
      }
    }
  }
  std::vector<std::unique_ptr<CPIT::ResourceWeights>> views;
  // Takes the address of an element, so weights must be complete by now: a later push_back could
  // move it.
  for (const auto& w : weights) views.push_back(std::make_unique<CPIT::IntWeights>(&w));
  const PrecedencePackingFamily& family = c.packings.family(c.familyNode);
  // One factor per real period, each divided by 1.1 once more: 1, about 0.909, about 0.826. The
  // priorities are compared exactly at the end, so even the rounding of these factors can count.
  const std::vector<double> discounts{1.0, 1.0 / 1.1, 1.0 / 1.1 / 1.1};
  CPIT::Instance instance;
  // The instance is given addresses, so the vectors above have to stay alive and unchanged while
  // the solver is in use.
  instance.precedences = &family.predecessors;
  instance.values = &family.costs;
  instance.capacities = &capacities;
  instance.resources = &views;
  instance.discounts = &discounts;
  instance.maximize = true;
  struct Ignore final : CMA::CmaCallback {
    bool shouldStop() override { return false; }
    void newBound(double) override {}
    void newSolution(const CMA::BitSet&) override {}
  } ignore;
  CMA::CriticalMultiplierAlgorithm solver(instance);
  double best = std::numeric_limits<double>::infinity();
  std::vector<double> expected;
  std::vector<double> values;
  for (std::uint32_t r = 0; r < 3; ++r) {
    ASSERT_TRUE(solver.runResource(ignore, r));
    values.push_back(solver.objectiveValue());
    // Strictly smaller, so the first of equal values would win; the check for three distinct
    // values below rules a tie out.
    if (values.back() < best) {
      best = values.back();
      // Read before the next turn of the loop, which runs the same solver on another resource.
      expected = solver.expectedPeriods(1);
    }
  }
  SCOPED_TRACE(::testing::PrintToString(values));
  // The resources bind differently, so the choice matters.
  EXPECT_EQ(std::set<double>(values.begin(), values.end()).size(), 3u);
  EXPECT_EQ(packing.cmaPriorities(), expected);
}

TEST(PrecedencePackingTest, WithRuleZeroAndOneResourceAboutHalfTheRunsSolve) {
  PrecedenceContext c(costedChain(5, false), 9, 0, 0);
  auto& packing = dynamic_cast<PrecedencePackingWithAllocationCosts&>(packingOf(c));
  std::uint32_t solved = 0;
  // At even odds 400 runs give 200 solves on average with a standard deviation of 10, so the
  // bounds lie five deviations away. The seed 9 is fixed as well, which makes the outcome
  // repeatable.
  for (std::uint32_t run = 0; run < 400; ++run) solved += packing.runCriticalMultiplier(nullptr) ? 1 : 0;
  EXPECT_GT(solved, 150u);
  EXPECT_LT(solved, 250u);
}

TEST(PrecedencePackingTest, InitializationPutsUnprofitableBlocksIntoTheDummySet) {
  // Maximized costs all negative and a cyclic graph (no relaxation): every
  // block goes to the dummy collection.
  PrecedenceModel p = costedChain(3, true);
  p.maximize = true;
  PrecedenceContext c(p);
  auto& packing = packingOf(c);
  IndexedPermutation free;
  c.structure->freeValueSet(c.familyNode, free);
  ASSERT_EQ(free.top(), 4u);
  packing.initialize(nullptr, free);
  EXPECT_EQ(contentsOf(c), (Contents{{}, {}, {0, 1, 2, 3}}));
  // Blocks in the dummy set count as placed, so initialize leaves none of the four free.
  EXPECT_EQ(free.top(), 0u);
}

TEST(PrecedencePackingTest, AnExcludedBlockStaysBeforeItsSuccessorInARealPeriod) {
  // Minimized costs all positive: initialization leaves both blocks to the
  // dummy set. Once 1 sits in period 1, taking 0 out and back in keeps it
  // in a real period, not after its successor.
  PrecedenceModel p;
  p.n = 2;
  p.T = 3;
  p.weights = {1, 1};
  p.capacities = {2, 2, -1};
  p.precedences = {{0, 1}};
  p.costs = {{5, 5}, {6, 6}, {}};
  PrecedenceContext c(p);
  auto& packing = dynamic_cast<PrecedencePackingWithAllocationCosts&>(packingOf(c));
  IndexedPermutation free;
  c.structure->freeValueSet(c.familyNode, free);
  packing.initialize(nullptr, free);
  ASSERT_EQ(contentsOf(c), (Contents{{}, {}, {0, 1}}));
  ASSERT_EQ(packing.excluded(), (std::vector<char>{1, 1}));
  // initialize was not committed, so this empties the periods again before put adds the new start.
  c.dag->rollback();
  put(c, {{0}, {1}, {}});
  // The second pass starts from what the first one left, without a rollback, which works because
  // the contents are expected to be unchanged.
  for (const bool all : {false, true}) {
    // Block 0 is taken out of period 0 while its successor stays in period 1, so only periods 0
    // and 1 keep the order. The dummy set is the last period and would come after the successor.
    EXPECT_TRUE(packing.reassign(0, 0, false, true, all)) << all;
    EXPECT_EQ(contentsOf(c), (Contents{{0}, {1}, {}})) << all;
  }
}

TEST(PrecedencePackingTest, EqualPrioritiesTakeTheNewlyReadyBlockFirst) {
  // 0 before 2; 1 ready from the start. Priorities all equal: after 0 is
  // taken, 2 goes after 1 in the ready list, whose end is taken next.
  PrecedenceModel p = costedChain(3, false);
  p.precedences = {{0, 2}};
  PrecedenceContext c(p);
  auto& packing = dynamic_cast<PrecedencePackingWithAllocationCosts&>(packingOf(c));
  const std::vector<double> flat(4, 1.0);
  packing.usePriority(flat);
  // Only blocks marked as removed are ordered, so 3 is missing from the expected orders.
  for (std::uint32_t b = 0; b < 4; ++b) packing.markRemoved(b, b != 3);
  packing.topologicalOrder(false);
  // The ready list holds 0 and 1 and is taken from its end: 1 first, then 0, which releases 2.
  EXPECT_EQ(packing.order(), (std::vector<std::uint32_t>{1, 0, 2}));
  const std::vector<double> ranked{3, 2, 1, 0};
  packing.usePriority(ranked);
  // Ready are 0 with value 3 and 1 with value 2, so 1 goes first. Block 2 has the lower value 1
  // but has to wait for 0.
  packing.topologicalOrder(false);
  // Minimizing left to right: the lowest value first.
  EXPECT_EQ(packing.order(), (std::vector<std::uint32_t>{1, 0, 2}));
  // From the right, 2 is ready and 0 waits for it. Of 1 with value 2 and 2 with value 1 the higher
  // goes first, then 2, which releases 0.
  packing.topologicalOrder(true);
  // Right to left the ascending sort takes the highest value first.
  EXPECT_EQ(packing.order(), (std::vector<std::uint32_t>{1, 2, 0}));
}

// Direction 0 is LR and 1 is RL. The all flag shows only with the topological sort, as All or
// Ancestors; without the sort the name says Simple.
TEST(PrecedencePackingTest, TheMoveNamesItsWindowDirectionAndMode) {
  PrecedenceContext c(costedChain(3, false));
  struct Case {
    std::int32_t width, direction, topological, all;
    const char* name;
  };
  const Case cases[] = {{4, 1, 1, 1, "4-RL-TopoSort-All-MoveSetPrecedencePacking"},
                        {2, 0, 0, 1, "2-LR-Simple-MoveSetPrecedencePacking"},
                        {10, 0, 1, 0, "10-LR-TopoSort-Ancestors-MoveSetPrecedencePacking"}};
  for (const Case& t : cases) {
    const MoveSetPrecedencePacking move("MoveSetPrecedencePacking", 10, *c.structure, t.width, t.direction,
                                        t.topological, t.all);
    EXPECT_EQ(move.name(), t.name);
  }
}

TEST(PrecedencePackingTest, TheMoveRefusesASetOfNoLinkedFamily) {
  // The sets are in the family of the finds but under no partition,
  // disjoint or cover constraint.
  PrecedenceModel p = unitPeriods(4, 3);
  p.link = Link::None;
  PrecedenceContext c(p);
  put(c, {{0}, {1}, {2}});
  MoveSetPrecedencePacking move("MoveSetPrecedencePacking", 10, *c.structure, 2, 0, 0, 1);
  // Taken before the call to show that a refusal draws no random number, so the draws that follow
  // are not shifted by it.
  const std::uint32_t state = c.random.state();
  EXPECT_FALSE(move.apply(nullptr));
  EXPECT_EQ(c.random.state(), state);
  EXPECT_EQ(move.lastFirst(), -1);
  EXPECT_EQ(contentsOf(c), (Contents{{0}, {1}, {2}}));
}

// The window moves a task's set-move factory builds over the family.
std::vector<std::string> precedenceMoveNames(PrecedenceContext& c, const std::string& disabled = "") {
  BasicMoveFixedFields basic(*c.kernel);
  MoveStructures structures(*c.dag, basic, c.random);
  // The structure is lent to the factory's input, so c.structure must not be used until it is
  // moved back after the loop.
  structures.collectionMoveStructure = std::move(c.structure);
  BParameters parameters(nullptr);
  parameters.registerParameters();
  if (!disabled.empty()) parameters.setBool(disabled, false);
  Pool pool;
  const MoveFactory factory{parameters, pool, *c.dag, c.random, structures};
  std::vector<std::string> names;
  for (const std::unique_ptr<Move>& move : factory.buildSetMoves()) {
    if (move->name().find("MoveSetPrecedencePacking") != std::string::npos) names.push_back(move->name());
  }
  c.structure = std::move(structures.collectionMoveStructure);
  return names;
}

// Ten names for a mode, with the width in the outer loop and the direction in the inner one. The
// order counts, as the lists are compared element by element with the factory's moves.
std::vector<std::string> windowNames(const std::string& mode) {
  std::vector<std::string> names;
  for (const int width : {2, 4, 6, 8, 10}) {
    for (const char* direction : {"LR", "RL"}) {
      names.push_back(std::to_string(width) + "-" + direction + "-" + mode + "-MoveSetPrecedencePacking");
    }
  }
  return names;
}

TEST(PrecedencePackingTest, TheFactoryBuildsTheTopologicalWindowsOnlyWithAllocationCosts) {
  const std::vector<std::string> ancestors = windowNames("TopoSort-Ancestors");
  const std::vector<std::string> all = windowNames("TopoSort-All");
  const std::vector<std::string> simple = windowNames("Simple");
  // Ancestors, then All, then Simple, ten names each, is the order the factory has to follow. The
  // first 20 are therefore the topological ones, which is what remains when Simple is disabled.
  std::vector<std::string> every = ancestors;
  every.insert(every.end(), all.begin(), all.end());
  every.insert(every.end(), simple.begin(), simple.end());
  std::vector<std::string> withoutAll = ancestors;
  withoutAll.insert(withoutAll.end(), simple.begin(), simple.end());
  struct Case {
    const char* name;
    bool costs;
    std::string disabled;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"with costs", true, "", every},
      {"with costs, TopoSort-All disabled", true, "moveSetPrecedencePackingTopoSortAllEnabled", withoutAll},
      {"with costs, Simple disabled", true, "moveSetPrecedencePackingSimpleEnabled",
       std::vector<std::string>(every.begin(), every.begin() + 20)},
      {"without costs", false, "", simple},
      {"without costs, Simple disabled", false, "moveSetPrecedencePackingSimpleEnabled", {}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    PrecedenceContext c(t.costs ? costedChain(4, false) : unitPeriods(4, 3));
    ASSERT_EQ(c.structure->hasAllocationCosts(), t.costs);
    EXPECT_EQ(precedenceMoveNames(c, t.disabled), t.expected);
  }
}

// Four lengths times two kinds give 8 names. With a family order the -pp forms follow as 8 more,
// after the plain ones and not mixed with them.
TEST(PrecedencePackingTest, ThePackingChainsGetTheirWindowFormOverAPrecedencePackingOrder) {
  for (const bool precedences : {true, false}) {
    SCOPED_TRACE(precedences ? "precedence packing" : "no precedence");
    PrecedenceModel p = unitPeriods(6, 4);
    // The constant outside the blocks is already enough to make a family, so the list has to be
    // emptied altogether.
    if (!precedences) p.precedences.clear();
    PrecedenceContext c(p);
    ASSERT_EQ(c.structure->hasPrecedencePacking(), precedences);
    EXPECT_EQ(c.structure->familyOrder(c.familyNode) != nullptr, precedences);
    BasicMoveFixedFields basic(*c.kernel);
    MoveStructures structures(*c.dag, basic, c.random);
    structures.collectionMoveStructure = std::move(c.structure);
    // Built on the move structure by reference, hence after the line that hands it over, and
    // released before it goes back to the context.
    structures.collectionPacking = std::make_unique<CollectionPackingStructure>(*structures.collectionMoveStructure, 5);
    BParameters parameters(nullptr);
    parameters.registerParameters();
    parameters.setBool("moveSetPackingChainForceEnable", true);
    Pool pool;
    const MoveFactory factory{parameters, pool, *c.dag, c.random, structures};
    std::vector<std::string> names;
    for (const std::unique_ptr<Move>& move : factory.buildSetMoves()) {
      if (move->name().find("MoveSetPackingChain") != std::string::npos) names.push_back(move->name());
    }
    std::vector<std::string> expected;
    for (const char* suffix : {"", "-pp"}) {
      if (!precedences && std::string(suffix) == "-pp") continue;
      for (const int length : {10, 20, 30, 40}) {
        for (const char* kind : {"-ej", "-hr"}) {
          expected.push_back(std::to_string(length) + "-MoveSetPackingChain" + kind + suffix);
        }
      }
    }
    EXPECT_EQ(names, expected);
    structures.collectionPacking = nullptr;
    c.structure = std::move(structures.collectionMoveStructure);
  }
}

// ---------------------------------------------------------------------------
// Oracle: random families repacked window after window.

PrecedenceModel randomModel(std::mt19937& rng) {
  std::uniform_int_distribution<int> nDist(3, 9), tDist(2, 5), weight(1, 4), capacity(3, 8), coin(0, 1),
      costDist(-6, 6);
  PrecedenceModel p;
  p.n = static_cast<std::uint32_t>(nDist(rng));
  p.T = static_cast<std::uint32_t>(tDist(rng));
  p.link = coin(rng) != 0 ? Link::Partition : Link::Disjoint;
  p.weights.resize(p.n);
  for (std::int64_t& w : p.weights) w = weight(rng);
  p.capacities.resize(p.T);
  for (std::int64_t& cap : p.capacities) cap = capacity(rng);
  // Arcs along a random order of the blocks; a cyclic family gets one arc back.
  std::vector<std::int64_t> order(p.n);
  for (std::uint32_t i = 0; i < p.n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::uniform_int_distribution<std::uint32_t> block(0, p.n - 1);
  const std::uint32_t arcs = block(rng) + 1;
  for (std::uint32_t k = 0; k < arcs; ++k) {
    std::uint32_t a = block(rng), b = block(rng);
    if (a == b) continue;
    // Positions are put in rising order, so these arcs point forward along the shuffled order and
    // cannot form a cycle. With order 2, 0, 1 and the draw a = 2, b = 0 the arc is 2 before 1.
    if (a > b) std::swap(a, b);
    p.precedences.emplace_back(order[a], order[b]);
  }
  // Draws with a equal to b were dropped, which can leave no arc and then no family, so the two
  // ends of the order are joined.
  if (p.precedences.empty()) p.precedences.emplace_back(order[0], order[p.n - 1]);
  // About one model in four: the first arc reversed closes a cycle of two blocks, which can then
  // only share a period if both are placed.
  if (coin(rng) != 0 && coin(rng) != 0) p.precedences.emplace_back(p.precedences[0].second, p.precedences[0].first);
  if (coin(rng) != 0) {
    p.maximize = coin(rng) != 0;
    // Costs come in about half of the models. A dummy set needs costs, a partition and one more
    // coin, so about one model in eight has it.
    const bool dummy = p.link == Link::Partition && coin(rng) != 0;
    for (std::uint32_t t = 0; t < p.T; ++t) {
      std::vector<std::int64_t> row(p.n);
      for (std::int64_t& v : row) v = costDist(rng);
      p.costs.push_back(dummy && t + 1 == p.T ? std::vector<std::int64_t>{} : row);
    }
    // The dummy set holds the blocks left out: it has no capacity.
    if (dummy) p.capacities.back() = -1;
  }
  return p;
}

// Every precedence between placed blocks holds, no block is in two
// periods, and every period keeps within its capacity; empty when so.
std::string brokenInvariant(const PrecedenceContext& c) {
  const PrecedenceModel& p = c.spec;
  // Holds a period per block, with -2 for a block in two periods; other negative values are passed
  // over below as not placed.
  const std::vector<std::int64_t> at = c.periodOf();
  for (std::uint32_t b = 0; b < p.n; ++b) {
    if (at[b] == -2) return "block " + std::to_string(b) + " in two periods";
  }
  for (const auto& [a, b] : p.precedences) {
    // Sharing a period is allowed, and so is leaving either block out. Both ends are used as
    // indices unchecked, so the model must have no constant outside its blocks.
    if (at[a] >= 0 && at[b] >= 0 && at[a] > at[b]) {
      return "precedence " + std::to_string(a) + " < " + std::to_string(b) + " broken";
    }
  }
  for (std::uint32_t t = 0; t < p.T; ++t) {
    if (p.capacities[t] < 0) continue;
    std::int64_t load = 0;
    for (const std::uint32_t v : c.content(t)) load += p.weights[v];
    if (load > p.capacities[t]) return "period " + std::to_string(t) + " over capacity";
  }
  return {};
}

std::string describeContents(const PrecedenceContext& c) {
  std::string out;
  for (std::uint32_t t = 0; t < c.spec.T; ++t) {
    out += " {";
    for (const std::uint32_t v : c.content(t)) out += " " + std::to_string(v);
    out += " }";
  }
  return out;
}

TEST(PrecedencePackingTest, TheInitializerHandsEveryFreeBlockToTheFamily) {
  // Blocks 0 .. 5 of weights 3, 2, 4, 1, 2, 3 into three periods of
  // capacity 6 under a partition, 0 before 1 and 2, 1 before 3, 2 before 4,
  // 3 before 5.
  PrecedenceModel p;
  p.n = 6;
  p.T = 3;
  p.weights = {3, 2, 4, 1, 2, 3};
  p.capacities = {6, 6, 6};
  p.precedences = {{0, 1}, {0, 2}, {1, 3}, {2, 4}, {3, 5}};
  for (const bool costs : {false, true}) {
    SCOPED_TRACE(costs ? "with costs" : "without costs");
    // Period t charges t times the weight of a block, so earlier periods are cheaper. No list is
    // empty, so there is no dummy set to hide a block that found no place.
    if (costs) p.costs = {{0, 0, 0, 0, 0, 0}, {3, 2, 4, 1, 2, 3}, {6, 4, 8, 2, 4, 6}};
    // The weights add up to 15 of the 18 units available, so at most 3 may be wasted, and still
    // each block must be placed under each seed.
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      PrecedenceContext c(p, seed, 0);
      ASSERT_EQ(c.structure->hasAllocationCosts(), costs);
      InitCollectionPrecedencePacking init(*c.structure);
      ASSERT_TRUE(init.isApplicable(*c.structure));
      const NodeIndex partition = c.converted.nodeOf[c.written.link];
      ASSERT_TRUE(init.needsInitialization(partition));
      EXPECT_TRUE(init.initialize(nullptr, partition));
      const std::vector<std::int64_t> at = c.periodOf();
      for (std::uint32_t b = 0; b < p.n; ++b) EXPECT_GE(at[b], 0) << "block " << b << describeContents(c);
      EXPECT_EQ(brokenInvariant(c), "") << describeContents(c);
      c.dag->commit();
      EXPECT_EQ(c.dag->value(partition), 1.0);
    }
  }
}

// Runs 150 models of 40 steps each. A step repacks a random window or applies a move, and what it
// accepts must pass brokenInvariant. That covers validity, not the cost reached or the number of
// blocks placed.
TEST(PrecedencePackingTest, OracleEveryAcceptedRepackKeepsPrecedencesAndCapacities) {
  std::mt19937 rng(20270101);
  std::uint32_t accepted = 0;
  std::uint32_t topological = 0;
  std::uint32_t moved = 0;
  for (std::uint32_t instance = 0; instance < 150; ++instance) {
    const PrecedenceModel p = randomModel(rng);
    SCOPED_TRACE(p.describe());
    // The seed differs from model to model, and the rule runs through 0 to 3.
    PrecedenceContext c(p, instance + 1, 0, static_cast<std::int64_t>(instance % 4));
    ASSERT_EQ(c.families.size(), 1u);
    PrecedencePacking& packing = packingOf(c);
    IndexedPermutation free;
    c.structure->freeValueSet(c.familyNode, free);
    packing.initialize(nullptr, free);
    ASSERT_EQ(brokenInvariant(c), "") << "after initialize:" << describeContents(c);
    c.dag->commit();
    const bool costs = c.structure->hasAllocationCosts();
    // Mode 0 is the simple repack, 1 the topological one over all, 2 the topological one over
    // ancestors. Modes 1 and 2 are drawn only when there are allocation costs.
    std::uniform_int_distribution<std::uint32_t> position(0, p.T - 1), mode(0, costs ? 2 : 0), coin(0, 1);
    std::vector<std::unique_ptr<MoveSetPrecedencePacking>> moves;
    // Two widths, two directions and the modes give twelve moves with costs and four without. A
    // mode is turned into the two flags in the same way as for reassign below.
    for (const std::int32_t width : {2, 4}) {
      for (const std::int32_t direction : {0, 1}) {
        for (std::uint32_t m = 0; m <= (costs ? 2u : 0u); ++m) {
          moves.push_back(std::make_unique<MoveSetPrecedencePacking>(
              "MoveSetPrecedencePacking", 10, *c.structure, width, direction, m != 0 ? 1 : 0, m != 2 ? 1 : 0));
        }
      }
    }
    std::uniform_int_distribution<std::size_t> moveIndex(0, moves.size() - 1);
    for (std::uint32_t step = 0; step < 40; ++step) {
      std::uint32_t first = position(rng), last = position(rng);
      if (first > last) std::swap(first, last);
      const bool rightToLeft = coin(rng) != 0;
      const std::uint32_t m = mode(rng);
      const std::string before = describeContents(c);
      // One step in four through a move, on the window around a set it picks.
      const bool throughMove = step % 4 == 3;
      const bool done = throughMove ? moves[moveIndex(rng)]->apply(nullptr)
                                    : packing.reassign(first, last, rightToLeft, m != 0, m != 2);
      moved += throughMove && done ? 1 : 0;
      if (!done) {
        // A refused step can have taken blocks out already, so the committed state has to be
        // restored before the next one.
        c.dag->rollback();
        continue;
      }
      ++accepted;
      topological += m != 0 ? 1 : 0;
      ASSERT_EQ(brokenInvariant(c), "") << "step " << step << (throughMove ? " by a move," : "") << " window [" << first << ", " << last << "] "
                                        << (rightToLeft ? "RL" : "LR") << " mode " << m << "\n before:" << before
                                        << "\n after:" << describeContents(c);
      c.dag->commit();
    }
  }
  // Without these counts the test could pass with nearly every step refused. They are lower bounds
  // and not exact numbers because the standard distributions may give other sequences with another
  // library.
  EXPECT_GT(accepted, 1000u);
  EXPECT_GT(topological, 200u);
  EXPECT_GT(moved, 200u);
}

}  // namespace vorlan::precedence_packing_test
