// The move queries of the min, max, scalar_min and scalar_max handlers
// against predicates recomputed from the committed values and the static
// bounds, on random models (boolean, integer and float decisions; extremum
// nodes over 1 to 1,100 children, some over other extremum nodes;
// coefficients of both signs and 0; constants, node bounds) driven by
// random moves, commits and rollbacks through the commit engine (fixed
// seed). After every commit, for every extremum node: the candidate counts,
// the candidate of every rank and the membership of every position equal
// the predicates, the random draws answer the member of the drawn rank with
// the documented generator steps, and a decision found by each finder,
// when applied, moves the node the asked way (strictly, when a child that
// can pass the extremum was asked directly).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/OracleFixture.h"
#include "localsearch/kernel/scalar/SignedZero.h"
#include "localsearch/nary/NaryOracleModel.h"
#include "localsearch/nary/NodeScalarMinMaxTemplate.h"

namespace vorlan {
namespace node_scalar_min_max_candidates_oracle_test {

using namespace testing_oracle;
using nary_oracle_model::describeRow;

constexpr std::uint32_t kCounts[] = {1, 2, 3, 5, 8, 9, 16, 17, 33, 64, 65, 129, 300, 513, 1024, 1025, 1100};

bool isExtremum(NodeKind k) {
  return k == kind::kMin || k == kind::kMax || k == kind::kScalarMin || k == kind::kScalarMax;
}
bool isMinimum(NodeKind k) { return k == kind::kMin || k == kind::kScalarMin; }
bool isWeighted(NodeKind k) { return k == kind::kScalarMin || k == kind::kScalarMax; }

// Decisions first, then extremum nodes over decisions and earlier extremum
// nodes; the last node is the objective.
class ExtremumModel {
public:
  ExtremumModel(std::mt19937& rng, std::uint32_t count) : rng_(rng) {
    const std::uint32_t nbDecisions = 2 + count / (1 + pick(3)) + pick(6);
    for (std::uint32_t i = 0; i < nbDecisions; ++i) addDecision();
    const std::uint32_t nbNodes = 1 + pick(4);
    for (std::uint32_t s = 0; s < nbNodes; ++s) addExtremum(s + 1 == nbNodes ? count : kCounts[pick(std::size(kCounts))]);
  }

  KernelDag kernel() const {
    KernelDag k = buildKernel(rows_, {{static_cast<NodeIndex>(rows_.size() - 1), 0}}, 1);
    for (NodeIndex n = 0; n < k.nbNodes; ++n) k.failable.set(n);
    return k;
  }
  const ModelRow& row(NodeIndex n) const { return rows_[n]; }
  NodeIndex size() const { return static_cast<NodeIndex>(rows_.size()); }

  // A random value within the decision's bounds, on a grid that makes
  // ties (and zeros) frequent.
  double randomValue(NodeIndex n) {
    const ModelRow& r = rows_[n];
    if (r.valueType == kBool) return pick(2);
    const double lo = std::isinf(r.lo) ? -6 : r.lo;
    const double hi = std::isinf(r.hi) ? 6 : r.hi;
    const double step = r.valueType == kFloat ? 0.5 : 1;
    return lo + step * pick(static_cast<std::uint32_t>((hi - lo) / step) + 1);
  }

  std::string describe() const {
    std::ostringstream os;
    for (NodeIndex n = 0; n < rows_.size(); ++n) describeRow(os, n, rows_[n], isExtremum(rows_[n].kind), false);
    return os.str();
  }

private:
  std::uint32_t pick(std::size_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  void addDecision() {
    const std::uint32_t shape = pick(24);
    if (shape < 15) {
      rows_.push_back({kind::kBoolean, kBool, 0, 1});
    } else if (shape < 18) {
      rows_.push_back({kind::kInteger, kInt, -3, 5});
    } else if (shape < 19) {
      rows_.push_back({kind::kInteger, kInt, 2, 2});
    } else if (shape < 20) {
      rows_.push_back({kind::kInteger, kInt, 0, kInf});
    } else if (shape < 21) {
      rows_.push_back({kind::kInteger, kInt, -kInf, 4});
    } else {
      rows_.push_back({kind::kFloat, kFloat, -2.5, 2.5});
    }
  }

  void addExtremum(std::uint32_t n) {
    static constexpr NodeKind kKinds[] = {kind::kMin, kind::kMax, kind::kScalarMin, kind::kScalarMax};
    const NodeKind k = kKinds[pick(4)];
    ModelRow row{k, kInt, -kInf, kInf};
    bool floating = false;
    const bool withRow = isWeighted(k) || pick(4) == 0;  // min and max ignore a row
    const bool halves = pick(3) == 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const NodeIndex c = pick(rows_.size());
      row.children.push_back(c);
      floating = floating || rows_[c].valueType == kFloat;
      if (withRow) {
        const double coefficient = (static_cast<double>(pick(7)) - 3) / (halves ? 2 : 1);
        row.coefficients.push_back(coefficient);
        if (isWeighted(k) && coefficient != std::floor(coefficient)) floating = true;
      }
    }
    if (floating) row.valueType = kFloat;
    switch (pick(4)) {
      case 0: row.constant = isMinimum(k) ? kInf : -kInf; break;
      case 1: row.constant = static_cast<double>(pick(9)) - 4; break;
      default: row.constant = isMinimum(k) ? 50 : -50; break;
    }
    if (pick(3) == 0) {  // bounds the extremum can reach, or stay inside
      row.lo = -static_cast<double>(pick(6));
      row.hi = static_cast<double>(pick(6));
    }
    rows_.push_back(std::move(row));
  }

  std::mt19937& rng_;
  std::vector<ModelRow> rows_;
};

// ---- The predicates, from committed values and static bounds ----

double coefficientOf(const KernelDag& k, NodeIndex node, std::uint32_t p) {
  if (!isWeighted(k.kind[node]) || k.coefficientsOf(node).empty()) return 1;
  return k.coefficientsOf(node)[p];
}

// The committed contribution of position p (the handler reads integer
// operands of a double node as doubles: the same numbers here).
double contribution(const Dag& dag, NodeIndex node, std::uint32_t p) {
  const KernelDag& k = dag.kernel();
  const double x = dag.value(k.child(node, p));
  return isWeighted(k.kind[node]) ? coefficientOf(k, node, p) * x : x;
}

bool isSupport(const Dag& dag, NodeIndex node, std::uint32_t p) {
  return sameValue(contribution(dag, node, p), dag.value(node));
}

// The extremum is a number not yet at the node's bound in its improving
// direction, and the child's best contribution within its bounds passes it.
bool canImprove(const Dag& dag, NodeIndex node, std::uint32_t p) {
  const KernelDag& k = dag.kernel();
  const double v = dag.value(node);
  const NodeIndex x = k.child(node, p);
  const double c = coefficientOf(k, node, p);
  const bool weighted = isWeighted(k.kind[node]);
  if (std::isnan(v)) return false;
  if (isMinimum(k.kind[node])) {
    const double lowest = !weighted ? k.minBound[x] : c > 0 ? c * k.minBound[x] : c * k.maxBound[x];
    return v > k.minBound[node] && !std::isnan(lowest) && v > lowest;
  }
  const double highest = !weighted ? k.maxBound[x] : c > 0 ? c * k.maxBound[x] : c * k.minBound[x];
  return v < k.maxBound[node] && !std::isnan(highest) && v < highest;
}

bool isCandidate(const Dag& dag, NodeIndex node, std::uint32_t p, bool up) {
  const bool supportSide = isMinimum(dag.kernel().kind[node]) == up;
  return supportSide ? isSupport(dag, node, p) : canImprove(dag, node, p);
}

// Empty when every count, rank, membership and draw of the handler of
// `node` agrees with the predicates.
std::string candidateDifference(const Dag& dag, NodeIndex node, std::uint32_t seed) {
  const Node& h = dag.handler(node);
  const std::uint32_t n = dag.kernel().nbChildren(node);
  const bool listed = n > 1024;  // a list hands out its stored order
  for (const bool up : {true, false}) {
    const std::string side = up ? "increase" : "decrease";
    std::vector<std::uint32_t> expected;
    for (std::uint32_t p = 0; p < n; ++p) {
      if (isCandidate(dag, node, p, up)) expected.push_back(p);
      if ((up ? h.isIncreaseCandidate(dag, node, p) : h.isDecreaseCandidate(dag, node, p)) !=
          isCandidate(dag, node, p, up)) {
        return side + " membership of position " + std::to_string(p);
      }
    }
    const std::uint32_t count = up ? h.nbIncreaseCandidates(dag, node) : h.nbDecreaseCandidates(dag, node);
    if (count != expected.size()) return side + " count " + std::to_string(count);
    std::vector<bool> seen(n, false);
    std::vector<std::uint32_t> ranked;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t p = up ? h.increaseCandidateAt(dag, node, k) : h.decreaseCandidateAt(dag, node, k);
      if (p >= n || seen[p] || !isCandidate(dag, node, p, up)) {
        return side + " rank " + std::to_string(k) + " is " + std::to_string(p);
      }
      if (!listed && p != expected[k]) return side + " rank " + std::to_string(k) + " out of order";
      seen[p] = true;
      ranked.push_back(p);
    }
    if ((up ? h.increaseCandidateAt(dag, node, count) : h.decreaseCandidateAt(dag, node, count)) !=
        Node::kNoCandidate) {
      return side + " rank past the count";
    }
    // The draw: rank (count * next state) >> 32, one step for two or more.
    std::uint32_t state = seed;
    const std::uint32_t drawn =
        up ? h.randomIncreaseCandidate(dag, state, node) : h.randomDecreaseCandidate(dag, state, node);
    RandomGenerator replay(seed);
    const std::uint32_t rank = replay.below(count);
    if (count == 0 ? drawn != Node::kNoCandidate : drawn != ranked[rank]) return side + " draw";
    if (state != replay.state()) return side + " draw steps";
  }
  return "";
}

// How many times decision d occurs among the leaves below `node`.
std::uint32_t occurrences(const KernelDag& k, NodeIndex node, NodeIndex d) {
  if (node == d) return 1;
  std::uint32_t total = 0;
  for (std::uint32_t p = 0; p < k.nbChildren(node); ++p) total += occurrences(k, k.child(node, p), d);
  return total;
}

// The node's value sits at its upper (lower) bound, strictly away from the
// other one; floats within 1e-6 count as at it.
bool atBound(const Dag& dag, NodeIndex node, bool upper) {
  const KernelDag& k = dag.kernel();
  const double v = dag.value(node);
  const double at = upper ? k.maxBound[node] : k.minBound[node];
  const double other = upper ? k.minBound[node] : k.maxBound[node];
  const bool reached = upper ? v >= at : v <= at;
  const bool away = upper ? v > other : v < other;
  if (k.valueType[node] != kFloat) return reached && away;
  return (reached || approxEqual(v, at, 1e-6)) && away && !approxEqual(v, other, 1e-6);
}

enum class Ask { Decreasing, Increasing, Changing };

struct FinderCounts {
  int found = 0;   // decisions found and applied
  int strict = 0;  // of which asked directly of a child that can pass the extremum
};

// Asks the finder; when it finds a decision, applies its flip, evaluates and
// compares, then rolls back. Empty when the answer is sound.
std::string finderDifference(Dag& dag, NodeIndex node, Ask ask, std::uint32_t seed, FinderCounts& counts) {
  const KernelDag& k = dag.kernel();
  std::uint32_t state = seed;
  NodeIndex decision = ~NodeIndex{0};
  bool found = false;
  switch (ask) {
    case Ask::Decreasing: found = dag.findDecreasingDecision(node, decision, state); break;
    case Ask::Increasing: found = dag.findIncreasingDecision(node, decision, state); break;
    case Ask::Changing: found = dag.findChangingDecision(node, decision, state); break;
  }
  const double v = dag.value(node);
  bool up = ask == Ask::Increasing;
  if (ask == Ask::Changing) {
    const bool upper = atBound(dag, node, true);
    const bool lower = atBound(dag, node, false);
    if (std::isnan(v) || (!upper && !lower)) {
      if (found || state != seed) return "a change found or drawn inside the bounds";
      return "";
    }
    up = lower;
  }
  if (std::isnan(v)) return found ? "a decision for a NaN node" : "";
  if (!found) return "";
  ++counts.found;
  if (k.valueType[decision] != kBool) return "decision n" + std::to_string(decision) + " is not a boolean";
  const std::uint32_t times = occurrences(k, node, decision);
  if (times == 0) return "decision n" + std::to_string(decision) + " is not below the node";
  // Whether the decision was asked directly, as a child that can pass the
  // extremum (a walk over the improve candidates with a non-zero weight).
  bool strict = false;
  if (times == 1 && isMinimum(k.kind[node]) != up) {
    for (std::uint32_t p = 0; p < k.nbChildren(node); ++p) {
      if (k.child(node, p) == decision) strict = canImprove(dag, node, p) && coefficientOf(k, node, p) != 0;
    }
  }
  dag.setScalarValue(decision, 1 - dag.value(decision));
  if (!dag.evaluateUpToLevel({k.nbPriorities, false})) return "evaluation failed";
  const double after = dag.tValue(node);
  dag.rollback();
  if (times != 1) return "";  // several paths may pull both ways
  const bool weak = up ? geqSignedZero(after, v) : leqSignedZero(after, v);
  if (!weak) return "the move went the wrong way: " + show(v) + " to " + show(after);
  if (strict) {
    ++counts.strict;
    if (up ? !(after > v) : !(after < v)) return "an improving child did not pass: " + show(v) + " to " + show(after);
  }
  return "";
}

TEST(NodeScalarMinMaxCandidatesOracleTest, CandidatesAndFindersFollowTheCommittedState) {
  std::mt19937 rng(20261219);
  int checkedNodes = 0;
  FinderCounts counts;
  for (int round = 0; round < 150; ++round) {
    ExtremumModel model(rng, kCounts[static_cast<std::size_t>(round) % std::size(kCounts)]);
    const KernelDag kernel = model.kernel();
    Dag dag(kernel, nullptr, DagSettings{});
    const AgregatedCategory& decisions = kernel.aggregate(KernelAggregate::Decisions);
    std::ostringstream moves;
    const auto context = [&] { return "model:\n" + model.describe() + "moves:\n" + moves.str(); };

    for (int step = 0; step < 25; ++step) {
      const int nbChanges = 1 + static_cast<int>(rng() % 4);
      moves << "  move " << step << ":";
      for (int c = 0; c < nbChanges; ++c) {
        const NodeIndex d = decisions.at(static_cast<std::uint32_t>(rng() % decisions.count()));
        const double x = model.randomValue(d);
        dag.setScalarValue(d, x);
        moves << " n" << d << "=" << show(x);
      }
      ASSERT_TRUE(dag.evaluateUpToLevel({kernel.nbPriorities, false})) << context();
      if (rng() % 3 == 0) {
        moves << " rollback\n";
        dag.rollback();
        continue;
      }
      moves << " commit\n";
      dag.commit();
      for (NodeIndex n = 0; n < model.size(); ++n) {
        if (!isExtremum(kernel.kind[n])) continue;
        ASSERT_EQ(candidateDifference(dag, n, static_cast<std::uint32_t>(rng())), "") << "n" << n << "\n" << context();
        for (const Ask ask : {Ask::Decreasing, Ask::Increasing, Ask::Changing}) {
          const std::uint32_t seed = static_cast<std::uint32_t>(rng());
          ASSERT_EQ(finderDifference(dag, n, ask, seed, counts), "")
              << "n" << n << " finder " << int(ask) << " seed " << seed << "\n" << context();
        }
        ++checkedNodes;
      }
    }
  }
  EXPECT_GT(checkedNodes, 2000);
  EXPECT_GT(counts.found, 1000);
  EXPECT_GT(counts.strict, 200);
}

}  // namespace node_scalar_min_max_candidates_oracle_test
}  // namespace vorlan
