// The permutation detection: which lists become permutations, which terms
// over them are accepted with which data, how lateness and return-lateness
// matches are paired into time-window records and how the load groups and
// their least loads are formed. An oracle builds random permutation models
// in the graph, runs the permutation rules and the detection on them, and
// compares every structure detected with what the generator put in.
#include "presolve/routing/PermutationDetection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"

namespace vorlan {
namespace permutation_detection_test {

using rewrite_test::Builder;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kF = subvalue::kFloat;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The builder holds a reference into the graph, so dag must stay declared before b. Names end in
// the number of names given so far, which keeps a second list or array apart from the first.
struct Graph {
  PDag dag;
  Builder b{dag};
  PNode list(std::int64_t n) { return rewrite_test::namedList(b, "L" + std::to_string(b.names.size()), n); }
  // The array is added to the graph directly and not through b.op, so it has to be finished by
  // hand before it gets its name.
  PNode array(const std::vector<double>& values, SubValueType s = kI) {
    const PNode a = addConstArray(dag, s, values);
    Builder::finish(a);
    return b.named(a, "A" + std::to_string(b.names.size()));
  }
  PNode matrix(const std::vector<std::vector<double>>& rows, SubValueType s = kI) {
    return rewrite_test::namedMatrix(b, "M" + std::to_string(b.names.size()), rows, s);
  }
  PNode var() { return b.integer("x" + std::to_string(b.names.size()), 0, 100); }
  PNode c(double v) { return b.constant(v); }
  PNode op(NodeKind k, const std::vector<PNode>& operands) { return b.op(k, kI, operands); }
  PNode at(PNode x, PNode i) { return op(kind::kAt, {x, i}); }
  PNode at(PNode x, PNode i, PNode j) { return op(kind::kAt, {x, i, j}); }
  // The constant is an added term of the sum, not an operand node: sum({x, y}, -7) stands for x +
  // y - 7. Due times enter the lateness this way.
  PNode sum(const std::vector<PNode>& operands, double constant = 0) { return b.op(kind::kSum, kI, operands, constant, {}); }
  PNode shifted(PNode x, double by) { return b.op(kind::kSum, kI, {x}, by, {}); }
  PNode funArg() { return dag.addNode(kind::kFunArg, kI); }
  // Operand order carries the meaning: the arguments come first and the body last. The body must
  // use the same argument nodes that are passed here, or it would refer to arguments of no
  // function.
  PNode function(const std::vector<PNode>& operands) {
    const PNode f = dag.addNode(kind::kFunction, kI);
    for (const PNode o : operands) f.addOperand(o);
    return f;
  }
  // The end is exclusive, so range(c(3)) runs over the positions 0, 1 and 2.
  PNode range(PNode end) { return op(kind::kRange, {c(0), end}); }
};

// One vector for each kind of match the detection reads. The hand-written tests fill them
// directly, while the random test lets the rules fill them from a graph.
struct Matches {
  std::vector<PermutationListMatch> lists;
  std::vector<CustomerPairMatch> precedences;
  std::vector<CustomerDistanceMatch> distances;
  std::vector<PermutationReturnArcMatch> returnArcs;
  std::vector<PermutationDepotDistanceMatch> toDepot, fromDepot;
  std::vector<CustomerLatenessMatch> lateness;
  std::vector<ReturnLatenessMatch> returnLateness;
  std::vector<IncrementalCapacityMatch> capacities;
  std::vector<IncrementalCapacityAtMatch> capacitiesAt;

  // Permutations come back keyed by their number, counted from 0. The default limit of 500 is far
  // above the list sizes used with it here, so only a test that builds its own detection meets the
  // limit.
  std::map<std::uint32_t, PermutationMatch> detect(int sizeLimit = 500) const {
    std::map<std::uint32_t, PermutationMatch> out;
    // The braces fill the fields by position. The to-depot and from-depot matches have the same
    // type, so swapping those two would still compile and would mix up the legs.
    PermutationDetection d({lists, precedences, distances, returnArcs, toDepot, fromDepot, lateness, returnLateness,
                            capacities, capacitiesAt},
                           out, sizeLimit);
    d.buildMatches();
    return out;
  }
};

std::vector<std::vector<double>> squareOf(std::int64_t n, double v) {
  return std::vector<std::vector<double>>(std::size_t(n), std::vector<double>(std::size_t(n), v));
}

// Numbers go to lists in the order of their first match. A later match of a known list adds its
// node to the existing permutation, so the first and third matches both end in permutation 0.
TEST(PermutationDetectionTest, CountAndPartitionOfOneListGiveOnePermutationWithBoth) {
  Graph g;
  const PNode l = g.list(3), other = g.list(4), big = g.list(6);
  const PNode count = g.var(), partition = g.var(), bigCount = g.var();
  Matches m;
  // The third match is what is tested here: l comes back with a partition node after other has
  // already taken number 1. The list of six values comes last and would be number 2 if it were
  // accepted.
  m.lists = {{l, count, PNode{}}, {other, PNode{}, g.var()}, {l, PNode{}, partition}, {big, bigCount, PNode{}}};
  // This term is well formed in itself, with six good values for a list of six. It must still not
  // create a permutation for the list that was refused.
  m.fromDepot = {{g.var(), big, g.array({1, 2, 3, 4, 5, 6}), PNode{}}};
  std::map<std::uint32_t, PermutationMatch> out;
  // The detection is built here and not through detect(), because the lookups by list and by
  // number are asked of the object after buildMatches has run.
  PermutationDetection d({m.lists, {}, {}, {}, {}, m.fromDepot, {}, {}, {}, {}}, out, 5);
  d.buildMatches();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.at(0).list, l);
  EXPECT_EQ(out.at(0).countNode, count);
  EXPECT_EQ(out.at(0).partitionNode, partition);
  EXPECT_EQ(out.at(0).n, 3u);
  EXPECT_EQ(out.at(1).list, other);
  EXPECT_TRUE(out.at(1).countNode.isEmpty());
  EXPECT_EQ(d.permutationOfList(l.index), 0);
  EXPECT_EQ(d.permutationOfList(other.index), 1);
  // Six values are over the limit of five: no permutation, no term.
  EXPECT_EQ(d.permutationOfList(big.index), -1);
  EXPECT_EQ(d.valueCount(1), 4u);
  // Number 2 was never given out. An unknown number answers with the largest 32-bit value, so it
  // cannot be mistaken for a small list.
  EXPECT_EQ(d.valueCount(2), std::numeric_limits<std::uint32_t>::max());
}

// The same matrix goes into a distance match and a return-arc match, so both kinds of term are
// held to one rule: the first n values of the first n rows must exist, be finite and not be
// negative.
TEST(PermutationDetectionTest, AMatrixWithOneBadValueIsRejectedWhole) {
  struct Case {
    std::string what;
    std::vector<std::vector<double>> rows;
    bool accepted;
  };
  // The last case shows that only the n by n corner counts. Its fourth row holds -1 and its rows
  // have a fourth value, yet it is accepted because neither is read for a list of three.
  const std::vector<Case> cases = {
      {"all values good", {{0, 1, 2}, {3, 0, 4}, {5, 6, 0}}, true},
      {"one negative", {{0, 1, 2}, {3, 0, -4}, {5, 6, 0}}, false},
      {"one infinite", {{0, 1, 2}, {3, 0, 4}, {kInf, 6, 0}}, false},
      {"one not a number", {{0, kNaN, 2}, {3, 0, 4}, {5, 6, 0}}, false},
      {"a row one value short", {{0, 1, 2}, {3, 0}, {5, 6, 0}}, false},
      {"a row missing", {{0, 1, 2}, {3, 0, 4}}, false},
      {"longer rows and an extra row read as n by n", {{0, 1, 2, 9}, {3, 0, 4, 9}, {5, 6, 0, 9}, {-1}}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Graph g;
    const PNode l = g.list(3);
    // The element type is float because infinity and not-a-number have no integer form.
    const PNode matrix = g.matrix(k.rows, kF);
    Matches m;
    m.lists = {{l, g.var(), PNode{}}};
    m.distances = {{g.var(), l, matrix}};
    m.returnArcs = {{g.var(), l, matrix}};
    const auto out = m.detect();
    // The permutation itself must survive a bad matrix. Only the term is dropped, and at(0) would
    // throw if the list had gone with it.
    const PermutationMatch& p = out.at(0);
    ASSERT_EQ(p.distanceTerms.size(), k.accepted ? 1u : 0u);
    ASSERT_EQ(p.returnArcTerms.size(), k.accepted ? 1u : 0u);
    if (!k.accepted) continue;
    for (std::size_t i = 0; i < 3; ++i) {
      // The expected row is cut to three values, so {0, 1, 2, 9} must be stored as {0, 1, 2}.
      const std::vector<double> row(k.rows[i].begin(), k.rows[i].begin() + 3);
      EXPECT_EQ(p.distanceTerms[0].matrix[i], row);
      EXPECT_EQ(p.returnArcTerms[0].matrix[i], row);
    }
    EXPECT_EQ(p.distanceTerms[0].node, m.distances[0].sum);
  }
}

// Depot legs follow the rule of the matrices in one dimension: the first n values must be finite
// and not negative, and anything after them is ignored. That is why the -7 in fourth place does no
// harm.
TEST(PermutationDetectionTest, ADepotLegWithOneBadValueIsRejected) {
  struct Case {
    std::string what;
    std::vector<double> values;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"all values good", {0, 1, 2}, true},
      {"a longer array read to n", {0, 1, 2, -7}, true},
      {"one negative", {0, -1, 2}, false},
      {"one infinite", {0, 1, kInf}, false},
      {"one not a number", {kNaN, 1, 2}, false},
      {"one value short", {0, 1}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Graph g;
    const PNode l = g.list(3);
    const PNode values = g.array(k.values, kF);
    Matches m;
    m.lists = {{l, g.var(), PNode{}}};
    // The two directions carry their array in different fields of the same match type, the third
    // for leaving the depot and the fourth for returning. The unused field stays an empty node.
    m.fromDepot = {{g.var(), l, values, PNode{}}};
    m.toDepot = {{g.var(), l, PNode{}, values}};
    const auto out = m.detect();
    const PermutationMatch& p = out.at(0);
    ASSERT_EQ(p.fromDepotTerms.size(), k.accepted ? 1u : 0u);
    ASSERT_EQ(p.toDepotTerms.size(), k.accepted ? 1u : 0u);
    if (!k.accepted) continue;
    const std::vector<double> expected(k.values.begin(), k.values.begin() + 3);
    EXPECT_EQ(p.fromDepotTerms[0].values, expected);
    EXPECT_EQ(p.toDepotTerms[0].values, expected);
    EXPECT_EQ(p.toDepotTerms[0].node, m.toDepot[0].root);
  }
}

// A root the caller's monotonicity test refuses gives no record.
TEST(PermutationDetectionTest, ALatenessRootTheRootTestRefusesIsNotRecorded) {
  Graph g;
  const PNode l = g.list(2);
  const PNode travel = g.matrix(squareOf(2, 1));
  Matches m;
  m.lists = {{l, g.var(), PNode{}}};
  // Each pass makes the root of a sum and then the root of a return, so the four roots have rising
  // indices: sum 0, return 0, sum 1, return 1. Refusing the first and the last leaves return 0
  // before sum 1.
  for (int k = 0; k < 2; ++k) {
    CustomerLatenessMatch s;
    s.rootNode = g.var();
    s.listNode = l;
    s.travelMatrix = travel;
    m.lateness.push_back(s);
    ReturnLatenessMatch r;
    r.rootNode = g.var();
    r.listNode = l;
    r.travelMatrix = travel;
    m.returnLateness.push_back(r);
  }
  const PNode refusedSum = m.lateness[0].rootNode, refusedReturn = m.returnLateness[1].rootNode;
  std::map<std::uint32_t, PermutationMatch> out;
  // The predicate is asked about the roots of both kinds of match. It captures the refused nodes
  // by reference, so they have to outlive the detection.
  PermutationDetection d({m.lists, {}, {}, {}, {}, {}, m.lateness, m.returnLateness, {}, {}}, out, 500,
                         [&](PNode root) { return root != refusedSum && root != refusedReturn; });
  d.buildMatches();
  const auto& windows = out.at(0).timeWindows;
  ASSERT_EQ(windows.size(), 2u);
  // In root order: the first return lateness was made before the second sum.
  EXPECT_EQ(windows[0].returnLateness, m.returnLateness[0].rootNode);
  EXPECT_FALSE(windows[0].hasLatenessSum);
  EXPECT_EQ(windows[1].latenessSum, m.lateness[1].rootNode);
  EXPECT_FALSE(windows[1].hasReturn);
  EXPECT_LT(windows[0].id, windows[1].id);
}

// The return lateness takes a route start of exactly zero, with no tolerance, while the lateness
// sum takes any finite start that is not negative. A start of 0.5 therefore leaves one record, 0
// gives two and -1 gives none.
TEST(PermutationDetectionTest, AReturnLatenessLeavingTheDepotAfterTimeZeroIsRejected) {
  // Negative zero compares equal to zero and is accepted by both kinds, while 1e-12 is already too
  // late for the return lateness.
  const std::vector<std::pair<double, bool>> cases = {{0.0, true},    {-0.0, true}, {1e-12, false}, {0.5, false},
                                                      {-1.0, false},  {kNaN, false}, {kInf, false}};
  for (const auto& [start, accepted] : cases) {
    SCOPED_TRACE("depot start " + std::to_string(start));
    Graph g;
    const PNode l = g.list(2);
    Matches m;
    m.lists = {{l, g.var(), PNode{}}};
    ReturnLatenessMatch r;
    r.rootNode = g.var();
    r.listNode = l;
    r.travelMatrix = g.matrix(squareOf(2, 1));
    r.routeStart = start;
    r.depotDue = 10;
    m.returnLateness = {r};
    // The same start is accepted by the lateness sum when it is finite and >= 0.
    CustomerLatenessMatch s;
    s.rootNode = g.var();
    s.listNode = l;
    s.travelMatrix = r.travelMatrix;
    s.routeStart = start;
    m.lateness = {s};
    const auto out = m.detect();
    const auto& windows = out.at(0).timeWindows;
    const std::size_t sums = std::isfinite(start) && start >= 0 ? 1 : 0;
    // The two matches have different roots, so they are never merged and the counts simply add up.
    ASSERT_EQ(windows.size(), sums + (accepted ? 1 : 0));
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(), [](const TimeWindowRecord& w) { return w.hasReturn; }),
              accepted ? 1 : 0);
  }
}

// The lateness of the visits and of the return: one record with both
// parts when both have the same root, one record each otherwise, in root
// order. The latest starts follow from the horizon: max(e, m + f) = 2,
// plus the services 2, plus the longest legs 3 + 4, so 11; L0 = 11 - 3 - 1,
// L1 = 11 - 4 - 1, the return max(1 + 7 + 5, 1 + 6 + 6) = 13, capped at the
// depot due time 10 when the return lateness is fixed to 0.
TEST(PermutationDetectionTest, LatenessAndReturnLatenessOfOneRootMakeOneRecord) {
  // Both cases use the same data, so the only difference is whether the two halves meet in one
  // record. With the same root, the first and the last record below are the same object.
  for (const bool sameRoot : {true, false}) {
    SCOPED_TRACE(sameRoot ? "same root" : "different roots");
    Graph g;
    const PNode l = g.list(2);
    const PNode travel = g.matrix({{0, 3}, {4, 0}});
    const PNode root = g.var();
    const PNode otherRoot = g.var();
    // Bounds of 0 to 0 fix the lateness to zero. This is what lets due times cap the latest
    // starts, and it must be set before the detection reads the roots.
    otherRoot.setBounds({0, 0});
    root.setBounds({0, 0});
    Matches m;
    m.lists = {{l, g.var(), PNode{}}};
    CustomerLatenessMatch s;
    s.rootNode = root;
    s.listNode = l;
    s.travelMatrix = travel;
    // A term is a constant plus an optional array. With an empty node the constant holds for each
    // value, so the due term of 20 below becomes {20, 20}, while the array {1, 2} with constant 0
    // stays as it is.
    s.serviceTerm = {1, PNode{}};
    s.fromDepotTerm = {0, g.array({1, 2})};
    s.dueTerm = {20, PNode{}};
    ReturnLatenessMatch r;
    // The other root was made after the first one and has the higher index. With different roots
    // the lateness sum is therefore the first record and the return the last.
    r.rootNode = sameRoot ? root : otherRoot;
    r.listNode = l;
    r.travelMatrix = travel;
    r.serviceTerm = s.serviceTerm;
    r.fromDepotTerm = s.fromDepotTerm;
    r.toDepotTerm = {0, g.array({5, 6})};
    r.depotDue = 10;
    // A second lateness match of the same root is ignored.
    CustomerLatenessMatch later = s;
    // The due time differs from the first match, so a wrong overwrite would show as {30, 30} in
    // the record.
    later.dueTerm = {30, PNode{}};
    m.lateness = {s, later};
    m.returnLateness = {r};
    const auto out = m.detect();
    const auto& windows = out.at(0).timeWindows;
    ASSERT_EQ(windows.size(), sameRoot ? 1u : 2u);
    const TimeWindowRecord& first = windows[0];
    EXPECT_EQ(first.id, root.index);
    EXPECT_TRUE(first.hasLatenessSum);
    EXPECT_EQ(first.latenessSum, root);
    EXPECT_EQ(first.due, (std::vector<double>{20, 20}));
    EXPECT_EQ(first.hasReturn, sameRoot);
    EXPECT_EQ(first.sharedRoot, sameRoot);
    EXPECT_EQ(first.travel, (DoubleMatrix{{0, 3}, {4, 0}}));
    EXPECT_EQ(first.fromDepot, (std::vector<double>{1, 2}));
    const TimeWindowRecord& back = windows.back();
    EXPECT_TRUE(back.hasReturn);
    EXPECT_EQ(back.returnLateness, r.rootNode);
    EXPECT_EQ(back.id, r.rootNode.index);
    EXPECT_EQ(back.toDepot, (std::vector<double>{5, 6}));
    EXPECT_EQ(back.depotDue, 10);
    EXPECT_TRUE(back.returnLatenessFixedZero);
    EXPECT_EQ(back.hasLatenessSum, sameRoot);
    // Under the fixed lateness sum the starts are capped by due - service = 19.
    EXPECT_EQ(first.latest[0], 7);
    EXPECT_EQ(first.latest[1], 6);
    // The entry after the two values belongs to the return to the depot. The travel data alone
    // would allow 13, but the fixed return lateness brings it down to the due time of 10.
    EXPECT_EQ(back.latest[2], 10);
  }
}

// Single bounds become one load record only together: the positions 0 to n - 1 must each appear
// once, in any order, with equal limits. One gap, repeat or differing limit drops the whole group
// and not just the bound concerned.
TEST(PermutationDetectionTest, APerPositionLoadGroupNeedsEveryPositionOnceUnderOneLimit) {
  struct Bound {
    std::int64_t position;
    double upper, lower;
  };
  struct Case {
    std::string what;
    std::vector<Bound> bounds;
    bool accepted;
  };
  // The last case has the same limits written three times, but not-a-number is not equal even to
  // itself, so it cannot serve as a common limit.
  const std::vector<Case> cases = {
      {"every position", {{2, 9, 0}, {0, 9, 0}, {1, 9, 0}}, true},
      {"one position missing", {{2, 9, 0}, {0, 9, 0}}, false},
      {"one position twice", {{2, 9, 0}, {0, 9, 0}, {0, 9, 0}}, false},
      {"one position out of range", {{3, 9, 0}, {0, 9, 0}, {1, 9, 0}}, false},
      {"a negative position", {{-1, 9, 0}, {0, 9, 0}, {1, 9, 0}}, false},
      {"one other upper limit", {{2, 9, 0}, {0, 8, 0}, {1, 9, 0}}, false},
      {"one other lower limit", {{2, 9, 0}, {0, 9, 0}, {1, 9, -1}}, false},
      {"not-a-number limits", {{2, kNaN, 0}, {0, kNaN, 0}, {1, kNaN, 0}}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Graph g;
    const PNode l = g.list(3);
    const PNode demands = g.array({4, -1, 2});
    Matches m;
    m.lists = {{l, g.var(), PNode{}}};
    // All bounds share one demand node, which makes them candidates for the same group.
    for (const Bound& b : k.bounds) m.capacitiesAt.push_back({g.var(), l, demands, b.upper, b.lower, b.position});
    const auto out = m.detect();
    const auto& capacities = out.at(0).capacities;
    ASSERT_EQ(capacities.size(), k.accepted ? 1u : 0u);
    if (!k.accepted) continue;
    // The record is named after the demand array, since a group has several constraint roots and
    // no single one stands for it.
    EXPECT_EQ(capacities[0].id, demands.index);
    ASSERT_EQ(capacities[0].constraintNodes.size(), 3u);
    // The roots keep the order of the matches, here positions 2, 0, 1, and are not sorted by
    // position.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(capacities[0].constraintNodes[i], m.capacitiesAt[i].root);
    EXPECT_EQ(capacities[0].demand, (std::vector<double>{4, -1, 2}));
    EXPECT_EQ(capacities[0].upperLimit, 9);
    // The least load -1 is below the lower limit 0, which is kept.
    EXPECT_EQ(capacities[0].lowerLimit, 0);
  }
}

// The least load: a pickup of 5 (value 0) before its delivery of -3
// (value 2) count as +2 and 0; the delivery of -1 (value 1) has no pickup
// before it and counts in full. Without the pairs the least load is -4. A
// limit below the least load is raised to it.
TEST(PermutationDetectionTest, PrecedencesOnlyChangeTheLowerLoadLimit) {
  struct Case {
    std::string what;
    bool paired;
    double lower;
    double expectedLower;
  };
  // The result is the larger of the given limit and the least load. Unpaired, that load is -1 - 3
  // = -4, so -10 is raised to -4 while -2 stays. Paired, 5 - 3 leaves nothing below zero and only
  // the -1 remains.
  const std::vector<Case> cases = {
      {"paired, no limit", true, -kInf, -1},
      {"unpaired, no limit", false, -kInf, -4},
      {"unpaired, limit below", false, -10, -4},
      {"unpaired, limit above", false, -2, -2},
      {"paired, limit above", true, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Graph g;
    const PNode l = g.list(3);
    Matches m;
    m.lists = {{l, g.var(), PNode{}}};
    // A second pair of value 0 keeps the first; 1 -> 2 pairs two deliveries.
    if (k.paired) m.precedences = {{g.var(), l, 0, 2}, {g.var(), l, 0, 1}, {g.var(), l, 1, 2}};
    m.capacities = {{g.var(), l, g.array({5, -1, -3}), g.var(), 7, k.lower}};
    const auto out = m.detect();
    const PermutationMatch& p = out.at(0);
    ASSERT_EQ(p.capacities.size(), 1u);
    EXPECT_EQ(p.capacities[0].upperLimit, 7);
    EXPECT_EQ(p.capacities[0].demand, (std::vector<double>{5, -1, -3}));
    EXPECT_EQ(p.capacities[0].lowerLimit, k.expectedLower);
    if (k.paired) {
      // The second pair of value 0 is gone, but 1 -> 2 is kept even though both its values are
      // deliveries. Value 2 now follows two others, and its -3 must still not be counted again in
      // the least load.
      EXPECT_EQ(p.precedencePairs, (std::map<std::int64_t, std::int64_t>{{0, 2}, {1, 2}}));
    }
  }
}

// The visit end-time chain over range(0, n), its return lateness
// max(0, T[n - 1] + back[L[n - 1]] - due) (the return leg optional) and
// the bounds lower <= load[a] <= capacity of the cumulated load of W.
struct Model {
  Graph& g;
  PNode list, start, ready, service, back, matrix, w;
  std::int64_t n;

  // Folds over the positions with p as the end time of the visit before. The arrival is p plus the
  // travel from the previous value, the start waits for the ready time, and the service is added.
  // An end at 12, travel 3, ready time 5 and service 1 give max(5, 15) + 1 = 16.
  PNode chain() {
    const PNode i = g.funArg();
    const PNode p = g.funArg();
    const PNode atI = g.at(list, i);
    // The first position takes its arrival from the depot leg. The other branch would read the
    // list at position -1 there, and the fold's starting value of 0 plays no part.
    const PNode first = g.b.op(kind::kEq, kB, {i, g.c(0)});
    const PNode next = g.sum({p, g.at(matrix, g.at(list, g.shifted(i, -1)), atI)});
    const PNode arrival = g.op(kind::kIf, {first, g.at(start, atI), next});
    const PNode begin = g.op(kind::kMax, {g.at(ready, atI), arrival});
    const PNode done = g.sum({begin, g.at(service, atI)});
    return g.op(kind::kFunArray, {g.range(g.c(double(n))), g.function({i, p, done}), g.c(0)});
  }
  // Builds a new chain on each call. With an end time of 16, a return leg of 5 and a due time of
  // 18 the result is max(0, 16 + 5 - 18) = 3.
  PNode returnLateness(double due, bool backLeg) {
    const PNode last = g.c(double(n - 1));
    const PNode endAtLast = g.at(chain(), last);
    // The return leg is itself a read of the back array at the last value of the list, so it also
    // counts as a to-depot term of its own.
    const PNode lateness = backLeg ? g.sum({endAtLast, g.at(back, g.at(list, last))}, -due) : g.sum({endAtLast}, -due);
    return g.b.op(kind::kMax, kI, {lateness}, 0, {});
  }
  // The cumulated load of `demands` read at one position, bounded.
  PNode loadAt(PNode demands, std::int64_t position, double lower, double upper) {
    const PNode i = g.funArg();
    const PNode p = g.funArg();
    const PNode load = g.op(kind::kFunArray, {g.range(g.c(double(n))), g.function({i, p, g.sum({p, g.at(demands, g.at(list, i))})}), g.c(0)});
    const PNode x = g.at(load, g.c(double(position)));
    // The limits are set as bounds of the read itself, with no comparison node and no constraint.
    // This is the form that needs one bound for each position before it says anything about the
    // whole route.
    x.setBounds({lower, upper});
    return x;
  }
  // States the limits for all positions at once, as one conjunction over the range. A null lower
  // pointer leaves out the lower comparison altogether, which is different from a lower limit of
  // 0.
  PNode loadBounds(double capacity, const double* lower) {
    const PNode i = g.funArg();
    const PNode p = g.funArg();
    const PNode end = g.c(double(n));
    const PNode load = g.op(kind::kFunArray, {g.range(end), g.function({i, p, g.sum({p, g.at(w, g.at(list, i))})}), g.c(0)});
    const PNode a = g.funArg();
    const PNode read = g.at(load, a);
    PNode body = g.b.op(kind::kLeq, kB, {read, g.c(capacity)});
    if (lower != nullptr) body = g.b.op(kind::kAnd, kB, {g.b.op(kind::kLeq, kB, {g.c(*lower), read}), body});
    const PNode f = g.b.op(kind::kFunAnd, kB, {g.range(end), g.function({a, body})});
    // The conjunction is only a Boolean node until it is added as a constraint. Without this line
    // the graph would not require it to hold.
    g.dag.addConstraint(f);
    return f;
  }
};

// What the generator put into the graph for one list. The defaults mean that a structure is
// absent, so a field only has to be set when its part is drawn.
struct Expected {
  PNode list, count;
  std::uint64_t n = 0;
  std::vector<double> out, back, start, ready, service, w;
  DoubleMatrix matrix;
  bool fromLeg = false;
  int toLegs = 0;
  bool windows = false, backLeg = false;
  double due = 0;
  PNode windowRoot;
  bool load = false;
  double capacity = 0, lower = 0;
  PNode demands;
  // Bounds at every position but `missing` (-1: at every one).
  int atForm = 0;
  std::int64_t missing = -1;
  std::vector<double> atDemands;
  PNode atArray;
  std::vector<PNode> atRoots;
  double atUpper = 0, atLower = 0;
};

TEST(PermutationDetectionTest, RandomPermutationModelsGiveTheStructuresPutIn) {
  // The seed is fixed, so the drawn values repeat from run to run. The order given by std::shuffle
  // may still differ between standard libraries.
  std::mt19937 rng(13205);
  const auto pick = [&rng](int k) { return int(rng() % unsigned(k)); };
  // Both ends are included: values(n, -5, 5) draws from eleven numbers.
  const auto values = [&](std::int64_t n, int lo, int hi) {
    std::vector<double> v;
    for (std::int64_t i = 0; i < n; ++i) v.push_back(double(lo + pick(hi - lo + 1)));
    return v;
  };
  for (int round = 0; round < 300; ++round) {
    Graph g;
    std::vector<Expected> expected;
    std::string trace;
    const int lists = 1 + pick(2);
    for (int k = 0; k < lists; ++k) {
      Expected e;
      const std::int64_t n = 2 + pick(4);
      e.n = std::uint64_t(n);
      e.list = g.list(n);
      e.count = g.op(kind::kCount, {e.list});
      // A count fixed to n means that the list holds all of its n values, and this is what makes
      // it a permutation. Without these bounds the list could leave values out.
      e.count.setBounds({double(n), double(n)});
      e.out = values(n, 0, 9);
      e.back = values(n, 0, 9);
      e.start = values(n, 0, 20);
      e.ready = values(n, 0, 50);
      e.service = values(n, 0, 5);
      e.w = values(n, -5, 5);
      for (std::int64_t i = 0; i < n; ++i) e.matrix.push_back(values(n, 0, 30));
      // The fields are filled by position and nearly all are plain nodes, so the order must follow
      // the members of Model exactly. A swap of, say, start and ready would compile and only show
      // in the comparisons below.
      Model m{g, e.list, g.array(e.start), g.array(e.ready), g.array(e.service), g.array(e.back), g.matrix(e.matrix),
              g.array(e.w), n};
      e.demands = m.w;
      const PNode out = g.array(e.out);
      trace += "list n " + std::to_string(n);
      e.fromLeg = pick(2) == 0;
      // The result is not kept. The read only has to exist in the graph for the rule to find it.
      if (e.fromLeg) g.at(out, g.at(e.list, g.c(0)));
      if (pick(2) == 0) {
        g.at(m.back, g.at(e.list, g.c(double(n - 1))));
        ++e.toLegs;
      }
      e.windows = pick(2) == 0;
      if (e.windows) {
        e.due = double(pick(200));
        e.backLeg = pick(2) == 0;
        e.windowRoot = m.returnLateness(e.due, e.backLeg);
        // A return leg inside the lateness adds to the plain read drawn above, so a list can have
        // zero, one or two to-depot terms.
        if (e.backLeg) ++e.toLegs;
        trace += " due " + std::to_string(e.due) + " back leg " + std::to_string(e.backLeg);
      }
      e.load = pick(2) == 0;
      if (e.load) {
        e.capacity = double(1 + pick(30));
        const bool hasLower = pick(2) == 0;
        const double lower = -double(pick(12));
        m.loadBounds(e.capacity, hasLower ? &lower : nullptr);
        double negative = 0;
        for (const double x : e.w) negative += std::min(x, 0.0);
        // No precedences are drawn, so the least load is the sum of the negative demands. For {4,
        // -2, -3} it is -5: a stated limit of -3 stays, while -8 or no limit at all becomes -5.
        e.lower = std::max(hasLower ? lower : -kInf, negative);
        trace += " capacity " + std::to_string(e.capacity) + " lower " + (hasLower ? std::to_string(lower) : "-inf");
      }
      // Form 0 has no bounds at single positions, form 1 has them at every position and form 2
      // leaves one out. Only form 1 may give a load record, so form 2 checks that an incomplete
      // group is dropped.
      e.atForm = pick(3);
      if (e.atForm != 0) {
        e.atDemands = values(n, -4, 4);
        e.atArray = g.array(e.atDemands);
        e.atUpper = double(10 + pick(20));
        e.atLower = -double(pick(3));
        e.missing = e.atForm == 2 ? pick(int(n)) : -1;
        // Positions in a shuffled order: the record keeps the match order.
        std::vector<std::int64_t> positions;
        for (std::int64_t q = 0; q < n; ++q)
          if (q != e.missing) positions.push_back(q);
        // The roots are noted in the order in which they are built, which after the shuffle is
        // usually not the order of the positions.
        std::shuffle(positions.begin(), positions.end(), rng);
        for (const std::int64_t q : positions) e.atRoots.push_back(m.loadAt(e.atArray, q, e.atLower, e.atUpper));
        trace += " at-position bounds [" + std::to_string(e.atLower) + ", " + std::to_string(e.atUpper) + "] missing " +
                 std::to_string(e.missing);
      }
      trace += " from leg " + std::to_string(e.fromLeg) + " to legs " + std::to_string(e.toLegs) + "\n";
      expected.push_back(std::move(e));
    }
    SCOPED_TRACE(trace);
    Matches matches;
    // Both load rules write into this one object, one for limits over all positions and one for
    // limits at single positions. The two lists are handed to the matches after matching.
    IncrementalCapacityLists loads;
    {
      PMatcher matcher(g.dag);
      addIncrementalCapacityRule(matcher, loads);
      addPermutationListRule(matcher, matches.lists);
      addPermutationFromDepotDistanceRule(matcher, matches.fromDepot);
      addPermutationToDepotDistanceRule(matcher, matches.toDepot);
      addPermutationTimeWindowsRule(matcher, matches.returnLateness);
      addIncrementalCapacityAtRule(matcher, loads);
      // All rules have to be added before this call, which runs them over the graph and fills the
      // match lists.
      matcher.matchAll();
    }
    matches.capacities = loads.allValues;
    matches.capacitiesAt = loads.atPosition;
    const auto out = matches.detect();
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const Expected& e = expected[k];
      // Numbers follow the order in which the lists were made, so the list of entry k must be
      // permutation k.
      const PermutationMatch& p = out.at(std::uint32_t(k));
      ASSERT_EQ(p.list, e.list);
      EXPECT_EQ(p.countNode, e.count);
      EXPECT_EQ(p.n, e.n);
      ASSERT_EQ(p.fromDepotTerms.size(), e.fromLeg ? 1u : 0u);
      if (e.fromLeg) {
        EXPECT_EQ(p.fromDepotTerms[0].values, e.out);
      }
      ASSERT_EQ(p.toDepotTerms.size(), std::size_t(e.toLegs));
      // Both possible to-depot reads use the same array, so the check does not depend on which of
      // them comes first.
      for (const PermutationTerm& t : p.toDepotTerms) EXPECT_EQ(t.values, e.back);
      ASSERT_EQ(p.timeWindows.size(), e.windows ? 1u : 0u);
      if (e.windows) {
        const TimeWindowRecord& w = p.timeWindows[0];
        EXPECT_EQ(w.returnLateness, e.windowRoot);
        EXPECT_EQ(w.id, e.windowRoot.index);
        EXPECT_TRUE(w.hasReturn);
        EXPECT_FALSE(w.hasLatenessSum);
        EXPECT_EQ(w.depotStart, 0);
        EXPECT_EQ(w.depotDue, e.due);
        EXPECT_EQ(w.earliest, e.ready);
        EXPECT_EQ(w.service, e.service);
        EXPECT_EQ(w.fromDepot, e.start);
        EXPECT_EQ(w.travel, e.matrix);
        // A lateness without a return leg still gets a full vector of zeros, so a reader of the
        // record needs no special case.
        EXPECT_EQ(w.toDepot, e.backLeg ? e.back : std::vector<double>(e.n, 0.0));
        // One latest start for each value, and one more at index n for the return to the depot.
        ASSERT_EQ(w.latest.size(), e.n + 1);
      }
      const bool group = e.atForm == 1;
      // An incomplete group must not add to this count, so form 2 expects the same number of
      // records as form 0.
      ASSERT_EQ(p.capacities.size(), std::size_t(e.load) + std::size_t(group));
      if (group) {
        // Limits over all positions come before the groups. The group is therefore the last
        // record, and also the first when no other load was drawn.
        const CapacityRecord& c = p.capacities.back();
        double negative = 0;
        for (const double x : e.atDemands) negative += std::min(x, 0.0);
        EXPECT_EQ(c.id, e.atArray.index);
        EXPECT_EQ(c.demand, e.atDemands);
        EXPECT_EQ(c.upperLimit, e.atUpper);
        EXPECT_EQ(c.lowerLimit, std::max(e.atLower, negative));
        EXPECT_EQ(c.constraintNodes, e.atRoots);
      }
      if (e.load) {
        EXPECT_EQ(p.capacities[0].id, e.demands.index);
        EXPECT_EQ(p.capacities[0].demand, e.w);
        EXPECT_EQ(p.capacities[0].upperLimit, e.capacity);
        EXPECT_EQ(p.capacities[0].lowerLimit, e.lower);
      }
    }
  }
}

}  // namespace permutation_detection_test
}  // namespace vorlan
