/*
 * Checks the functions that turn a fractional solution into branching candidates, each a pair of
 * opposite decisions plus the fraction that made it eligible. The tests fill a small flow or
 * assignment matrix by hand, let one append function add to a vector, then cast the decisions back
 * to their concrete types and compare them with worked results. The rule they share is that
 * candidates stay in enumeration order as long as they fit the count, and are sorted and cut only
 * when there are too many. Single values and sums are then ranked by closeness to one half, groups
 * by their smallest maximum.
 */
#include "routing/bcp/BcpCandidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "routing/bcp/BcpNode.h"
#include "routing/bcp/BranchingDecisions.h"

namespace vorlan {
namespace bcp_candidates_test {

// An (n + 1) x (n + 1) flow matrix: depot 0, customer c at c + 1.
BcpFlowMatrix zeroFlows(std::int32_t n) {
  return BcpFlowMatrix(static_cast<std::size_t>(n + 1), std::vector<double>(static_cast<std::size_t>(n + 1), 0.0));
}

// Customer-to-customer entry.
void setArc(BcpFlowMatrix& x, std::int32_t from, std::int32_t to, double v) {
  x[static_cast<std::size_t>(from + 1)][static_cast<std::size_t>(to + 1)] = v;
}

// Prints one matrix row per line for the failure messages, so a failing random trial can be
// rebuilt by hand.
std::string flowsText(const BcpFlowMatrix& x) {
  std::ostringstream os;
  for (const auto& row : x) {
    for (double v : row) os << ' ' << v;
    os << '\n';
  }
  return os.str();
}

// Lists the set bits in ascending order, so the result compares directly with a sorted list of
// indices.
std::vector<std::uint32_t> bitsOf(const VrpBitVector& bits) {
  std::vector<std::uint32_t> out;
  for (std::int32_t i = 0; i < bits.nbBits; ++i)
    if (bits.test(i)) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

template <class D>
const D& as(const std::unique_ptr<VrpBcpBranchingDecision>& d) {
  // The cast checks that the decision has the concrete type the test expects. The reference
  // returned points into the object the candidate owns, so the candidate has to stay alive while
  // it is used.
  const auto* p = dynamic_cast<const D*>(d.get());
  EXPECT_NE(p, nullptr);
  return *p;
}

// ---- Arc candidates: window, order and truncation ----------------------

struct ArcCase {
  const char* name;
  // Customer pairs with their flow; arcs not listed stay at zero.
  std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, double>> arcs;
  // Upper limit on the candidates kept, not a number that must be reached.
  std::int32_t count;
  std::vector<std::pair<std::int32_t, std::int32_t>> expected;  // kept arcs, in candidate order
};

TEST(BcpCandidatesTest, ArcCandidatesKeepTheMostFractionalArcsInStableOrder) {
  // In the first row 0.45 is nearest to one half, yet it stays last: three arcs fit a count of
  // five, so nothing is sorted. In the second row the keys |f - 0.5| are 0.2, 0 and 0.3, so {1, 2}
  // comes before {0, 1} and {2, 3} is cut. The values 2.25 and 1.75 both have key 0.25, held
  // exactly in binary, so the tie is a real one. A value of 0.000002 still counts as fractional,
  // while 0.0000005 does not.
  const std::vector<ArcCase> cases = {
      {"all kept in enumeration order", {{{0, 1}, 0.3}, {{1, 0}, 0.7}, {{2, 3}, 0.45}}, 5, {{0, 1}, {1, 0}, {2, 3}}},
      {"one half sorts first", {{{0, 1}, 0.3}, {{1, 2}, 0.5}, {{2, 3}, 0.2}}, 2, {{1, 2}, {0, 1}}},
      {"2.25 and 1.75 tie and keep their order", {{{0, 2}, 2.25}, {{1, 3}, 1.75}, {{3, 0}, 0.1}}, 2,
       {{0, 2}, {1, 3}}},
      {"tie in reverse enumeration", {{{0, 2}, 1.75}, {{1, 3}, 2.25}, {{3, 0}, 0.1}}, 2, {{0, 2}, {1, 3}}},
      {"near-integral values are not fractional",
       {{{0, 1}, 1.0000005}, {{1, 2}, 0.9999995}, {{2, 3}, 0.0000005}, {{3, 0}, 0.000002}},
       5,
       {{3, 0}}},
      {"count zero keeps nothing", {{{0, 1}, 0.5}}, 0, {}},
      {"integral flows give nothing", {{{0, 1}, 1.0}, {{1, 2}, 2.0}}, 5, {}},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.name);
    BcpFlowMatrix x = zeroFlows(4);
    for (const auto& [arc, v] : c.arcs) setArc(x, arc.first, arc.second, v);
    // Depot arcs never make arc candidates.
    x[0][1] = 0.5;
    // At 0.5 both depot arcs would rank first in every case, so letting them in would show at once
    // in the count or the order.
    x[2][0] = 0.5;
    std::vector<BranchingCandidate> out;
    appendArcCandidates(x, 4, c.count, out);
    // Has to stop the test on a mismatch, because the loop indexes the expected arcs by k.
    ASSERT_EQ(out.size(), c.expected.size()) << flowsText(x);
    for (std::size_t k = 0; k < out.size(); ++k) {
      const auto& first = as<VrpBcpArcBranching>(out[k].first);
      const auto& second = as<VrpBcpArcBranching>(out[k].second);
      EXPECT_EQ(first.from, c.expected[k].first);
      EXPECT_EQ(first.to, c.expected[k].second);
      // The first decision forces the arc and the second forbids it; both must name the same arc,
      // or the two branches would not split the node.
      EXPECT_EQ(first.forced, 1);
      EXPECT_EQ(second.from, c.expected[k].first);
      EXPECT_EQ(second.to, c.expected[k].second);
      EXPECT_EQ(second.forced, 0);
      const double v = x[static_cast<std::size_t>(first.from + 1)][static_cast<std::size_t>(first.to + 1)];
      // The fraction is the part above the floor, not the distance to one half: 1.75 gives 0.75.
      EXPECT_DOUBLE_EQ(out[k].fraction, v - std::floor(v));
      EXPECT_EQ(out[k].first->typeName(), "ARC");
    }
  }
}

TEST(BcpCandidatesTest, ArcCandidatesAppendAfterExistingOnes) {
  BcpFlowMatrix x = zeroFlows(2);
  setArc(x, 0, 1, 0.4);
  std::vector<BranchingCandidate> out;
  appendArcCandidates(x, 2, 5, out);
  // The count limits what one call adds, not the size of the vector. Nothing is merged either, so
  // the same arc appears twice.
  appendArcCandidates(x, 2, 5, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(as<VrpBcpArcBranching>(out[1].first).from, 0);
}

// With count 5 and 12 fractional arcs, exactly the five closest to one half
// are kept, most fractional first; a random oracle over the keys checks the
// same on many matrices.
TEST(BcpCandidatesTest, TruncationKeepsExactlyTheClosestToOneHalf) {
  // The fixed seed makes every run draw the same matrices.
  std::mt19937 rng(20261229);
  std::uniform_real_distribution<double> value(0.0, 3.0);
  std::bernoulli_distribution integral(0.4);
  for (std::int32_t trial = 0; trial < 200; ++trial) {
    const std::int32_t n = 3 + trial % 5;
    BcpFlowMatrix x = zeroFlows(n);
    std::vector<std::pair<double, std::pair<std::int32_t, std::int32_t>>> fractional;  // key, arc
    for (std::int32_t i = 0; i < n; ++i)
      for (std::int32_t j = 0; j < n; ++j) {
        if (i == j) continue;
        // Quarter steps make ties frequent.
        const double v = integral(rng) ? std::floor(value(rng)) : std::round(value(rng) * 4) / 4;
        setArc(x, i, j, v);
        // Repeats the eligibility rule on its own: the fraction must lie strictly between 1e-6 and
        // 0.999999, and its key is the distance to one half. With quarter steps that key is either
        // 0 or 0.25.
        const double f = v - std::floor(v);
        if (f > 1e-6 && f < 0.999999) fractional.push_back({std::fabs(f - 0.5), {i, j}});
      }
    // The first trial uses five; later ones go from one to seven, so lists both shorter and longer
    // than the count occur.
    const std::int32_t count = trial == 0 ? 5 : 1 + trial % 7;
    std::vector<BranchingCandidate> out;
    appendArcCandidates(x, n, count, out);
    // The oracle: a stable sort of the enumeration by key, cut to count
    // only when it is longer.
    std::vector<std::pair<std::int32_t, std::int32_t>> expected;
    if (static_cast<std::int32_t>(fractional.size()) > count) {
      // The sort has to be stable: with so many equal keys, an unstable one could put tied arcs in
      // another order than the enumeration and make the comparison meaningless.
      std::stable_sort(fractional.begin(), fractional.end(),
                       [](const auto& l, const auto& r) { return l.first < r.first; });
      fractional.resize(static_cast<std::size_t>(count));
    }
    for (const auto& e : fractional) expected.push_back(e.second);
    ASSERT_EQ(out.size(), expected.size()) << "n=" << n << " count=" << count << '\n' << flowsText(x);
    for (std::size_t k = 0; k < out.size(); ++k) {
      const auto& d = as<VrpBcpArcBranching>(out[k].first);
      EXPECT_EQ(std::make_pair(d.from, d.to), expected[k]) << "n=" << n << " count=" << count << '\n' << flowsText(x);
    }
  }
}

TEST(BcpCandidatesTest, TwelveFractionalArcsWithCountFiveKeepTheFiveNearestHalf) {
  BcpFlowMatrix x = zeroFlows(4);
  // 12 arcs; keys |f - 0.5|: the five smallest are 0.49 (0.01), 0.52
  // (0.02), 0.47 (0.03), 0.54 (0.04), 0.45 (0.05).
  const std::vector<double> values = {0.1, 0.49, 0.9, 0.52, 0.2, 0.47, 0.8, 0.54, 0.3, 0.45, 0.7, 0.35};
  std::vector<std::pair<std::int32_t, std::int32_t>> arcs;
  // Lists the arcs row by row without the diagonal, which gives 4 * 3 = 12, and the values are
  // assigned in that order.
  for (std::int32_t i = 0; i < 4; ++i)
    for (std::int32_t j = 0; j < 4; ++j)
      if (i != j) arcs.emplace_back(i, j);
  ASSERT_EQ(arcs.size(), values.size());
  for (std::size_t k = 0; k < arcs.size(); ++k) setArc(x, arcs[k].first, arcs[k].second, values[k]);
  std::vector<BranchingCandidate> out;
  appendArcCandidates(x, 4, 5, out);
  ASSERT_EQ(out.size(), 5u);
  // The next nearest value is 0.35 with key 0.15, so the cut after 0.45 does not depend on a tie.
  const std::vector<double> expected = {0.49, 0.52, 0.47, 0.54, 0.45};
  for (std::size_t k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(out[k].fraction, expected[k]);
}

// ---- Edge, truck and customer-truck candidates -------------------------

TEST(BcpCandidatesTest, EdgeCandidatesSumBothDirections) {
  BcpFlowMatrix x = zeroFlows(3);
  setArc(x, 0, 1, 0.25);
  setArc(x, 1, 0, 0.25);  // edge {0,1}: 0.5
  setArc(x, 2, 1, 0.5);
  setArc(x, 1, 2, 0.5);  // edge {1,2}: 1.0, integral
  setArc(x, 2, 0, 0.3);  // edge {0,2}: 0.3
  std::vector<BranchingCandidate> out;
  // Each unordered pair is looked at once. {1, 2} drops out because its two halves add up to 1.0,
  // although either direction alone would be fractional.
  appendEdgeCandidates(x, 3, 5, out);
  ASSERT_EQ(out.size(), 2u);
  const auto& e0 = as<VrpBcpEdgeBranching>(out[0].first);
  const auto& e1 = as<VrpBcpEdgeBranching>(out[1].second);
  EXPECT_EQ(std::make_pair(e0.first, e0.second), std::make_pair(0, 1));
  EXPECT_EQ(e0.forced, 1);
  EXPECT_DOUBLE_EQ(out[0].fraction, 0.5);
  // The flow was set on the arc from 2 to 0, yet the edge is named with the smaller customer
  // first.
  EXPECT_EQ(std::make_pair(e1.first, e1.second), std::make_pair(0, 2));
  EXPECT_EQ(e1.forced, 0);
  EXPECT_DOUBLE_EQ(out[1].fraction, 0.3);
}

// One row of values per case, indexed by truck type. The last three lists run in parallel, one
// entry per candidate.
struct TruckCase {
  std::vector<double> values;
  std::int32_t count;
  std::vector<std::int32_t> types;       // kept, in candidate order
  std::vector<double> atLeastBounds;     // first decision
  std::vector<double> atMostBounds;      // second decision
};

TEST(BcpCandidatesTest, TruckCandidatesBoundTheCountOfOneType) {
  // A value of 2.5 gives "at least 3" or "at most 2", which excludes 2.5 but no whole number. In
  // the second row only one candidate may stay, and type 2 wins with key 0 against 0.25 for type
  // 0. The third row holds values within 1e-6 of a whole number, which count as integral.
  const std::vector<TruckCase> cases = {
      {{2.5, 3.0, 1.25}, 5, {0, 2}, {3, 2}, {2, 1}},
      {{1.25, 3.0, 2.5}, 1, {2}, {3}, {2}},
      {{0.9999995, 4.0000005}, 5, {}, {}, {}},
      {{0.4}, 5, {0}, {1}, {0}},
  };
  for (const TruckCase& c : cases) {
    std::vector<BranchingCandidate> out;
    appendTruckCandidates(c.values, c.count, out);
    ASSERT_EQ(out.size(), c.types.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
      const auto& up = as<VrpBcpNbTrucksBranching>(out[k].first);
      const auto& down = as<VrpBcpNbTrucksBranching>(out[k].second);
      EXPECT_EQ(up.truckType, c.types[k]);
      EXPECT_EQ(up.atLeast, 1);
      EXPECT_EQ(up.bound, c.atLeastBounds[k]);
      EXPECT_EQ(down.truckType, c.types[k]);
      EXPECT_EQ(down.atLeast, 0);
      EXPECT_EQ(down.bound, c.atMostBounds[k]);
      // The row sense must agree with atLeast, otherwise the bound would act on the wrong side.
      EXPECT_EQ(up.rowSense(), kRowAtLeast);
      EXPECT_EQ(down.rowSense(), kRowAtMost);
    }
  }
}

TEST(BcpCandidatesTest, CustomerTruckCandidatesEnumerateTypesThenCustomers) {
  // f[c][t]
  const BcpFlowMatrix f = {{0.4, 0.6}, {1.0, 0.0}, {0.3, 0.7}};
  std::vector<BranchingCandidate> out;
  // This matrix has no depot row, so row c is customer c without a shift.
  appendCustomerTruckCandidates(f, 2, 10, out);
  // Pairs of truck type and customer, with the type as the outer loop. Customer 1 is missing
  // because its values are 1.0 and 0.0.
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {{0, 0}, {0, 2}, {1, 0}, {1, 2}};
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t k = 0; k < out.size(); ++k) {
    const auto& on = as<VrpBcpCustomerTruckBranching>(out[k].first);
    const auto& off = as<VrpBcpCustomerTruckBranching>(out[k].second);
    EXPECT_EQ(std::make_pair(on.truckType, on.customer), expected[k]);
    EXPECT_EQ(on.forced, 1);
    EXPECT_EQ(std::make_pair(off.truckType, off.customer), expected[k]);
    EXPECT_EQ(off.forced, 0);
  }
  // Truncated to two: keys 0.1, 0.2, 0.1, 0.2 keep the two 0.1 ones.
  std::vector<BranchingCandidate> two;
  // Customer 0 wins for both types, at 0.4 and 0.6, so the cut crosses from one type to the next
  // instead of taking the first two entries.
  appendCustomerTruckCandidates(f, 2, 2, two);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(as<VrpBcpCustomerTruckBranching>(two[0].first).customer, 0);
  EXPECT_EQ(as<VrpBcpCustomerTruckBranching>(two[0].first).truckType, 0);
  EXPECT_EQ(as<VrpBcpCustomerTruckBranching>(two[1].first).customer, 0);
  EXPECT_EQ(as<VrpBcpCustomerTruckBranching>(two[1].first).truckType, 1);
}

// ---- Cluster and between-cluster candidates ----------------------------

TEST(BcpCandidatesTest, ClusterCandidatesUseTheNarrowWindowAndTheSubsetOffset) {
  const std::int32_t n = 9;
  BcpFlowMatrix x = zeroFlows(n);
  // Cluster 0 = {0, 1}: internal flow 0.5 + 1.0 = 1.5 (a candidate).
  setArc(x, 0, 1, 0.5);
  setArc(x, 1, 0, 1.0);
  // Cluster 1 = {2, 3}: internal flow 2.05 (fraction 0.05, outside the window).
  setArc(x, 2, 3, 2.05);
  // Cluster 2 = {4, ..., 8}, 5 of 9 customers: stored as its complement.
  setArc(x, 4, 5, 1.2);
  setArc(x, 5, 6, 1.1);  // 2.3
  const std::vector<std::vector<std::uint32_t>> clusters = {{0, 1}, {2, 3}, {4, 5, 6, 7, 8}};
  std::vector<BranchingCandidate> out;
  appendClusterCandidates(x, clusters, n, 5, out);
  // Three clusters give two candidates, so out[1] belongs to the third cluster and not to the
  // second.
  ASSERT_EQ(out.size(), 2u) << flowsText(x);

  const auto& low0 = as<VrpBcpSetBranching>(out[0].first);
  const auto& high0 = as<VrpBcpSetBranching>(out[0].second);
  EXPECT_EQ(low0.type(), 7);
  EXPECT_EQ(low0.typeName(), "Z");
  EXPECT_TRUE(low0.storedAsGiven);
  EXPECT_EQ(low0.members, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(low0.atLeast, 0);
  // The internal flow 1.5 lies between these bounds: at most 1 in the first decision, at least 2
  // in the second. Unlike for arcs, the first decision is the lower side here.
  EXPECT_EQ(low0.bound, 1.0);
  EXPECT_EQ(high0.atLeast, 1);
  EXPECT_EQ(high0.bound, 2.0);
  EXPECT_DOUBLE_EQ(out[0].fraction, 0.5);

  // {4..8} holds 5 > 9 / 2 customers: the complement {0..3} is stored and
  // the bounds carry n - 2|S| = -1.
  const auto& low2 = as<VrpBcpSetBranching>(out[1].first);
  const auto& high2 = as<VrpBcpSetBranching>(out[1].second);
  EXPECT_FALSE(low2.storedAsGiven);
  EXPECT_EQ(low2.members, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  // The flow inside {4, ..., 8} is 1.2 + 1.1 = 2.3, so the cluster itself would be split at 2 and
  // 3. With the offset 9 - 2 * 5 = -1 the stored bounds become 1 and 2.
  EXPECT_EQ(low2.bound, -1.0 + 2.0);
  EXPECT_EQ(high2.bound, -1.0 + 3.0);
  // The fraction is still that of the cluster's own flow, 2.3, and not of a shifted value. The
  // tolerance absorbs the rounding of the sum.
  EXPECT_NEAR(out[1].fraction, 0.3, 1e-12);
}

TEST(BcpCandidatesTest, BetweenClusterCandidatesPairsThenDepot) {
  const std::int32_t n = 5;
  BcpFlowMatrix x = zeroFlows(n);
  const std::vector<std::vector<std::uint32_t>> clusters = {{0, 1}, {2}, {3, 4}};
  // A-B between {0,1} and {2}: 0.3 + 0.2 = 0.5.
  setArc(x, 1, 2, 0.3);
  setArc(x, 2, 0, 0.2);
  // A-C between {0,1} and {3,4}: 1.05, out of the narrow window.
  setArc(x, 0, 3, 1.05);
  // Depot and {0,1}: 1.0 + 1.05 = 2.05, a candidate (wide window).
  x[0][1] = 1.0;
  x[2][0] = 1.05;
  // Depot and {2}: 0.0000005 (not fractional).
  x[3][0] = 0.0000005;
  // B-C between {2} and {3,4}: 0.4.
  setArc(x, 4, 2, 0.4);
  // Depot and {3,4}: 1.6.
  x[0][4] = 0.8;
  x[5][0] = 0.8;
  std::vector<BranchingCandidate> out;
  appendBetweenClustersCandidates(x, clusters, n, 10, out);
  struct Expected {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> second;
    bool depot;
    // Whole part of the flow between the two sides; the decisions are "at most" this value and "at
    // least" one more.
    double floorV;
  };
  // Each cluster is paired with the later clusters first and then with the depot. The same
  // fraction of 0.05 is treated in two ways: 1.05 between two clusters is dropped, while 2.05
  // between a cluster and the depot is kept and split at 2 and 3.
  const std::vector<Expected> expected = {
      {{0, 1}, {2}, false, 0.0}, {{0, 1}, {}, true, 2.0}, {{2}, {3, 4}, false, 0.0}, {{3, 4}, {}, true, 1.0}};
  ASSERT_EQ(out.size(), expected.size()) << flowsText(x);
  for (std::size_t k = 0; k < out.size(); ++k) {
    SCOPED_TRACE(k);
    const auto& low = as<VrpBcpBetweenSetsBranching>(out[k].first);
    const auto& high = as<VrpBcpBetweenSetsBranching>(out[k].second);
    EXPECT_EQ(low.typeName(), "W");
    EXPECT_EQ(low.atLeast, 0);
    EXPECT_EQ(high.atLeast, 1);
    EXPECT_EQ(low.bound, expected[k].floorV);
    EXPECT_EQ(high.bound, expected[k].floorV + 1);
    EXPECT_EQ(low.firstMembers, expected[k].first);
    EXPECT_EQ(low.secondMembers, expected[k].second);
    // The member list and the bit set describe the same customers and must agree; the sets are n
    // bits wide, with no bit for the depot.
    EXPECT_EQ(bitsOf(low.firstSet), expected[k].first);
    EXPECT_EQ(bitsOf(high.secondSet), expected[k].second);
    EXPECT_EQ(low.firstSet.nbBits, n);
    EXPECT_EQ(low.depotInFirst, 0);
    // The depot is carried by a flag of its own, so a depot candidate has an empty second member
    // list and only this flag set.
    EXPECT_EQ(low.depotInSecond, expected[k].depot ? 1 : 0);
    EXPECT_EQ(high.depotInSecond, expected[k].depot ? 1 : 0);
  }
  // Truncated to one: the pair at 0.5 is the most fractional.
  std::vector<BranchingCandidate> one;
  // The four keys are 0 for the flow 0.5, 0.45 for 2.05 and 0.1 for both 0.4 and 1.6.
  appendBetweenClustersCandidates(x, clusters, n, 1, one);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(as<VrpBcpBetweenSetsBranching>(one[0].first).secondMembers, (std::vector<std::uint32_t>{2}));
}

// ---- Group candidates ---------------------------------------------------

TEST(BcpCandidatesTest, GubArcGroupsAreBelowThreeTenthsAndSplitGreedily) {
  const std::int32_t n = 6;
  BcpFlowMatrix x = zeroFlows(n);
  // Customer 0, incoming: 0.29 from 1, 0.28 from 2, 0.25 from 3, 0.18 from 4;
  // no depot arc. The greedy split takes 1 and 2 (sum 0.57).
  setArc(x, 4, 0, 0.18);
  setArc(x, 2, 0, 0.28);
  setArc(x, 3, 0, 0.25);
  // The largest value is written last and comes from a low index, so the split below depends on
  // the values and not on the order of the calls.
  setArc(x, 1, 0, 0.29);
  // Customer 0, outgoing: the depot arc at 1: no group.
  x[1][0] = 1.0;
  // Customer 5, incoming: largest 0.3 exactly (the depot arc): no group.
  x[0][6] = 0.3;
  setArc(x, 1, 5, 0.2);
  // Customer 5, outgoing: 0.2999 to 1, 0.2 to 2 and 0.2 to the depot.
  setArc(x, 5, 1, 0.2999);
  setArc(x, 5, 2, 0.2);
  x[6][0] = 0.2;
  std::vector<BranchingCandidate> out;
  // The limit of 100 is far above the number of groups, so nothing is cut and both wanted groups
  // must be in the result.
  appendGubArcCandidates(x, n, 100, out);
  // Customers 1..4 have groups of their own; the checks are on 0 and 5.
  const BranchingCandidate* in0 = nullptr;
  const BranchingCandidate* out5 = nullptr;
  // Groups are searched by customer and direction, since their position depends on the other
  // customers. The pointers refer to elements of out, which must not grow while they are in use.
  for (const auto& c : out) {
    const auto& d = as<VrpBcpGUBArcBranching>(c.first);
    if (d.node == 0 && d.outgoing == 0) in0 = &c;
    if (d.node == 0 && d.outgoing == 1) ADD_FAILURE() << "customer 0 leaves by the depot arc at 1";
    if (d.node == 5 && d.outgoing == 0) ADD_FAILURE() << "a maximum of 0.3 makes no group";
    if (d.node == 5 && d.outgoing == 1) out5 = &c;
  }
  ASSERT_NE(in0, nullptr);
  ASSERT_NE(out5, nullptr);
  const auto& a = as<VrpBcpGUBArcBranching>(in0->first);
  const auto& b = as<VrpBcpGUBArcBranching>(in0->second);
  // The split goes from the largest value down and takes an arc while the sum so far plus half of
  // the next value is at most 0.5. For 0.28 that is 0.29 + 0.14 = 0.43, so it is taken; for 0.25
  // it is 0.57 + 0.125 = 0.695, so the split ends.
  EXPECT_EQ(bitsOf(a.allowed), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(a.depotAllowed, 0);
  EXPECT_EQ(b.node, 0);
  EXPECT_EQ(b.outgoing, 0);
  // The second decision allows the exact complement over all n bits, customer 0 itself included,
  // together with the depot. Every arc is therefore allowed in exactly one of the two branches.
  EXPECT_EQ(bitsOf(b.allowed), (std::vector<std::uint32_t>{0, 3, 4, 5}));
  EXPECT_EQ(b.depotAllowed, 1);
  EXPECT_EQ(a.allowed.nbBits, n);
  // The fraction of a group is the flow on the arcs its first decision allows, 0.29 + 0.28.
  EXPECT_NEAR(in0->fraction, 0.57, 1e-12);
  // Outgoing of 5: 0.2999 to 1 (0.14995), then 0.2 to 2 (0.1 + 0.2999 <= 0.5).
  const auto& o = as<VrpBcpGUBArcBranching>(out5->first);
  EXPECT_EQ(o.outgoing, 1);
  // The depot arc has the same 0.2 as the arc to 2, but it is left out: after both customers the
  // sum is 0.4999, and another 0.1 would pass 0.5.
  EXPECT_EQ(bitsOf(o.allowed), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_NEAR(out5->fraction, 0.4999, 1e-12);
}

TEST(BcpCandidatesTest, GubArcGroupsSortByTheirMaximumWhenTruncated) {
  // Every arc between customers at 0.2, except the arcs into 3 (0.1, and a
  // depot arc of 0.05) and 3 -> 2 (0.15): eight groups, the smallest
  // maximum being the incoming group of 3.
  const std::int32_t n = 4;
  BcpFlowMatrix x = zeroFlows(n);
  // Fills all arcs first; the calls after the loop overwrite the few that differ.
  for (std::int32_t c = 0; c < n; ++c)
    for (std::int32_t o = 0; o < n; ++o)
      if (o != c) setArc(x, o, c, 0.2);
  setArc(x, 3, 2, 0.15);
  setArc(x, 0, 3, 0.1);
  setArc(x, 1, 3, 0.1);
  setArc(x, 2, 3, 0.1);
  // The depot arc into customer 3 is smaller than the other arcs into it, so the maximum of that
  // group stays 0.1.
  x[0][4] = 0.05;
  std::vector<BranchingCandidate> all;
  appendGubArcCandidates(x, n, 100, all);
  std::vector<BranchingCandidate> one;
  // Groups are ranked by their largest value, smallest first, and not by the closeness of their
  // fraction to one half. The incoming group of 3 has 0.1, while the other seven reach 0.2.
  appendGubArcCandidates(x, n, 1, one);
  ASSERT_EQ(one.size(), 1u);
  const auto& d = as<VrpBcpGUBArcBranching>(one[0].first);
  EXPECT_EQ(d.node, 3);
  EXPECT_EQ(d.outgoing, 0);
  // Without truncation the groups keep the customer order, incoming first.
  ASSERT_EQ(all.size(), 8u);
  for (std::size_t k = 0; k < all.size(); ++k) {
    const auto& g = as<VrpBcpGUBArcBranching>(all[k].first);
    // Two groups per customer: k = 6 is the incoming group of customer 3 and k = 7 its outgoing
    // one. The group that wins the cut above stands at position 6 here, which shows that the full
    // list was not sorted.
    EXPECT_EQ(g.node, static_cast<std::int32_t>(k / 2));
    EXPECT_EQ(g.outgoing, k % 2);
  }
}

TEST(BcpCandidatesTest, GubCustomerTruckGroupsSplitTheTruckTypes) {
  // f[c][t] over 4 truck types.
  const BcpFlowMatrix f = {
      {0.29, 0.28, 0.25, 0.18},  // group: types 0 and 1, sum 0.57
      {0.5, 0.5, 0.0, 0.0},      // max 0.5: no group
      {0.0, 0.3, 0.0, 0.0},      // max 0.3: no group
      {0.2999, 0.0000001, 0.0, 0.0},  // the tiny value is below 1e-6: only type 0
  };
  std::vector<BranchingCandidate> out;
  appendGubCustomerTruckCandidates(f, 4, 5, out);
  // Only customers 0 and 3 qualify: the maximum must be strictly below 0.3, which rules out
  // customer 2, whose maximum is exactly 0.3.
  ASSERT_EQ(out.size(), 2u);
  const auto& a = as<VrpBcpGUBCustomerTruckBranching>(out[0].first);
  const auto& b = as<VrpBcpGUBCustomerTruckBranching>(out[0].second);
  EXPECT_EQ(a.customer, 0);
  EXPECT_EQ(bitsOf(a.allowedTruckTypes), (std::vector<std::uint32_t>{0, 1}));
  // The remaining types form the other branch, so each type is allowed on exactly one side.
  EXPECT_EQ(bitsOf(b.allowedTruckTypes), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(a.allowedTruckTypes.nbBits, 4);
  EXPECT_NEAR(out[0].fraction, 0.57, 1e-12);
  const auto& c = as<VrpBcpGUBCustomerTruckBranching>(out[1].first);
  EXPECT_EQ(c.customer, 3);
  // After type 0 the tiny value would still fit under one half, so it is its size that keeps type
  // 1 out of the set.
  EXPECT_EQ(bitsOf(c.allowedTruckTypes), (std::vector<std::uint32_t>{0}));
  EXPECT_NEAR(out[1].fraction, 0.2999, 1e-12);
  // Truncated to one, the smaller maximum (0.29 against 0.2999) wins.
  std::vector<BranchingCandidate> one;
  appendGubCustomerTruckCandidates(f, 4, 1, one);
  ASSERT_EQ(one.size(), 1u);
  // The fraction 0.57 is also the nearer one to 0.5, so here both rankings would pick customer 0;
  // the incoming group test above is the one that tells them apart.
  EXPECT_EQ(as<VrpBcpGUBCustomerTruckBranching>(one[0].first).customer, 0);
}

}  // namespace bcp_candidates_test
}  // namespace vorlan
