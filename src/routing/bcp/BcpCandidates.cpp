// The branching candidate generators of the branch-cut-price tree.
//
// The solver's generators gather the master solution (arc flows of the
// last convergence, truck-type column values, customer-truck flows, the
// clustering) and the functions of BcpCandidates.h build the candidates.
// Orders are stable sorts (std::stable_sort is a merge sort), so equal keys
// keep their enumeration order and the result does not depend on the
// library's sorting details.
#include "routing/bcp/BcpCandidates.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

#include "algorithms/mipsolver/MipSolver.h"
#include "routing/bcp/BranchCutPriceSolver.h"
#include "routing/bcp/CustomerClustering.h"

namespace vorlan {

namespace bcpcandidates_detail {

// Has two uses: the margin of the wide window, so a value within 1e-6 of a whole number counts as
// whole, and the smallest flow that makes an entry a member of a GUB group.
constexpr double kFlowEpsilon = 1e-6;
constexpr double kNarrowLow = 0.1;
constexpr double kNarrowHigh = 0.9;
// A group is kept only while its largest value is strictly below this limit. It also bounds the
// greedy split: chooseHalf overshoots one half by at most half of the last value taken, so the sum
// stays below 0.65.
constexpr double kGroupMaxLimit = 0.3;

// An open interval for the fractional part; a value exactly on either end is rejected.
struct Window {
  double low;
  double high;
};
constexpr Window kWideWindow{kFlowEpsilon, 1.0 - kFlowEpsilon};
constexpr Window kNarrowWindow{kNarrowLow, kNarrowHigh};

// One object of a scalar family: its value and where it was found.
struct ScalarObject {
  double value;
  // The meaning of a and b depends on the family: two customers, a truck type and 0, a truck type
  // and a customer, a cluster and 0, or two clusters. The loop that builds the decisions must read
  // them in the order its own scan stored them.
  std::int32_t a;
  std::int32_t b;
};

// Only the fractional part is tested, so 2.5 passes just like 0.5. Both windows exclude whole
// numbers, hence a kept value has ceil(v) = floor(v) + 1 and the two bounds derived from it never
// coincide.
bool insideWindow(double v, Window w) {
  const double f = bcpFractionalPart(v);
  return f > w.low && f < w.high;
}

// Keeps the `count` objects closest to one half (stable), in that order.
void truncateByFraction(std::vector<ScalarObject>& kept, std::int32_t count) {
  // With nothing to drop the list is left unsorted, so the candidates then come out in enumeration
  // order and not by closeness to one half. The cast allows a signed comparison with count.
  if (static_cast<std::int64_t>(kept.size()) <= count) return;
  std::stable_sort(kept.begin(), kept.end(), [](const ScalarObject& l, const ScalarObject& r) {
    // For 0.9, 2.4 and 0.5 the keys are 0.4, 0.1 and 0, so count = 2 keeps 0.5 and then 2.4.
    return std::fabs(bcpFractionalPart(l.value) - 0.5) < std::fabs(bcpFractionalPart(r.value) - 0.5);
  });
  kept.resize(static_cast<std::size_t>(count));
}

// Takes ownership of both decisions and adds them to out as one pair. The caller chooses which
// branch is first, and that order differs between the families.
void appendCandidate(std::vector<BranchingCandidate>& out, std::unique_ptr<VrpBcpBranchingDecision> first,
                     std::unique_ptr<VrpBcpBranchingDecision> second, double fraction) {
  BranchingCandidate candidate;
  candidate.first = std::move(first);
  candidate.second = std::move(second);
  candidate.fraction = fraction;
  out.push_back(std::move(candidate));
}

// x(u + 1, w + 1) summed over u in from and w in to.
double flowBetween(const BcpFlowMatrix& x, const std::vector<std::uint32_t>& from,
                   const std::vector<std::uint32_t>& to) {
  // The + 1 skips the depot row and column, as the lists hold 0-based customers. An empty list
  // gives 0, which no window accepts. Passing the same list twice sums the flow inside that set.
  double sum = 0.0;
  for (std::uint32_t u : from)
    for (std::uint32_t w : to) sum += x[u + 1][w + 1];
  return sum;
}

// A group of small values around one customer: the members with their
// values, the largest value (which may come from outside the members).
struct CandidateGroup {
  std::int32_t customer;
  std::int32_t direction;  // GUB_ARC: 0 incoming, 1 outgoing
  // The depot arc is the outside value: it can raise the maximum and so disqualify the group, but
  // it has no index among the members.
  double max;
  std::vector<std::pair<std::int32_t, double>> members;
};

// Keeps the `count` groups with the smallest maxima (stable).
void truncateByMax(std::vector<CandidateGroup>& groups, std::int32_t count) {
  // As in truncateByFraction, a list that already fits keeps its enumeration order.
  if (static_cast<std::int64_t>(groups.size()) <= count) return;
  std::stable_sort(groups.begin(), groups.end(),
                   [](const CandidateGroup& l, const CandidateGroup& r) { return l.max < r.max; });
  groups.resize(static_cast<std::size_t>(count));
}

// The members, largest value first, taken while half the value plus the
// sum so far stays at most one half; returns the sum of the taken values.
double chooseHalf(std::vector<std::pair<std::int32_t, double>> members, std::vector<std::uint32_t>& chosen) {
  // The members arrive by value, so sorting them here leaves the caller's group untouched.
  std::stable_sort(members.begin(), members.end(),
                   [](const std::pair<std::int32_t, double>& l, const std::pair<std::int32_t, double>& r) {
                     return l.second > r.second;
                   });
  double sum = 0.0;
  for (const auto& [index, value] : members) {
    // The test holds exactly when adding the value brings the sum at least as close to one half as
    // leaving it out. A refusal does not end the scan, since a smaller value may still fit: with
    // 0.29, 0.19, 0.05 and 0.03 the sum reaches 0.48, 0.05 is refused (0.505), 0.03 is taken
    // (0.495) and the result is 0.51.
    if (value / 2 + sum <= 0.5) {
      chosen.push_back(static_cast<std::uint32_t>(index));
      sum += value;
    }
  }
  return sum;
}

// Together the two vectors cover each index exactly once. Indices that never became members,
// because their flow was negligible, therefore end up on the complement side.
VrpBitVector complementOf(const VrpBitVector& bits) {
  VrpBitVector out(bits.nbBits, false);
  for (std::int32_t i = 0; i < bits.nbBits; ++i) out.set(i, !bits.test(i));
  return out;
}

}  // namespace bcpcandidates_detail

// Rounds towards minus infinity, so the result is also non-negative for negative input: -0.2 gives
// 0.8. Noise just below a whole number gives a result near 1, which is why the windows need an
// upper end too.
double bcpFractionalPart(double v) noexcept { return v - std::floor(v); }

void appendArcCandidates(const BcpFlowMatrix& x, std::int32_t n, std::int32_t count,
                         std::vector<BranchingCandidate>& out) {
  using namespace bcpcandidates_detail;
  // This exit also protects the truncation, which converts count to an unsigned size; a negative
  // count would become a huge one there.
  if (count <= 0) return;
  std::vector<ScalarObject> kept;
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j) {
      if (i == j) continue;
      const double v = x[i + 1][j + 1];
      if (insideWindow(v, kWideWindow)) kept.push_back({v, i, j});
    }
  // Truncating before the decisions are built means that only the surviving objects cost
  // allocations.
  truncateByFraction(kept, count);
  for (const ScalarObject& o : kept)
    appendCandidate(out, std::make_unique<VrpBcpArcBranching>(o.a, o.b, true),
                    std::make_unique<VrpBcpArcBranching>(o.a, o.b, false), bcpFractionalPart(o.value));
}

void appendEdgeCandidates(const BcpFlowMatrix& x, std::int32_t n, std::int32_t count,
                          std::vector<BranchingCandidate>& out) {
  using namespace bcpcandidates_detail;
  if (count <= 0) return;
  std::vector<ScalarObject> kept;
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = i + 1; j < n; ++j) {
      // The sum can be whole although both arcs are fractional: 0.6 and 0.4 give 1 and no edge
      // candidate, while 0.3 and 0.4 give 0.7 and are kept.
      const double v = x[i + 1][j + 1] + x[j + 1][i + 1];
      if (insideWindow(v, kWideWindow)) kept.push_back({v, i, j});
    }
  truncateByFraction(kept, count);
  for (const ScalarObject& o : kept)
    appendCandidate(out, std::make_unique<VrpBcpEdgeBranching>(o.a, o.b, true),
                    std::make_unique<VrpBcpEdgeBranching>(o.a, o.b, false), bcpFractionalPart(o.value));
}

void appendTruckCandidates(const std::vector<double>& truckValues, std::int32_t count,
                           std::vector<BranchingCandidate>& out) {
  using namespace bcpcandidates_detail;
  if (count <= 0) return;
  std::vector<ScalarObject> kept;
  for (std::size_t t = 0; t < truckValues.size(); ++t)
    if (insideWindow(truckValues[t], kWideWindow)) kept.push_back({truckValues[t], static_cast<std::int32_t>(t), 0});
  truncateByFraction(kept, count);
  for (const ScalarObject& o : kept) {
    // Truck counts are whole numbers: the bounds go through uint32.
    const auto up = static_cast<double>(static_cast<std::uint32_t>(std::ceil(o.value)));
    // A value of 2.4 gives the bounds 3 and 2: each whole count satisfies one branch, and 2.4
    // itself satisfies neither.
    const auto down = static_cast<double>(static_cast<std::uint32_t>(std::floor(o.value)));
    appendCandidate(out, std::make_unique<VrpBcpNbTrucksBranching>(true, o.a, up),
                    std::make_unique<VrpBcpNbTrucksBranching>(false, o.a, down), bcpFractionalPart(o.value));
  }
}

void appendCustomerTruckCandidates(const BcpFlowMatrix& f, std::int32_t nbTruckTypes, std::int32_t count,
                                   std::vector<BranchingCandidate>& out) {
  using namespace bcpcandidates_detail;
  if (count <= 0) return;
  // The number of customers comes from the rows of f, so an empty matrix yields no candidates.
  // Each row needs at least nbTruckTypes entries.
  const auto n = static_cast<std::int32_t>(f.size());
  std::vector<ScalarObject> kept;
  for (std::int32_t t = 0; t < nbTruckTypes; ++t)
    for (std::int32_t c = 0; c < n; ++c) {
      const double v = f[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)];
      // The type goes into a and the customer into b, the reverse of the index order of f; the
      // decisions below take them as type, then customer.
      if (insideWindow(v, kWideWindow)) kept.push_back({v, t, c});
    }
  truncateByFraction(kept, count);
  for (const ScalarObject& o : kept)
    appendCandidate(out, std::make_unique<VrpBcpCustomerTruckBranching>(o.a, o.b, true),
                    std::make_unique<VrpBcpCustomerTruckBranching>(o.a, o.b, false), bcpFractionalPart(o.value));
}

void appendClusterCandidates(const BcpFlowMatrix& x, const std::vector<std::vector<std::uint32_t>>& clusters,
                             std::int32_t n, std::int32_t count, std::vector<BranchingCandidate>& out) {
  using namespace bcpcandidates_detail;
  if (count <= 0) return;
  std::vector<ScalarObject> kept;
  for (std::size_t s = 0; s < clusters.size(); ++s) {
    // With the cluster on both sides, each ordered pair of its customers is counted once, so both
    // directions of travel are included.
    const double v = flowBetween(x, clusters[s], clusters[s]);
    // The narrow window drops sums that are nearly whole: 1.95 is rejected, 1.6 is kept.
    if (insideWindow(v, kNarrowWindow)) kept.push_back({v, static_cast<std::int32_t>(s), 0});
  }
  truncateByFraction(kept, count);
  constexpr auto kCluster = static_cast<std::int32_t>(VrpBcpDecisionType::Z);
  for (const ScalarObject& o : kept) {
    // Both branches are written over this one subset, so their bounds have to be expressed in its
    // terms.
    const VrpColgenCustomerSubset subset(clusters[static_cast<std::size_t>(o.a)], n);
    // The flow inside the cluster, shifted when the complement is stored.
    const double down = subset.rowRightHandSide(std::floor(o.value));
    const double up = subset.rowRightHandSide(std::ceil(o.value));
    // The lower branch comes first here, unlike in the arc, edge and truck families.
    appendCandidate(out, std::make_unique<VrpBcpSetBranching>(kCluster, subset, false, down),
                    std::make_unique<VrpBcpSetBranching>(kCluster, subset, true, up), bcpFractionalPart(o.value));
  }
}

void appendBetweenClustersCandidates(const BcpFlowMatrix& x,
                                     const std::vector<std::vector<std::uint32_t>>& clusters, std::int32_t n,
                                     std::int32_t count, std::vector<BranchingCandidate>& out) {
  using namespace bcpcandidates_detail;
  if (count <= 0) return;
  // b = -1 stands for the depot.
  std::vector<ScalarObject> kept;
  const auto nbClusters = static_cast<std::int32_t>(clusters.size());
  for (std::int32_t a = 0; a < nbClusters; ++a) {
    const auto& first = clusters[static_cast<std::size_t>(a)];
    for (std::int32_t b = a + 1; b < nbClusters; ++b) {
      const auto& second = clusters[static_cast<std::size_t>(b)];
      // Both directions are added, so the pair is unordered and starting b at a + 1 visits it
      // once.
      const double v = flowBetween(x, first, second) + flowBetween(x, second, first);
      if (insideWindow(v, kNarrowWindow)) kept.push_back({v, a, b});
    }
    // Adds departures from the depot into the cluster and returns from it. A flow of 1.4 leads to
    // the branches at most 1 and at least 2.
    double depot = 0.0;
    for (std::uint32_t u : first) depot += x[0][u + 1] + x[u + 1][0];
    if (insideWindow(depot, kWideWindow)) kept.push_back({depot, a, -1});
  }
  truncateByFraction(kept, count);
  // A named empty list lets the choice below bind a reference without copying a cluster; it must
  // outlive the loop.
  const std::vector<std::uint32_t> none;
  for (const ScalarObject& o : kept) {
    const auto& first = clusters[static_cast<std::size_t>(o.a)];
    // Has to be settled before b is used as an index, because -1 would be out of range.
    const bool toDepot = o.b < 0;
    const auto& second = toDepot ? none : clusters[static_cast<std::size_t>(o.b)];
    const double down = std::floor(o.value);
    const double up = std::ceil(o.value);
    appendCandidate(out, std::make_unique<VrpBcpBetweenSetsBranching>(false, down, first, second, false, toDepot, n),
                    std::make_unique<VrpBcpBetweenSetsBranching>(true, up, first, second, false, toDepot, n),
                    bcpFractionalPart(o.value));
  }
}

void appendGubArcCandidates(const BcpFlowMatrix& x, std::int32_t n, std::int32_t count,
                            std::vector<BranchingCandidate>& out) {
  using namespace bcpcandidates_detail;
  if (count <= 0) return;
  std::vector<CandidateGroup> kept;
  for (std::int32_t c = 0; c < n; ++c) {
    for (std::int32_t direction = 0; direction < 2; ++direction) {
      // Incoming: o -> c and the depot arc 0 -> c; outgoing: c -> o and c -> 0.
      const auto flow = [&x, c, direction](std::int32_t o) {
        // Here o is a matrix index with the depot at 0, whereas members hold 0-based customers;
        // that is why the scan below calls flow(o + 1) but stores o.
        return direction == 0 ? x[static_cast<std::size_t>(o)][static_cast<std::size_t>(c + 1)]
                              : x[static_cast<std::size_t>(c + 1)][static_cast<std::size_t>(o)];
      };
      // The maximum starts at the depot flow, so a customer with a depot arc of 0.4 in this
      // direction is dropped even if its other arcs are all small.
      CandidateGroup group{c, direction, flow(0), {}};
      for (std::int32_t o = 0; o < n; ++o) {
        const double v = flow(o + 1);
        if (v > kFlowEpsilon) {
          group.members.emplace_back(o, v);
          group.max = std::max(group.max, v);
        }
      }
      if (group.max < kGroupMaxLimit) kept.push_back(std::move(group));
    }
  }
  truncateByMax(kept, count);
  for (const CandidateGroup& g : kept) {
    std::vector<std::uint32_t> chosen;
    const double sum = chooseHalf(g.members, chosen);
    VrpBitVector allowed = VrpBitVector::fromList(chosen, n);
    // Must be built before allowed is moved into the first decision below.
    VrpBitVector others = complementOf(allowed);
    const bool outgoing = g.direction == 1;
    // The bit vectors cover customers only, so the depot arc is carried by the separate flag: it
    // is false for the chosen neighbours and true for the others. The sum of the chosen flows
    // serves as the candidate's fraction.
    appendCandidate(out, std::make_unique<VrpBcpGUBArcBranching>(g.customer, std::move(allowed), false, outgoing),
                    std::make_unique<VrpBcpGUBArcBranching>(g.customer, std::move(others), true, outgoing), sum);
  }
}

void appendGubCustomerTruckCandidates(const BcpFlowMatrix& f, std::int32_t nbTruckTypes, std::int32_t count,
                                      std::vector<BranchingCandidate>& out) {
  using namespace bcpcandidates_detail;
  if (count <= 0) return;
  const auto n = static_cast<std::int32_t>(f.size());
  std::vector<CandidateGroup> kept;
  for (std::int32_t c = 0; c < n; ++c) {
    // There is no depot counterpart here, so the maximum starts at 0; direction is just filled
    // with 0 and not read in this family.
    CandidateGroup group{c, 0, 0.0, {}};
    for (std::int32_t t = 0; t < nbTruckTypes; ++t) {
      const double v = f[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)];
      if (v >= kFlowEpsilon) {
        group.members.emplace_back(t, v);
        group.max = std::max(group.max, v);
      }
    }
    if (group.max < kGroupMaxLimit) kept.push_back(std::move(group));
  }
  truncateByMax(kept, count);
  for (const CandidateGroup& g : kept) {
    std::vector<std::uint32_t> chosen;
    // With five types at 0.28, 0.25, 0.2, 0.15 and 0.12, the first two are taken (sum 0.53) and
    // the rest refused, so the branches allow types {0, 1} or {2, 3, 4}.
    const double sum = chooseHalf(g.members, chosen);
    // The bits stand for truck types here, not customers, so the length is nbTruckTypes.
    VrpBitVector allowed = VrpBitVector::fromList(chosen, nbTruckTypes);
    VrpBitVector others = complementOf(allowed);
    appendCandidate(out, std::make_unique<VrpBcpGUBCustomerTruckBranching>(std::move(allowed), g.customer),
                    std::make_unique<VrpBcpGUBCustomerTruckBranching>(std::move(others), g.customer), sum);
  }
}

// The solver's generators: the master solution of the last column
// generation, read where the families need it. Arc flows are only known
// once a run has converged; before that the flow families find nothing.

namespace bcpcandidates_detail {

// Checks the full shape, every row included, because the append functions index the matrix without
// bounds checks. Three customers need a 4 x 4 matrix.
bool flowsKnown(const VrpColGenSolver& colgen) {
  return colgen.arcFlows.size() == colgen.nbCustomers + 1 &&
         std::all_of(colgen.arcFlows.begin(), colgen.arcFlows.end(),
                     [&colgen](const std::vector<double>& row) { return row.size() == colgen.nbCustomers + 1; });
}

// Truck and customer-truck values need the master's last solve to hold a
// solution.
bool masterSolved(const VrpColGenSolver& colgen) {
  // A status other than Optimal makes the truck generators return without touching out.
  return colgen.master.getStatus() == mipsolver::SolveStatus::Optimal;
}

}  // namespace bcpcandidates_detail

// Like the other generators, appends to out and keeps what is already there, so several families
// can fill the same list.
void VrpBranchCutPriceSolver::generateArcCandidates(std::vector<BranchingCandidate>& out, std::int32_t count) {
  if (!bcpcandidates_detail::flowsKnown(colgen)) return;
  appendArcCandidates(colgen.arcFlows, static_cast<std::int32_t>(colgen.nbCustomers), count, out);
}

void VrpBranchCutPriceSolver::generateGubArcCandidates(std::vector<BranchingCandidate>& out, std::int32_t count) {
  if (!bcpcandidates_detail::flowsKnown(colgen)) return;
  appendGubArcCandidates(colgen.arcFlows, static_cast<std::int32_t>(colgen.nbCustomers), count, out);
}

void VrpBranchCutPriceSolver::generateEdgeCandidates(std::vector<BranchingCandidate>& out, std::int32_t count) {
  if (!bcpcandidates_detail::flowsKnown(colgen)) return;
  appendEdgeCandidates(colgen.arcFlows, static_cast<std::int32_t>(colgen.nbCustomers), count, out);
}

void VrpBranchCutPriceSolver::generateTruckCandidates(std::vector<BranchingCandidate>& out, std::int32_t count) {
  if (!bcpcandidates_detail::masterSolved(colgen)) return;
  std::vector<double> values(colgen.nbTruckTypes, 0.0);
  // Relies on the master's first nbTruckTypes variables being the truck columns, in type order.
  for (std::uint32_t t = 0; t < colgen.nbTruckTypes; ++t)
    values[t] = colgen.master.getVariableValue(static_cast<std::int32_t>(t));
  appendTruckCandidates(values, count, out);
}

void VrpBranchCutPriceSolver::generateCustomerTruckCandidates(std::vector<BranchingCandidate>& out,
                                                              std::int32_t count) {
  if (!bcpcandidates_detail::masterSolved(colgen)) return;
  // The matrix is requested only after the status check, since the flows it holds derive from the
  // master's solution.
  appendCustomerTruckCandidates(colgen.customerTruckFlows(), static_cast<std::int32_t>(colgen.nbTruckTypes), count,
                                out);
}

void VrpBranchCutPriceSolver::generateGubCustomerTruckCandidates(std::vector<BranchingCandidate>& out,
                                                                 std::int32_t count) {
  if (!bcpcandidates_detail::masterSolved(colgen)) return;
  appendGubCustomerTruckCandidates(colgen.customerTruckFlows(), static_cast<std::int32_t>(colgen.nbTruckTypes),
                                   count, out);
}

void VrpBranchCutPriceSolver::generateClusterCandidates(std::vector<BranchingCandidate>& out, std::int32_t count) {
  if (!bcpcandidates_detail::flowsKnown(colgen)) return;
  // The clustering must be set before this call; its lists have to hold customer indices below
  // nbCustomers, as they index the flow matrix directly.
  appendClusterCandidates(colgen.arcFlows, clustering->clusters, static_cast<std::int32_t>(colgen.nbCustomers), count,
                          out);
}

void VrpBranchCutPriceSolver::generateBetweenClustersCandidates(std::vector<BranchingCandidate>& out,
                                                                std::int32_t count) {
  // Guards the matrix shape only; the same condition on the clustering applies as for the cluster
  // family.
  if (!bcpcandidates_detail::flowsKnown(colgen)) return;
  appendBetweenClustersCandidates(colgen.arcFlows, clustering->clusters,
                                  static_cast<std::int32_t>(colgen.nbCustomers), count, out);
}

}  // namespace vorlan
