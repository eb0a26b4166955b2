// The collectors of the routing detection: which groups of rule matches
// they attach to a problem (item sums, used routes, distances, time
// windows, pairs, precedences, positions, running loads) and which they
// drop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/routing/RoutingDetection.h"

namespace vorlan {
namespace routing_collectors_test {

using rewrite_test::Builder;
using rewrite_test::kInf;
using rewrite_test::kNaN;
constexpr SubValueType kF = subvalue::kFloat;
constexpr SubValueType kB = subvalue::kBool;

using Pairs = std::set<std::pair<std::int64_t, std::int64_t>>;

// Registered problems over n items: problem p has ks[p] lists in its
// family; `loose` belongs to none.
struct Fleets {
  // Declared before b because members are initialised in declaration order and b is built from
  // dag.
  PDag dag;
  Builder b{dag};
  std::vector<std::vector<PNode>> lists;
  std::vector<PNode> families;
  // Has the same item count as the lists in the families, so a match on it differs from a usable
  // one only in that its list belongs to no problem.
  PNode loose;
  RoutingDetection d;

  // Builds every family, its lists and its partition first, then registers them all in one call,
  // so a fixture is ready for the collectors as soon as it exists. With ks = {3, 2} it yields
  // problem 0 over L00, L01, L02 and problem 1 over L10, L11.
  Fleets(std::vector<std::uint32_t> ks, std::int64_t n) {
    std::vector<PartitionMatch> matches;
    for (std::size_t p = 0; p < ks.size(); ++p) {
      std::vector<PNode> fleet;
      for (std::uint32_t l = 0; l < ks[p]; ++l) {
        fleet.push_back(rewrite_test::namedList(b, "L" + std::to_string(p) + std::to_string(l), n));
      }
      const PNode family = addCollectionFamily(dag, n);
      for (const PNode l : fleet) family.addOperand(l);
      const PNode partition = b.op(kind::kPartition, kB, {family});
      dag.addConstraint(partition);
      // Pushed in the order of ks; the tests rely on the problem id being the position in this
      // vector.
      matches.push_back({partition, family, fleet});
      lists.push_back(fleet);
      families.push_back(family);
    }
    // Added to no family and no match, so registration never sees it.
    loose = rewrite_test::namedList(b, "loose", n);
    d.registerProblems(matches, 500);
  }
  // at() throws for an id that was not registered, so a wrong id fails the test instead of
  // creating an empty problem that looks untouched.
  RoutingProblemData& problem(std::int32_t p) { return d.problems.at(p); }
  // Two calls with equal values are expected to give two distinct nodes. The item sum and lateness
  // cases depend on this to tell grouping by node from comparison by value.
  PNode array(const std::vector<double>& values) {
    const PNode a = addConstArray(dag, kF, values);
    Builder::finish(a);
    return a;
  }
  PNode matrix(const std::vector<std::vector<double>>& rows) { return rewrite_test::namedMatrix(b, "m", rows, kF); }
  // A route term standing for the matched expression.
  PNode term() { return b.decision("t", kind::kFloat, -kInf, kInf); }
  // The collectors are handed matches that name the terms, not the sum above them. A test
  // therefore has to create the sum before it calls the collector, which can only reach it through
  // the graph.
  PNode sum(const std::vector<PNode>& terms) { return b.op(kind::kSum, kF, terms); }
  // Weights run parallel to the terms, so both vectors need the same length.
  PNode scalarSum(const std::vector<PNode>& terms, const std::vector<double>& weights) {
    return b.op(kind::kScalarSum, kF, terms, 0, weights);
  }
};

// Two problems of different sizes show that counts, indices and positions are kept per problem: 3
// routes for id 0, 2 for id 1, and 5 items in both.
TEST(RoutingCollectorsTest, RegistrationStartsEachProblemEmpty) {
  Fleets f({3, 2}, 5);
  ASSERT_EQ(f.d.problems.size(), 2u);
  for (std::int32_t id = 0; id < 2; ++id) {
    SCOPED_TRACE(id);
    const RoutingProblemData& p = f.problem(id);
    EXPECT_EQ(p.id, std::uint32_t(id));
    EXPECT_EQ(p.lists, f.lists[std::size_t(id)]);
    EXPECT_EQ(p.nbRoutes, f.lists[std::size_t(id)].size());
    EXPECT_EQ(p.nbItems, 5u);
    EXPECT_EQ(p.rootNode.type(), kind::kPartition);
    ASSERT_EQ(p.listExpressionIndices.size(), p.lists.size());
    for (std::uint32_t l = 0; l < p.nbRoutes; ++l) {
      // Two index spaces are in play: listExpressionIndices holds the model index of a list, while
      // listPositions is keyed by its graph node index and gives its place within the problem.
      EXPECT_EQ(p.listExpressionIndices[l], std::int32_t(p.lists[l].modelIndex()));
      EXPECT_EQ(p.listPositions.at(p.lists[l].index), l);
    }
    // Both intervals are inclusive. A list over 5 items holds 0 to 5 of them, but the last
    // position is 4, and the position interval is kept once per item.
    EXPECT_EQ(p.countRange, (Int64Interval{0, 5}));
    EXPECT_EQ(p.positionIntervals, std::vector<Int64Interval>(5, Int64Interval{0, 4}));
    EXPECT_FALSE(p.hasUsedRouteTerm);
    // Unset is marked by NaN, which compares unequal to itself, hence isnan rather than an
    // equality check.
    EXPECT_TRUE(std::isnan(p.usedRouteCoef));
    EXPECT_TRUE(p.usedRouteSum.isEmpty());
    EXPECT_TRUE(p.itemSums.empty() && p.arcDistances.empty() && p.depotDistances.empty() && p.timeWindows.empty() &&
                p.incrementalCapacities.empty() && p.sameRoutePairs.empty() && p.precedencePairs.empty() &&
                p.positions.empty());
  }
  EXPECT_EQ(f.d.familyProblem.at(f.families[1].index), 1);
}

// A descriptor is formed per array node and per problem, and it need not cover every list. Two
// arrays with equal values stay two descriptors, so the key is the node and not its contents.
// Entries must be finite and non-negative, but only the first n of them count.
TEST(RoutingCollectorsTest, ItemSumsAreGroupedByArrayAndProblem) {
  struct Case {
    std::string shape;
    std::vector<double> values;  // the summed array, over 3 items
    bool sharedArray;            // every list sums the same array node
    bool allLists;               // the sums of problem 0 cover both lists
    std::size_t descriptors;     // of problem 0
  };
  // With n = 3, the array {1, 2, 2, -5, NaN} is accepted because the bad entries sit at indices 3
  // and 4, whereas a NaN at index 1 drops the group. {1, 2} is dropped because item 2 has no
  // value.
  const std::vector<Case> cases = {
      {"one array over the two lists", {1, 2, 2}, true, true, 1},
      {"only one list summed", {1, 2, 2}, true, false, 1},
      {"one array per list", {1, 2, 2}, false, true, 2},
      {"extra entries are not read", {1, 2, 2, -5, kNaN}, true, true, 1},
      {"a negative entry", {1, -2, 2}, true, true, 0},
      {"a NaN entry", {1, kNaN, 2}, true, true, 0},
      {"an infinite entry", {kInf, 2, 2}, true, true, 0},
      {"too few entries", {1, 2}, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Fleets f({2, 2}, 3);
    const PNode shared = f.array(c.values);
    std::vector<CapacityMatch> matches;
    const std::size_t lists = c.allLists ? 2 : 1;
    for (std::size_t l = 0; l < lists; ++l) {
      const PNode sum = f.term();
      // The upper bounds are 4 for list 0 and 5 for list 1, so they differ as soon as both lists
      // are summed.
      sum.setBounds({0, 4 + double(l)});
      // Without sharing, f.array makes a new node on each pass, which gives each list its own
      // group.
      matches.push_back({sum, f.lists[0][l], c.sharedArray ? shared : f.array(c.values), 4 + double(l), 0});
    }
    // The same array over a list of problem 1, and over a loose list.
    matches.push_back({f.term(), f.lists[1][0], shared, 9, 0});
    // Must neither join the group of a problem nor open one, although it uses the same array.
    matches.push_back({f.term(), f.loose, shared, 9, 0});
    f.d.collectItemSums(matches);
    const RoutingProblemData& p0 = f.problem(0);
    ASSERT_EQ(p0.itemSums.size(), c.descriptors);
    // The cases with a single descriptor all use the shared array, so arrayIndex can be compared
    // with it directly.
    if (c.descriptors == 1) {
      const ItemSumDescriptor& s = p0.itemSums[0];
      EXPECT_EQ(s.arrayIndex, shared.index);
      ASSERT_EQ(s.sumNodes.size(), lists);
      EXPECT_EQ(s.sumNodes[0], matches[0].sum);
      // Cut to the 3 items. This also keeps the trailing NaN out of the comparison, which it would
      // otherwise make fail.
      EXPECT_EQ(s.itemValues, std::vector<double>(c.values.begin(), c.values.begin() + 3));
      // One list gives the single bound 4, which is uniform; two lists give 4 and 5, which are
      // not.
      EXPECT_EQ(s.upperBounds.uniform, lists == 1);
    }
    // Problem 1 sums the shared array in each case, so it gets exactly one descriptor when the
    // values are valid, however many problem 0 has, and none when they are not.
    EXPECT_EQ(f.problem(1).itemSums.size(), c.descriptors == 0 ? 0u : 1u);
  }
}

// The sum is taken as the used route term when each list's indicator has the same total
// coefficient in it, repeats added up. The sum {0, 1, 2, 0, 1, 2} gives 2 for each list and is
// kept with coefficient 2; {0, 1, 2, 0} gives 2, 1, 1 and is dropped.
TEST(RoutingCollectorsTest, TheUsedRouteTermSumsTheIndicatorsOfEveryList) {
  struct Case {
    std::string shape;
    std::vector<std::uint32_t> inSum;  // the lists whose indicator the sum holds, repeats allowed
    std::vector<double> weights;       // empty: a sum, else a scalar_sum
    bool set;
    // Read only when set is true; the 0 in the dropped cases is a filler.
    double coefficient;
  };
  const std::vector<Case> cases = {
      {"every indicator once in a sum", {0, 1, 2}, {}, true, 1},
      {"an indicator missing", {0, 1}, {}, false, 0},
      {"every indicator twice in a sum", {0, 1, 2, 0, 1, 2}, {}, true, 2},
      {"one indicator twice", {0, 1, 2, 0}, {}, false, 0},
      {"weights 3 in a scalar_sum", {0, 1, 2}, {3, 3, 3}, true, 3},
      {"weights 3, 3 and 1", {0, 1, 2}, {3, 3, 1}, false, 0},
      {"NaN weights", {0, 1, 2}, {kNaN, kNaN, kNaN}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Fleets f({3}, 4);
    std::vector<NbTrucksUsedMatch> matches;
    std::vector<PNode> indicators;
    for (const PNode l : f.lists[0]) {
      indicators.push_back(f.b.boolean("used"));
      // The match is what ties an indicator to its list; the indicator itself is a plain boolean
      // with no link to it.
      matches.push_back({indicators.back(), l});
    }
    std::vector<PNode> terms;
    for (const std::uint32_t l : c.inSum) terms.push_back(indicators[l]);
    const PNode sum = c.weights.empty() ? f.sum(terms) : f.scalarSum(terms, c.weights);
    f.d.collectUsedRouteTerms(matches);
    const RoutingProblemData& p = f.problem(0);
    EXPECT_EQ(p.hasUsedRouteTerm, c.set);
    if (!c.set) continue;
    EXPECT_EQ(p.usedRouteSum, sum);
    // Each indicator is listed once and in list order, even when the sum holds it twice.
    EXPECT_EQ(p.usedRouteIndicators, indicators);
    EXPECT_EQ(p.usedRouteCoef, c.coefficient);
  }
}

// An indicator may have several sums above it, and each sum is judged by itself. The incomplete
// first sum must neither be chosen nor stop the second from being found.
TEST(RoutingCollectorsTest, AnIndicatorInTwoSumsJoinsTwoGroups) {
  Fleets f({2}, 4);
  std::vector<NbTrucksUsedMatch> matches;
  std::vector<PNode> indicators;
  for (const PNode l : f.lists[0]) {
    indicators.push_back(f.b.boolean("used"));
    matches.push_back({indicators.back(), l});
  }
  // The first sum misses an indicator; the second holds both.
  f.sum({indicators[0]});
  const PNode both = f.sum(indicators);
  f.d.collectUsedRouteTerms(matches);
  EXPECT_TRUE(f.problem(0).hasUsedRouteTerm);
  EXPECT_EQ(f.problem(0).usedRouteSum, both);
}

// Unlike the used route term, which accepts any common coefficient, a distance sum needs weight 1
// on each route. The matrix must give n rows of n finite, non-negative entries; whatever lies
// beyond them is ignored.
TEST(RoutingCollectorsTest, ArcDistanceSumsCoverEveryRouteWithUnitWeight) {
  // Accepted cases must all read back exactly this table, including the one whose matrix has a
  // fourth row and a fourth column.
  const std::vector<std::vector<double>> good = {{0, 1, 2}, {1, 0, 3}, {2, 3, 0}};
  struct Case {
    std::string shape;
    std::vector<double> weights;  // empty: a sum of the route terms
    std::vector<std::vector<double>> matrix;
    // The fleet has 3 routes, so 2 leaves one route out of the sum and the group is no longer a
    // cover.
    std::size_t routes;  // terms of the first routes in the sum
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"a sum of every route", {}, good, 3, true},
      {"a scalar_sum of weights 1", {1, 1, 1}, good, 3, true},
      {"a scalar_sum with weight 2 on one route", {1, 2, 1}, good, 3, false},
      {"a route missing", {}, good, 2, false},
      {"a matrix of n - 1 rows", {}, {{0, 1, 2}, {1, 0, 3}}, 3, false},
      {"a row of n - 1 entries", {}, {{0, 1, 2}, {1, 0}, {2, 3, 0}}, 3, false},
      {"a negative entry", {}, {{0, 1, 2}, {1, 0, -3}, {2, 3, 0}}, 3, false},
      {"an infinite entry", {}, {{0, 1, 2}, {1, 0, kInf}, {2, 3, 0}}, 3, false},
      {"entries beyond n are not read", {}, {{0, 1, 2, -1}, {1, 0, 3, kNaN}, {2, 3, 0}, {-4}}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Fleets f({3}, 3);
    // One matrix node serves all routes, which is what makes the distances uniform in the accepted
    // cases.
    const PNode m = f.matrix(c.matrix);
    std::vector<CustomerDistanceMatch> matches;
    std::vector<PNode> terms;
    for (std::size_t r = 0; r < c.routes; ++r) {
      terms.push_back(f.term());
      matches.push_back({terms.back(), f.lists[0][r], m});
    }
    const PNode total = c.weights.empty() ? f.sum(terms) : f.scalarSum(terms, c.weights);
    f.d.collectArcDistanceSums(matches);
    const RoutingProblemData& p = f.problem(0);
    ASSERT_EQ(p.arcDistances.size(), c.accepted ? 1u : 0u);
    if (!c.accepted) continue;
    EXPECT_EQ(p.arcDistances[0].sumNode, total);
    EXPECT_EQ(p.arcDistances[0].terms, terms);
    EXPECT_TRUE(p.arcDistances[0].distances.uniform);
    // A uniform table is read from entry 0, already cut to 3 by 3.
    EXPECT_EQ(p.arcDistances[0].distances.entries.at(0), good);
  }
}

// Both two-term sums cover the two routes, so each gets its own descriptor, in the order the sums
// were made. Operand order does not matter: {b, a} is as good a cover as {a, b}.
TEST(RoutingCollectorsTest, ARouteTermInTwoSumsIsExaminedInEach) {
  Fleets f({2}, 2);
  const PNode m = f.matrix({{0, 1}, {1, 0}});
  // Different values on the second route, so the distances cannot be stored as one table and there
  // are two entries, one per route.
  const PNode other = f.matrix({{0, 4}, {4, 0}});
  const PNode a = f.term();
  const PNode b = f.term();
  const PNode first = f.sum({a, b});
  const PNode second = f.sum({b, a});
  // A term twice in one sum joins that group twice: never a cover.
  f.sum({a, a, b});
  f.d.collectArcDistanceSums(std::vector<CustomerDistanceMatch>{{a, f.lists[0][0], m}, {b, f.lists[0][1], other}});
  const RoutingProblemData& p = f.problem(0);
  ASSERT_EQ(p.arcDistances.size(), 2u);
  EXPECT_EQ(p.arcDistances[0].sumNode, first);
  EXPECT_EQ(p.arcDistances[1].sumNode, second);
  EXPECT_FALSE(p.arcDistances[0].distances.uniform);
  EXPECT_EQ(p.arcDistances[0].distances.entries.size(), 2u);
}

// Each leg must be present on all routes or on none. One leg may be absent altogether and then
// counts as zeros, but returns on route 0 alone drop the whole sum. A negative or NaN leg value
// drops it as well.
TEST(RoutingCollectorsTest, DepotLegsCoverEveryRouteForEachLeg) {
  struct Case {
    std::string shape;
    std::vector<bool> out, back;  // per route: has the leg
    std::vector<double> outValues;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"both legs on every route", {true, true}, {true, true}, {1, 2, 3}, true},
      {"departures only", {true, true}, {false, false}, {1, 2, 3}, true},
      {"returns only", {false, false}, {true, true}, {1, 2, 3}, true},
      {"returns on one route only", {true, true}, {true, false}, {1, 2, 3}, false},
      {"a negative departure leg", {true, true}, {true, true}, {1, -2, 3}, false},
      {"a NaN departure leg", {true, true}, {true, true}, {1, kNaN, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Fleets f({2}, 3);
    const PNode out = f.array(c.outValues);
    const PNode back = f.array({4, 5, 6});
    std::vector<DepotDistanceMatch> matches;
    std::vector<PNode> terms;
    for (std::size_t r = 0; r < 2; ++r) {
      terms.push_back(f.term());
      // An empty PNode in a match stands for a leg the route does not have.
      matches.push_back({terms.back(), f.lists[0][r], c.out[r] ? out : PNode{}, c.back[r] ? back : PNode{}});
    }
    const PNode total = f.sum(terms);
    f.d.collectDepotDistanceSums(matches);
    const RoutingProblemData& p = f.problem(0);
    ASSERT_EQ(p.depotDistances.size(), c.accepted ? 1u : 0u);
    if (!c.accepted) continue;
    EXPECT_EQ(p.depotDistances[0].sumNode, total);
    EXPECT_EQ(p.depotDistances[0].terms, terms);
    // Looking at route 0 is enough, since in the accepted cases both routes have the departure leg
    // or neither does. In the case with returns only, the expected table is {0, 0, 0}.
    const std::vector<double> outExpected = c.out[0] ? std::vector<double>{1, 2, 3} : std::vector<double>{0, 0, 0};
    EXPECT_EQ(p.depotDistances[0].fromDepot.entries.at(0), outExpected);
  }
}

// Lateness sums of two routes (and, when asked, their return lateness)
// added by one sum that a minimised objective reads.
struct LatenessCase {
  std::string shape;
  // Changes the baseline matches of a case before their sum is built; null keeps the baseline.
  std::function<void(Fleets&, std::vector<CustomerLatenessMatch>&, std::vector<ReturnLatenessMatch>&)> edit;
  bool returns;
  // Adds the terms with a scalar_sum whose weights are all 1 in place of a plain sum.
  bool scalarParent;
  bool accepted;
};

// Due times and the depot due time must agree between the routes, while the travel matrix and the
// legs back may differ per route. Each table is still checked for itself, and a fault in one
// route's data drops the whole descriptor. Lateness and return lateness may come together, or
// either alone, as long as each kind present covers every route.
TEST(RoutingCollectorsTest, LatenessSumsShareTheirItemDataOnEveryRoute) {
  const std::vector<LatenessCase> cases = {
      {"lateness sums of every route", nullptr, false, false, true},
      {"with the return lateness", nullptr, true, false, true},
      {"returns alone",
       [](Fleets&, std::vector<CustomerLatenessMatch>& s, std::vector<ReturnLatenessMatch>&) { s.clear(); }, true,
       false, true},
      {"in a scalar_sum of weights 1", nullptr, false, true, false},
      // A table written twice is one table.
      {"another due-time array node on one route, with equal values",
       [](Fleets& f, std::vector<CustomerLatenessMatch>& s, std::vector<ReturnLatenessMatch>&) {
         // A new node with the baseline's values, so acceptance shows that due times are compared
         // by content. Item sums, in contrast, are grouped by node.
         s[1].dueTerm.array = f.array({10, 10, 10});
       },
       false, false, true},
      {"another due-time array on one route, with other values",
       [](Fleets& f, std::vector<CustomerLatenessMatch>& s, std::vector<ReturnLatenessMatch>&) {
         // One differing entry, 11 against 10 for the last item, is enough to drop the sum.
         s[1].dueTerm.array = f.array({10, 10, 11});
       },
       false, false, false},
      {"another travel matrix on one route",
       [](Fleets& f, std::vector<CustomerLatenessMatch>& s, std::vector<ReturnLatenessMatch>&) {
         // Well formed but different from route 0's matrix, which is allowed.
         s[1].travelMatrix = f.matrix({{0, 2, 2}, {2, 0, 2}, {2, 2, 0}});
       },
       false, false, true},
      {"a travel matrix of n - 1 rows",
       [](Fleets& f, std::vector<CustomerLatenessMatch>& s, std::vector<ReturnLatenessMatch>&) {
         s[1].travelMatrix = f.matrix({{0, 2, 2}, {2, 0, 2}});
       },
       false, false, false},
      {"a NaN in a route's depot legs",
       [](Fleets& f, std::vector<CustomerLatenessMatch>& s, std::vector<ReturnLatenessMatch>&) {
         s[0].fromDepotTerm.array = f.array({1, kNaN, 1});
       },
       false, false, false},
      {"one route's lateness missing",
       [](Fleets&, std::vector<CustomerLatenessMatch>& s, std::vector<ReturnLatenessMatch>&) { s.pop_back(); },
       false, false, false},
      {"returns with different depot due times",
       [](Fleets&, std::vector<CustomerLatenessMatch>&, std::vector<ReturnLatenessMatch>& r) { r[1].depotDue = 51; },
       true, false, false},
      {"a negative depot due time",
       [](Fleets&, std::vector<CustomerLatenessMatch>&, std::vector<ReturnLatenessMatch>& r) {
         // Changed on both routes so that they still agree; the rejection then comes from the sign
         // and not from a mismatch.
         for (ReturnLatenessMatch& m : r) m.depotDue = -1;
       },
       true, false, false},
      {"returns with their own depot legs back",
       [](Fleets& f, std::vector<CustomerLatenessMatch>&, std::vector<ReturnLatenessMatch>& r) {
         r[1].toDepotTerm.array = f.array({7, 7, 7});
       },
       true, false, true},
      {"returns over another travel matrix than the sums",
       [](Fleets& f, std::vector<CustomerLatenessMatch>&, std::vector<ReturnLatenessMatch>& r) {
         const PNode m = f.matrix({{0, 1, 1}, {1, 0, 1}, {1, 1, 0}});
         // Both returns get the same matrix, so they agree with each other and the conflict is
         // with the matrix of the lateness sums on the same routes.
         for (ReturnLatenessMatch& x : r) x.travelMatrix = m;
       },
       true, false, false},
  };
  for (const LatenessCase& c : cases) {
    SCOPED_TRACE(c.shape);
    Fleets f({2}, 3);
    const PNode travel = f.matrix({{0, 1, 1}, {1, 0, 1}, {1, 1, 0}});
    // Service time is given by the number 1 without an array, whereas the terms below use 0 and an
    // array, so both forms of an item value are exercised.
    const ItemValueTerm service{1, {}};
    const ItemValueTerm ready{0, f.array({0, 5, 5})};
    const ItemValueTerm fromDepot{0, f.array({2, 2, 2})};
    const ItemValueTerm due{0, f.array({10, 10, 10})};
    const ItemValueTerm back{0, f.array({3, 3, 3})};
    std::vector<CustomerLatenessMatch> sums;
    std::vector<ReturnLatenessMatch> returns;
    for (const PNode l : f.lists[0]) {
      sums.push_back({f.term(), l, travel, 0.0, service, ready, fromDepot, due});
      if (c.returns) returns.push_back({f.term(), l, travel, 0.0, service, ready, fromDepot, 50.0, back});
    }
    // Has to run before the terms are gathered: some edits remove matches, and the sum must then
    // hold only the terms that remain.
    if (c.edit) c.edit(f, sums, returns);
    std::vector<PNode> terms;
    for (const CustomerLatenessMatch& m : sums) terms.push_back(m.rootNode);
    for (const ReturnLatenessMatch& m : returns) terms.push_back(m.rootNode);
    // Dropped even though its weights are all 1, which the arc distance collector would accept.
    const PNode total = c.scalarParent ? f.scalarSum(terms, std::vector<double>(terms.size(), 1.0)) : f.sum(terms);
    total.setBounds({-kInf, kInf});
    // Direction 0 is the minimised one. The sum must be read by such an objective to be collected;
    // the next test changes this argument to 1.
    f.dag.addObjective(total, 0);
    f.d.collectLatenessSums(sums, returns);
    const RoutingProblemData& p = f.problem(0);
    ASSERT_EQ(p.timeWindows.size(), c.accepted ? 1u : 0u);
    if (!c.accepted) continue;
    const TimeWindowDescriptor& w = p.timeWindows[0];
    EXPECT_EQ(w.sumNode, total);
    // For the case of returns alone this expects 0 lateness terms next to 2 return terms.
    EXPECT_EQ(w.latenessTerms.size(), sums.size());
    EXPECT_EQ(w.returnTerms.size(), returns.size());
    EXPECT_EQ(w.readyTimes, (std::vector<double>{0, 5, 5}));
    // A depot due time is known only from return matches, so without them the flag stays false.
    EXPECT_EQ(w.hasDepotDue, !returns.empty());
  }
}

// With a single route the sum already covers the fleet and its data is well formed, so the
// direction of the objective is what keeps it out.
TEST(RoutingCollectorsTest, ALatenessSumTheModelDoesNotMinimiseIsLeft) {
  Fleets f({1}, 2);
  const PNode travel = f.matrix({{0, 1}, {1, 0}});
  const std::vector<CustomerLatenessMatch> sums = {
      {f.term(), f.lists[0][0], travel, 0.0, {1, {}}, {0, {}}, {0, {}}, {0, f.array({4, 4})}}};
  const PNode total = f.sum({sums[0].rootNode});
  total.setBounds({-kInf, kInf});
  f.dag.addObjective(total, 1);
  f.d.collectLatenessSums(sums, {});
  EXPECT_TRUE(f.problem(0).timeWindows.empty());
}

// The pair collectors run in their driver's order over one problem of
// three lists and its family.
struct PairRun {
  // The third value is how many lists, counted from the first, get the pair; the fleet has 3, so 2
  // leaves one route without it.
  std::vector<std::tuple<std::int64_t, std::int64_t, std::uint32_t>> listPairs;        // (i, j, lists)
  std::vector<std::pair<std::int64_t, std::int64_t>> familyPairs;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::uint32_t>> listPrecedences;  // (i, j, lists)
  std::vector<std::pair<std::int64_t, std::int64_t>> familyPrecedences;
};

// Same-route pairs are stored with the smaller item first, while precedences keep their direction.
// A precedence on every list also implies the same route: (5, 2) yields the pair {2, 5} and the
// precedence {5, 2}. A precedence on the family alone implies nothing and is kept only if its
// items are already a same-route pair.
TEST(RoutingCollectorsTest, PairsAndPrecedencesWrittenForEveryRoute) {
  struct Case {
    std::string shape;
    PairRun run;
    Pairs sameRoute;
    Pairs precedences;
    // Counts the matched nodes recorded, not the pairs: a pair written on 3 lists gives 3, one
    // written on the family gives 1. A pair derived from a precedence adds none here.
    std::size_t sameRouteNodes;
    std::size_t precedenceNodes;
  };
  // In the last case the lists give (9, 4) with 3 nodes and thereby the pair {4, 9}; this admits
  // the family's (4, 9) with 1 more node, so both directions are held and 4 nodes recorded.
  const std::vector<Case> cases = {
      {"contains(L, 3) == contains(L, 7) on every route", {{{3, 7, 3}}, {}, {}, {}}, {{3, 7}}, {}, 3, 0},
      {"written with 7 first", {{{7, 3, 3}}, {}, {}, {}}, {{3, 7}}, {}, 3, 0},
      {"on all routes but one", {{{3, 7, 2}}, {}, {}, {}}, {}, {}, 0, 0},
      {"find(F, 1) == find(F, 6) on the family", {{}, {{6, 1}}, {}, {}}, {{1, 6}}, {}, 1, 0},
      {"index_of(L, 5) < index_of(L, 2) on every route", {{}, {}, {{5, 2, 3}}, {}}, {{2, 5}}, {{5, 2}}, 0, 3},
      {"a precedence on all routes but one", {{}, {}, {{5, 2, 2}}, {}}, {}, {}, 0, 0},
      {"a precedence on the family alone", {{}, {}, {}, {{4, 9}}}, {}, {}, 0, 0},
      {"a precedence on the family of a same-route pair", {{{9, 4, 3}}, {}, {}, {{4, 9}}}, {{4, 9}}, {{4, 9}}, 3, 1},
      {"after a precedence on the lists", {{}, {}, {{9, 4, 3}}, {{4, 9}}}, {{4, 9}}, {{9, 4}, {4, 9}}, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Fleets f({3}, 10);
    const auto onLists = [&](const std::vector<std::tuple<std::int64_t, std::int64_t, std::uint32_t>>& specs) {
      std::vector<CustomerPairMatch> matches;
      for (const auto& [i, j, count] : specs) {
        // For a count of 2, the loose match below brings the total to 3, the size of the fleet.
        // Counting matches would thus take the pair for complete; the lists themselves have to be
        // checked.
        for (std::uint32_t l = 0; l < count; ++l) matches.push_back({f.b.boolean("c"), f.lists[0][l], i, j});
        // The same pair on a loose list changes nothing.
        matches.push_back({f.b.boolean("c"), f.loose, i, j});
      }
      return matches;
    };
    const auto onFamily = [&](const std::vector<std::pair<std::int64_t, std::int64_t>>& specs) {
      std::vector<CustomerPairMatch> matches;
      for (const auto& [i, j] : specs) matches.push_back({f.b.boolean("c"), f.families[0], i, j});
      return matches;
    };
    // The order matters: the family precedences come last because they are tested against the
    // same-route pairs that the three calls before them have gathered.
    f.d.collectSameRouteOnLists(onLists(c.run.listPairs));
    f.d.collectSameRouteOnFamily(onFamily(c.run.familyPairs));
    f.d.collectPrecedenceOnLists(onLists(c.run.listPrecedences));
    f.d.collectPrecedenceOnFamily(onFamily(c.run.familyPrecedences));
    const RoutingProblemData& p = f.problem(0);
    EXPECT_EQ(p.sameRoutePairs, c.sameRoute);
    EXPECT_EQ(p.precedencePairs, c.precedences);
    EXPECT_EQ(p.sameRouteConstraints.size(), c.sameRouteNodes);
    EXPECT_EQ(p.precedenceConstraints.size(), c.precedenceNodes);
  }
}

// Bounds are rounded inwards to whole positions and intersected with what the item already has, so
// an interval can only shrink. Empty results are kept and still recorded; items outside 0 to n - 1
// are ignored and leave no record.
TEST(RoutingCollectorsTest, PositionBoundsNarrowTheItemsPositionInterval) {
  struct Case {
    std::string shape;
    std::vector<std::pair<std::int64_t, DoubleInterval>> positions;  // (item, bounds)
    // For the out-of-range cases this is an ordinary item, read to show that it kept its full
    // interval.
    std::int64_t item;  // the item whose interval is read
    Int64Interval interval;
    std::size_t records;
  };
  // With n = 10 the positions are 0 to 9. [2.5, 6.2] becomes 3 to 6, and [-3, 40] is cut to 0 to
  // 9. After [0, 2] and [5, 8] nothing is left, and the later [0, 9] does not reopen it.
  const std::vector<Case> cases = {
      {"bounds [2.5, 6.2]", {{4, {2.5, 6.2}}}, 4, {3, 6}, 1},
      {"bounds wider than the positions", {{4, {-3, 40}}}, 4, {0, 9}, 1},
      {"two nodes, disjoint bounds", {{4, {0, 2}}, {4, {5, 8}}}, 4, Int64Interval::empty(), 2},
      {"empty bounds", {{4, {3, 2}}}, 4, Int64Interval::empty(), 1},
      {"an empty interval stays empty", {{4, {0, 2}}, {4, {5, 8}}, {4, {0, 9}}}, 4, Int64Interval::empty(), 3},
      {"item n", {{10, {2, 3}}}, 4, {0, 9}, 0},
      {"a negative item", {{-1, {2, 3}}}, 4, {0, 9}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Fleets f({2}, 10);
    std::vector<CustomerPositionMatch> matches;
    for (const auto& [item, bounds] : c.positions) {
      const PNode position = f.term();
      position.setBounds(bounds);
      matches.push_back({position, f.families[0], item});
    }
    f.d.collectItemPositions(matches);
    const RoutingProblemData& p = f.problem(0);
    EXPECT_EQ(p.positionIntervals.at(std::size_t(c.item)), c.interval);
    EXPECT_EQ(p.positions.size(), c.records);
    // A bound on one item must not narrow any other item's interval.
    for (std::size_t i = 0; i < p.positionIntervals.size(); ++i) {
      if (std::int64_t(i) != c.item) {
        EXPECT_EQ(p.positionIntervals[i], (Int64Interval{0, 9}));
      }
    }
  }
}

// A record needs the same demand array, capacity and lower limit on every route. Demands may be
// negative, unlike the entries of an item sum, but must be finite.
TEST(RoutingCollectorsTest, RunningLoadBoundsWrittenAlikeOnEveryRoute) {
  // Marks a route without a lower limit. It counts as a value of its own, so 0 on one route and
  // none on the other do not match.
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  struct Case {
    std::string shape;
    std::vector<double> demands;
    std::vector<double> capacities;  // per route
    std::vector<double> lowers;      // per route
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"one array and one capacity", {2, 3, 1}, {10, 10}, {kNone, kNone}, true},
      {"pickups and deliveries", {4, -4, 2}, {10, 10}, {-5, -5}, true},
      {"two capacities", {2, 3, 1}, {10, 12}, {kNone, kNone}, false},
      {"a route without a lower limit", {2, 3, 1}, {10, 10}, {0, kNone}, false},
      {"NaN capacities", {2, 3, 1}, {kNaN, kNaN}, {kNone, kNone}, false},
      {"a NaN demand", {2, kNaN, 1}, {10, 10}, {kNone, kNone}, false},
      {"an infinite demand", {2, kInf, 1}, {10, 10}, {kNone, kNone}, false},
      {"one route only", {2, 3, 1}, {10}, {kNone}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Fleets f({2}, 3);
    const PNode demands = f.array(c.demands);
    std::vector<IncrementalCapacityMatch> matches;
    // The length of capacities decides how many routes get a match, so {10} leaves the second
    // route uncovered.
    for (std::size_t r = 0; r < c.capacities.size(); ++r) {
      matches.push_back({f.b.boolean("c"), f.lists[0][r], demands, f.b.constant(c.capacities[r]), c.capacities[r],
                         c.lowers[r]});
    }
    f.d.collectIncrementalCapacities(matches);
    const RoutingProblemData& p = f.problem(0);
    ASSERT_EQ(p.incrementalCapacities.size(), c.accepted ? 1u : 0u);
    if (!c.accepted) continue;
    const IncrementalCapacityRecord& r = p.incrementalCapacities[0];
    EXPECT_EQ(r.demandsIndex, demands.index);
    EXPECT_EQ(r.constraintNodes.size(), 2u);
    EXPECT_EQ(r.deltas, c.demands);
    // The first capacity stands for all, since accepted cases have the same one on both routes.
    EXPECT_EQ(r.maxLoad, c.capacities[0]);
  }
}

// Matches are grouped by demand array, each group covering both routes. The NaN in the second
// array drops its own group and leaves the first one's record in place.
TEST(RoutingCollectorsTest, TwoDemandArraysOnTheSameRoutesGiveTwoRecords) {
  Fleets f({2}, 2);
  const PNode a = f.array({1, 2});
  // The -1 alone would be allowed, as deliveries are; the NaN is what rules this array out.
  const PNode b = f.array({-1, kNaN});
  std::vector<IncrementalCapacityMatch> matches;
  for (const PNode demands : {a, b}) {
    for (const PNode l : f.lists[0]) matches.push_back({f.b.boolean("c"), l, demands, f.b.constant(5), 5, -kInf});
  }
  f.d.collectIncrementalCapacities(matches);
  ASSERT_EQ(f.problem(0).incrementalCapacities.size(), 1u);
  EXPECT_EQ(f.problem(0).incrementalCapacities[0].demandsIndex, a.index);
}

}  // namespace routing_collectors_test
}  // namespace vorlan
