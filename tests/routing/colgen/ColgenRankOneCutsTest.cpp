/*
 * Checks the rank-one cuts of the column generation against definitions recomputed here by brute
 * force. The tests drive one solver step by step: patterns and candidate sets first, then
 * separation on a converged master, then an exact pricing under chosen duals. viewOf flattens a
 * solver cut into plain containers, and memoryCount walks a route over that view, so master
 * coefficients, violations and reduced costs are compared with values the solver did not produce.
 * Customers are numbered from 0 in routes, while cuts, memories and pricing paths use vertex
 * numbers, which are the customer plus 2.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/TraceContext.h"
#include "routing/colgen/BidirectionalLabeling.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/colgen/RouteUtilities.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {
namespace colgen_rank_one_test {

using mipsolver::BoundKind;
using vrp_instances::traceVrp;

// The tests compare the brute-force optimum with this value and skip an instance when they are
// equal.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Lets a run proceed without outside influence: it offers no external solution, ignores bounds and
// solutions, and only counts the two kinds of failure.
class QuietCallback : public VrpColgenCallback {
public:
  void tick() override {}
  void onDualBounds(std::pair<double, double> /*bounds*/) override {}
  void processMessages() override {}
  void onSolution(const VrpSolution& /*solution*/) override {}
  bool getExternalSolution(VrpSolution& /*solution*/) override { return false; }
  void onNodeInfeasible() override { ++infeasible; }
  void onError() override { ++errors; }
  std::int32_t infeasible = 0;
  std::int32_t errors = 0;
};

// The limited-memory count of a route in a cut, walked from its
// definition: the state resets outside the memory and counts each reach
// of the denominator.
std::int32_t memoryCount(const VrpRoute& route, const std::vector<std::uint32_t>& members,
                         const std::vector<std::int32_t>& numerators, std::int32_t denominator,
                         const std::set<std::uint32_t>& memory) {
  std::int32_t state = 0;
  // Example with members 2, 3, 4, numerators 1, 1, 1, denominator 2 and those members as memory:
  // route {0, 1, 2} takes the state through 1, then 2 (back to 0, count 1), then 1, and returns 1.
  // Route {0, 5, 1} returns 0, because vertex 7 clears the state between the two members.
  std::int32_t count = 0;
  for (const std::uint32_t c : route) {
    const std::uint32_t v = c + 2;
    if (memory.count(v) == 0) {
      // Only the partial state is lost here; what was already counted stays.
      state = 0;
      continue;
    }
    for (std::size_t l = 0; l < members.size(); ++l)
      if (members[l] == v && numerators[l] > 0) {
        state += numerators[l];
        // One subtraction is enough as long as each numerator is below the denominator, because
        // the state before the addition is below it too.
        if (state >= denominator) {
          state -= denominator;
          ++count;
        }
      }
  }
  return count;
}

// A self-contained copy of a cut. numerators runs parallel to members, so entry l of one belongs
// to entry l of the other, and the view stays usable after the cut itself is handed to the solver.
struct CutView {
  std::vector<std::uint32_t> members;
  std::vector<std::int32_t> numerators;
  std::int32_t denominator;
  double rhs;
  std::set<std::uint32_t> memory;
};

// Resolves the two levels of indirection in a cut: its class vector gives each member position a
// class, and the class selects a numerator in the pattern. If classes[l] is 1, member l gets
// numerators[1]. The cut must have its pattern set and a valid classVector index.
CutView viewOf(const VrpColgenRankOneCut& cut, std::uint32_t vertices) {
  CutView view;
  view.members = cut.members;
  const auto& classes = cut.pattern->classVectors[static_cast<std::size_t>(cut.classVector)];
  for (std::size_t l = 0; l < cut.members.size(); ++l)
    view.numerators.push_back(cut.pattern->numerators[static_cast<std::size_t>(classes[l])]);
  view.denominator = cut.pattern->denominator;
  view.rhs = cut.pattern->rhs;
  // The membership bitset is expanded over the vertex range, so vertices must not exceed the size
  // the bitset was built with.
  for (std::uint32_t v = 0; v < vertices; ++v)
    if (cut.memory.test(v)) view.memory.insert(v);
  return view;
}

// Compares the built patterns, in order, with a table written out by hand. Position matters,
// because the pricing test below also picks patterns by index.
TEST(ColgenRankOneCutsTest, PatternsCarryTheirMultipliersAndClassVectors) {
  std::mt19937 rng(1);
  const auto inst = cvrp_oracles::makeOracleCvrp(6, rng);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  solver.buildRankOnePatterns();
  // Fatal on mismatch, since the loop below indexes rankOnePatterns by table position.
  ASSERT_EQ(solver.rankOnePatterns.size(), 9u);
  // Per pattern: size, rhs, and the multiset of multipliers (numerator over
  // denominator, as "p/d") of its members, the same for every class vector.
  struct Expected {
    std::int32_t size;
    // In each row this is the sum of the multipliers rounded down: {3/4, 3/4, 1/4, 2/4, 2/4} adds
    // up to 11/4, giving 2.
    double rhs;
    // A multiset ignores which member has which multiplier but keeps repeats. Fractions are
    // compared unreduced, so 2/4 is not the same entry as 1/2.
    std::multiset<std::pair<std::int32_t, std::int32_t>> multipliers;
    // The number of distinct ways to hand the multipliers to the members. Two pairs of equal
    // values and a single one give 5! / (2! * 2!) = 30.
    std::size_t vectors;
  };
  const std::vector<Expected> table = {
      {3, 1, {{1, 2}, {1, 2}, {1, 2}}, 1},
      {4, 1, {{2, 3}, {1, 3}, {1, 3}, {1, 3}}, 4},
      {5, 2, {{1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}}, 1},
      {5, 1, {{1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}}, 1},
      {5, 1, {{3, 4}, {1, 4}, {1, 4}, {1, 4}, {1, 4}}, 5},
      {5, 2, {{1, 3}, {1, 3}, {2, 3}, {2, 3}, {2, 3}}, 10},
      {5, 1, {{2, 4}, {2, 4}, {1, 4}, {1, 4}, {1, 4}}, 10},
      {5, 2, {{3, 4}, {3, 4}, {1, 4}, {2, 4}, {2, 4}}, 30},
      {5, 1, {{1, 5}, {1, 5}, {3, 5}, {2, 5}, {2, 5}}, 30},
  };
  for (std::size_t q = 0; q < table.size(); ++q) {
    const RankOnePattern& pattern = solver.rankOnePatterns[q];
    EXPECT_EQ(pattern.size, table[q].size) << q;
    EXPECT_EQ(pattern.rhs, table[q].rhs) << q;
    ASSERT_EQ(pattern.classVectors.size(), table[q].vectors) << q;
    std::set<std::array<std::int32_t, 5>> distinct;
    for (const auto& classes : pattern.classVectors) {
      // Zero-filled, so that for patterns of fewer than five members the unused tail is equal in
      // each array and cannot make two assignments look distinct.
      std::array<std::int32_t, 5> used{};
      std::multiset<std::pair<std::int32_t, std::int32_t>> multipliers;
      for (std::int32_t l = 0; l < pattern.size; ++l) {
        multipliers.insert({pattern.numerators[static_cast<std::size_t>(classes[static_cast<std::size_t>(l)])],
                            pattern.denominator});
        used[static_cast<std::size_t>(l)] = classes[static_cast<std::size_t>(l)];
      }
      EXPECT_EQ(multipliers, table[q].multipliers) << q;
      distinct.insert(used);
    }
    // Every class vector assigns the classes differently.
    EXPECT_EQ(distinct.size(), pattern.classVectors.size()) << q;
    // The sizes map to the patterns through the ranges.
    EXPECT_GE(static_cast<std::int32_t>(q), solver.patternRange[pattern.size]);
    // The range is half-open: patterns of size k occupy patternRange[k] up to but excluding
    // patternRange[k + 1], so the array needs an entry one past the largest size.
    EXPECT_LT(static_cast<std::int32_t>(q), solver.patternRange[pattern.size + 1]);
  }
}

// The candidates are exactly the sets of 3 to 5 customers that are all
// pairwise among each other's 15 nearest (ties by index), each once in
// increasing vertex order.
TEST(ColgenRankOneCutsTest, CandidatesAreTheCliquesOfMutualNearestCustomers) {
  std::mt19937 rng(2);
  const auto inst = cvrp_oracles::makeOracleCvrp(19, rng);
  const VrpModel& m = inst->model;
  const std::uint32_t n = inst->n;
  VrpColGenSolver solver(m, 1e-6, 0);
  solver.buildRankOneCandidates();

  std::vector<std::vector<bool>> near(n, std::vector<bool>(n, false));
  for (std::uint32_t i = 0; i < n; ++i) {
    std::vector<std::pair<double, std::uint32_t>> others;
    // Cost comes first in the pair and the index second, so the plain sort below also settles
    // equal costs by the smaller index.
    for (std::uint32_t j = 0; j < n; ++j)
      if (j != i) others.emplace_back(minArcCost(m, i, j), j);
    std::sort(others.begin(), others.end());
    for (std::size_t k = 0; k < 15 && k < others.size(); ++k) near[i][others[k].second] = true;
  }
  // Nearness is one-directional: i can be among the 15 nearest of j while j is not among those of
  // i, so both directions are required.
  const auto mutual = [&near](std::uint32_t i, std::uint32_t j) { return near[i][j] && near[j][i]; };
  std::set<std::vector<std::uint32_t>> expected[3];
  // Enumerates each nonempty subset as a bit mask, 524,287 of them for 19 customers. The shift
  // requires n to stay below 32, and the running time doubles with each extra customer.
  for (std::uint32_t mask = 1; mask < (1u << n); ++mask) {
    const auto size = static_cast<std::uint32_t>(std::popcount(mask));
    if (size < 3 || size > 5) continue;
    std::vector<std::uint32_t> set;
    for (std::uint32_t c = 0; c < n; ++c)
      if (mask & (1u << c)) set.push_back(c);
    bool clique = true;
    for (std::size_t x = 0; x < set.size() && clique; ++x)
      for (std::size_t y = x + 1; y < set.size() && clique; ++y) clique = mutual(set[x], set[y]);
    if (!clique) continue;
    // Moves from customer to vertex numbers to match the solver's candidates. Adding a constant
    // keeps the increasing order.
    for (std::uint32_t& c : set) c += 2;
    expected[size - 3].insert(set);
  }
  std::size_t total = 0;
  for (std::uint32_t s = 0; s < 3; ++s) {
    const std::set<std::vector<std::uint32_t>> got(solver.rankOneCandidates[s].begin(), solver.rankOneCandidates[s].end());
    // Building a set drops duplicates, so a smaller set than the solver's list means that some
    // candidate was listed twice.
    EXPECT_EQ(got.size(), solver.rankOneCandidates[s].size()) << "a candidate repeated, size " << s + 3;
    EXPECT_EQ(got, expected[s]) << "size " << s + 3;
    for (const auto& c : solver.rankOneCandidates[s]) EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
    total += got.size();
  }
  // Guards against an instance so sparse in mutual neighbours that the size-5 comparison would
  // hold with nothing to compare.
  EXPECT_GT(expected[2].size(), 0u);
  // Not every subset: the mutual-nearest rule removes some.
  EXPECT_LT(expected[0].size(), static_cast<std::size_t>(n * (n - 1) * (n - 2) / 6));
  EXPECT_GT(total, 0u);
}

// After a run without rank-one cuts, a separation on the fractional master
// adds only cuts that the master solution violates, each row holding the
// limited-memory count of every route, filed by its denominator and indexed
// for the pricing per vertex.
TEST(ColgenRankOneCutsTest, SeparatedCutsAreViolatedAndTheirRowsHoldTheMemoryCounts) {
  // Instances of 12 to 14 customers whose root needs rank-one cuts.
  std::mt19937 rng(77);
  std::int32_t separations = 0;
  for (std::int32_t trial = 0; trial < 9; ++trial) {
    const auto inst = cvrp_oracles::makeOracleCvrp(12 + static_cast<std::uint32_t>(trial % 6), rng);
    // Sizes run from 12 to 17. The larger instances are still drawn, which advances the generator,
    // but are skipped before the exhaustive search.
    if (inst->n > 14) continue;
    std::vector<VrpRoute> optimumRoutes;
    if (cvrp_oracles::bruteForceOptimum(inst->model, &optimumRoutes) == kInf) continue;
    VrpColGenSolver solver(inst->model, 1e-6, 0);
    // Keeps rank-one rows out during the run, so the separation called below starts with both cut
    // lists empty and its additions can be counted exactly.
    solver.rankOneEnabled = false;
    QuietCallback cb;
    solver.callbacks = {&cb};
    solver.initializeDuals();
    solver.run();
    ASSERT_EQ(cb.errors, 0);
    solver.rankOneEnabled = true;
    std::vector<double> values;
    // Values are read before separation changes the master, so the violation is later measured at
    // the point that was separated.
    for (std::size_t p = 0; p < solver.columns.size(); ++p)
      values.push_back(solver.master.getVariableValue(solver.masterColumn(static_cast<std::uint32_t>(p))));
    // New rows are appended, so any cut row must have an index of at least this count.
    const std::int32_t rows = solver.master.constraintCount();
    const bool added = solver.separateRankOneCuts();
    EXPECT_TRUE(solver.rankOneReady);
    const std::size_t count = solver.rankOneCuts.size() + solver.subsetRowCuts.size();
    EXPECT_EQ(added, count > 0);
    EXPECT_EQ(solver.master.constraintCount(), rows + static_cast<std::int32_t>(count));
    if (!added) continue;
    ++separations;
    EXPECT_LE(solver.rankOneCuts.size(), 90u);
    EXPECT_LE(solver.subsetRowCuts.size(), 60u);
    // Index 0 holds the general cuts and index 1 those with denominator 2; the loops below rely on
    // this order.
    const std::vector<std::unique_ptr<VrpColgenRankOneCut>>* families[2] = {&solver.rankOneCuts, &solver.subsetRowCuts};
    std::set<std::int32_t> cutRows;
    for (std::int32_t f = 0; f < 2; ++f)
      for (const std::unique_ptr<VrpColgenRankOneCut>& cut : *families[f]) {
        EXPECT_EQ(cut->denominator() == 2, f == 1);
        const CutView view = viewOf(*cut, solver.nbVertices);
        // A member outside the memory would reset the state instead of adding its numerator, so it
        // could never contribute.
        for (const std::uint32_t v : view.members) EXPECT_EQ(view.memory.count(v), 1u);
        ASSERT_GE(cut->row, rows);
        cutRows.insert(cut->row);
        EXPECT_EQ(solver.master.getConstraintKind(cut->row), BoundKind::Upper);
        EXPECT_EQ(solver.master.getConstraintUpper(cut->row), view.rhs);
        double lhs = 0;
        for (std::size_t p = 0; p < solver.columns.size(); ++p) {
          const std::int32_t a =
              memoryCount(solver.columns[p]->customers, view.members, view.numerators, view.denominator, view.memory);
          // An entry the master does not store counts as 0, which must agree with a route whose
          // count is 0.
          EXPECT_EQ(solver.master.getCoefficient(cut->row, solver.masterColumn(static_cast<std::uint32_t>(p))).value_or(0.0),
                    static_cast<double>(a));
          // Left side of the row at the master solution: two columns at 0.5 with counts 1 and 2
          // contribute 1.5.
          lhs += a * values[p];
        }
        EXPECT_GT(lhs, view.rhs + 1e-6) << "a cut the master solution satisfies";
      }
    // Fewer distinct rows than cuts would mean that two cuts share a row.
    EXPECT_EQ(cutRows.size(), count);
    // The per-vertex tables agree with the cuts.
    for (std::uint32_t v = 0; v < solver.nbVertices; ++v) {
      // Pairs of cut position and numerator, by increasing position. The comparison is between
      // vectors, so the order within the solver's list is checked as well.
      std::vector<std::pair<std::int32_t, std::int32_t>> expected;
      for (std::size_t i = 0; i < solver.rankOneCuts.size(); ++i) {
        const CutView view = viewOf(*solver.rankOneCuts[i], solver.nbVertices);
        if (view.memory.count(v) == 0) continue;
        // Stays 0 for a vertex that is in the memory without being a member: passing it preserves
        // the state but adds nothing, so it still needs an entry.
        std::int32_t numerator = 0;
        for (std::size_t l = 0; l < view.members.size(); ++l)
          if (view.members[l] == v) numerator = view.numerators[l];
        expected.emplace_back(static_cast<std::int32_t>(i), numerator);
      }
      EXPECT_EQ(solver.vertexRankOneLists[v], expected) << v;
      for (std::size_t i = 0; i < solver.subsetRowCuts.size(); ++i) {
        const VrpColgenRankOneCut& cut = *solver.subsetRowCuts[i];
        // Denominator-2 cuts are indexed by bits instead of lists: bit i of a vertex refers to
        // position i in subsetRowCuts, so the tables must follow any change of that list.
        EXPECT_EQ(solver.vertexHalfMemory[v].test(static_cast<std::uint32_t>(i)), cut.memory.test(v));
        const bool member = std::find(cut.members.begin(), cut.members.end(), v) != cut.members.end();
        EXPECT_EQ(solver.vertexHalfMembers[v].test(static_cast<std::uint32_t>(i)), member);
      }
    }
    // Valid cuts: the routes of an optimal solution satisfy every one.
    for (std::int32_t f = 0; f < 2; ++f)
      for (const std::unique_ptr<VrpColgenRankOneCut>& cut : *families[f]) {
        const CutView view = viewOf(*cut, solver.nbVertices);
        // Each route of the optimum is used once, so the counts are summed without weights.
        std::int32_t lhs = 0;
        for (const VrpRoute& r : optimumRoutes)
          lhs += memoryCount(r, view.members, view.numerators, view.denominator, view.memory);
        EXPECT_LE(lhs, view.rhs) << "the optimum violates a rank-one cut";
      }
  }
  // Without this the test would pass even if no instance ever produced a cut.
  EXPECT_GT(separations, 0);
}

// Exercises the three conditions that make separation return false: a full cut list, the feature
// switched off, and a requested stop. Each must leave the master's rows untouched.
TEST(ColgenRankOneCutsTest, NoSeparationOnceTheMasterHoldsTheMaximumOfCuts) {
  std::mt19937 rng(4);
  const auto inst = cvrp_oracles::makeOracleCvrp(8, rng);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  solver.rankOneEnabled = false;
  QuietCallback cb;
  solver.callbacks = {&cb};
  solver.initializeDuals();
  solver.run();
  solver.rankOneEnabled = true;
  // These default-built cuts have no pattern or master row; they serve only to bring the list to
  // 300 entries.
  for (std::uint32_t k = 0; k < 300; ++k) solver.subsetRowCuts.push_back(std::make_unique<VrpColgenRankOneCut>());
  const std::int32_t rows = solver.master.constraintCount();
  EXPECT_FALSE(solver.separateRankOneCuts());
  // The flag is true after the successful separation in the test above, so finding it false here
  // shows the limit takes effect before that preparation.
  EXPECT_FALSE(solver.rankOneReady);
  EXPECT_EQ(solver.master.constraintCount(), rows);
  EXPECT_EQ(solver.subsetRowCuts.size(), 300u);
  // Disabled, or stopped: nothing either.
  solver.subsetRowCuts.clear();
  solver.rankOneEnabled = false;
  EXPECT_FALSE(solver.separateRankOneCuts());
  // Switched back on, with the list already emptied, so that only the stop request can be the
  // reason for the next refusal.
  solver.rankOneEnabled = true;
  solver.stopRequested = true;
  EXPECT_FALSE(solver.separateRankOneCuts());
  EXPECT_EQ(solver.master.constraintCount(), rows);
}

// Reports every path of an exact labeling.
struct PathRecorder : RcspFullCallback {
  // Pairs of vertex path and reported reduced cost. Both are copied, so they can be examined after
  // the labeling has ended.
  std::vector<std::pair<std::vector<std::int32_t>, double>> paths;
  bool tick() override { return false; }
  void newPath(const std::vector<std::int32_t>& path, double reducedCost) override {
    paths.emplace_back(path, reducedCost);
  }
  void finalBound(double /*value*/) override {}
  // Never claims to have enough, so that the recorder does not ask for an early end.
  bool enoughPaths() override { return false; }
};

// Rank-one rows added by hand, then an exact pricing under duals that make
// the cuts matter: the reduced cost the pricing reports for each route is
// its cost minus the duals times its coefficients in every row, the cut
// rows counted with their limited memory.
TEST(ColgenRankOneCutsTest, ThePricingReadsTheRankOneRowsItIsGiven) {
  std::mt19937 rng(5);
  std::int32_t pathsWithCuts = 0;
  for (std::int32_t trial = 0; trial < 4; ++trial) {
    const auto inst = cvrp_oracles::makeOracleCvrp(8, rng);
    const VrpModel& m = inst->model;
    const std::uint32_t n = inst->n;
    VrpColGenSolver solver(m, 1e-6, 0);
    // A few columns, so that the rows have entries.
    std::vector<VrpRoute> routes;
    for (std::uint32_t c = 0; c < n; ++c) routes.push_back({c});
    // The single-customer routes visit one member at most, so a longer route is added to give the
    // cut rows a chance of nonzero counts.
    routes.push_back({0, 1, 2, 3});
    VrpSolution s;
    s.nbTruckTypes = 1;
    s.routes = {routes};
    s.valid = true;
    solver.loadSolutionColumns(s);
    // Loading only queues the columns; this step puts them into the master before the cut rows are
    // written.
    solver.addPendingColumns();
    solver.buildRankOnePatterns();

    // One cut of each family and size, over random members, with memories
    // of a few more customers.
    std::vector<std::unique_ptr<VrpColgenRankOneCut>> cuts;
    // These positions have sizes 3, 4, 5, 5, 5, 5 and denominators 2, 3, 2, 4, 4, 5, so two cuts
    // go to the subset-row list and four to the general one.
    for (const std::int32_t q : {0, 1, 2, 4, 7, 8}) {
      const RankOnePattern& pattern = solver.rankOnePatterns[static_cast<std::size_t>(q)];
      std::vector<std::uint32_t> customers(n);
      for (std::uint32_t c = 0; c < n; ++c) customers[c] = c;
      std::shuffle(customers.begin(), customers.end(), rng);
      auto cut = std::make_unique<VrpColgenRankOneCut>();
      // The cut points into the solver's own pattern list, so that list must not be rebuilt while
      // cuts exist.
      cut->pattern = &pattern;
      cut->classVector = static_cast<std::int32_t>(rng() % pattern.classVectors.size());
      for (std::int32_t l = 0; l < pattern.size; ++l) cut->members.push_back(customers[static_cast<std::size_t>(l)] + 2);
      // Sorted before use because the class vector applies by position: the multipliers belong to
      // the members in increasing vertex order.
      std::sort(cut->members.begin(), cut->members.end());
      cut->memory = PricingBitset(solver.nbVertices);
      for (const std::uint32_t v : cut->members) cut->memory.set(v);
      // The next shuffled customer joins the memory without being a member, which requires more
      // customers than the pattern size. With 8 customers and 5 members, two customers remain that
      // reset the state.
      cut->memory.set(customers[static_cast<std::size_t>(pattern.size)] + 2);
      cuts.push_back(std::move(cut));
    }
    std::vector<CutView> views;
    // Copied before the hand-over, so the checks below do not depend on what addRankOneCuts leaves
    // in its argument.
    for (const auto& cut : cuts) views.push_back(viewOf(*cut, solver.nbVertices));
    solver.addRankOneCuts(cuts);
    // Runs after the cuts are added, because the per-vertex tables refer to positions in the
    // solver's cut lists.
    solver.indexRankOneCuts();
    ASSERT_EQ(solver.rankOneCuts.size() + solver.subsetRowCuts.size(), views.size());
    // The rows in the order added: subset-row cuts and general ones mixed.
    std::vector<std::int32_t> rowOfView;
    for (const CutView& view : views) {
      const auto* families = view.denominator == 2 ? &solver.subsetRowCuts : &solver.rankOneCuts;
      // The solver splits the cuts over two lists, so each view finds its row again by members and
      // memory. The size check below catches a view with no match or an ambiguous one.
      for (const auto& cut : *families)
        if (cut->members == view.members && viewOf(*cut, solver.nbVertices).memory == view.memory)
          rowOfView.push_back(cut->row);
    }
    ASSERT_EQ(rowOfView.size(), views.size());

    // Duals: large customer duals so that long routes are attractive,
    // negative cut duals (at-most rows of a minimisation).
    std::vector<double> duals(static_cast<std::size_t>(solver.master.constraintCount()), 0.0);
    std::uniform_real_distribution<double> share(0.6, 1.2);
    // Row c belongs to customer c. The dual is 0.6 to 1.2 times the cost of serving that customer
    // alone: a round trip of 50 gives 30 to 60.
    for (std::uint32_t c = 0; c < n; ++c) duals[c] = share(rng) * (m.depotArcCost(0, c) + m.returnArcCost(0, c));
    duals[static_cast<std::size_t>(solver.linkRow(0))] = -5.0;
    std::uniform_real_distribution<double> penalty(1.0, 30.0);
    // Subtracting a negative dual makes a route dearer: a count of 2 in a row with dual -10 raises
    // the reduced cost by 20.
    for (const std::int32_t row : rowOfView) duals[static_cast<std::size_t>(row)] = -penalty(rng);

    const ColgenPricingInput input = solver.buildPricingInput(duals, true);
    ASSERT_NE(solver.pricingGraphs[0], nullptr);
    // The cut tables are passed by address, so input has to outlive the labeling.
    RcspBidirectionalLabeling labeling(*solver.pricingGraphs[0], solver.symmetricPricing,
                                       RcspCostMatrix(input.matrices.matrix(0)), solver.ngNeighbourhoods,
                                       &input.cutTables);
    PathRecorder recorder;
    labeling.solve(recorder);
    ASSERT_FALSE(recorder.paths.empty());
    for (const auto& [path, reported] : recorder.paths) {
      VrpRoute route;
      // Vertices 0 and 1 are not customers and are dropped: path 0, 2, 5, 1 becomes route {0, 3}.
      // At least one customer must remain for front and back below.
      for (const std::int32_t v : path)
        if (v >= 2) route.push_back(static_cast<std::uint32_t>(v - 2));
      double cost = m.depotArcCost(0, route.front()) + m.returnArcCost(0, route.back());
      for (std::size_t k = 0; k + 1 < route.size(); ++k) cost += m.arcCost(0, route[k], route[k + 1]);
      // The link row enters each route once; with its dual of -5 it adds 5 to the cost.
      double reduced = cost - duals[static_cast<std::size_t>(solver.linkRow(0))];
      for (const std::uint32_t c : route) reduced -= duals[c];
      bool counted = false;
      for (std::size_t i = 0; i < views.size(); ++i) {
        const CutView& view = views[i];
        const std::int32_t a = memoryCount(route, view.members, view.numerators, view.denominator, view.memory);
        // The view and its row share index i. The count comes from the definition, so a pricing
        // that carried the state wrongly would report a different value.
        reduced -= a * duals[static_cast<std::size_t>(rowOfView[i])];
        counted = counted || a > 0;
      }
      if (counted) ++pathsWithCuts;
      // The tolerance grows with the route cost, because rounding errors do so too, and never
      // falls below 1e-6.
      EXPECT_NEAR(reported, reduced, 1e-6 * std::max(1.0, std::fabs(cost)));
    }
  }
  // Makes sure that some priced route really had a nonzero count; otherwise the cut terms would
  // have gone untested.
  EXPECT_GT(pathsWithCuts, 0);
}

}  // namespace colgen_rank_one_test
}  // namespace vorlan
