// Random boolean sub-models for the constraint-tracking oracles, the
// recomputation of every tracked node's value and abilities from the
// committed decisions plus the virtual flips, and a run that holds a model,
// its context, an enabled table and the structure owning the trackers.
// verify() reports the first disagreement between the trackers and the
// recomputation (an empty string when there is none).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/tracking/AndOrTrackers.h"
#include "localsearch/tracking/ComparisonTrackers.h"
#include "localsearch/tracking/ConstraintTracking.h"
#include "localsearch/tracking/SumTrackerFrame.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_tracking_oracle {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;
using testing_moves::Row;

inline constexpr std::uint8_t B = KernelDag::kBooleanType;
inline constexpr std::uint8_t I = KernelDag::kIntegerType;
inline constexpr std::uint8_t F = KernelDag::kFloatType;

// --- Random models ---------------------------------------------------------------

struct ModelBuilder {
  explicit ModelBuilder(std::mt19937& g) : g(g) {}

  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(g() % n); }
  bool coin(std::uint32_t inN) { return below(inN) == 0; }

  NodeIndex add(Row row) {
    spec.rows.push_back(std::move(row));
    return static_cast<NodeIndex>(spec.rows.size() - 1);
  }
  NodeIndex constant(std::uint8_t type, double x) { return add({kind::kConstant, type, x, x, {}, {}, x}); }

  // k distinct members of the pool, in increasing order.
  std::vector<NodeIndex> pick(const std::vector<NodeIndex>& pool, std::uint32_t k) {
    std::vector<NodeIndex> chosen = pool;
    std::shuffle(chosen.begin(), chosen.end(), g);
    chosen.resize(std::min<std::size_t>(k, chosen.size()));
    std::sort(chosen.begin(), chosen.end());
    return chosen;
  }
  // Boolean-valued children for an operator: decisions and operator
  // results, now and then a boolean constant.
  std::vector<NodeIndex> booleanChildren(std::uint32_t k) {
    std::vector<NodeIndex> children = pick(bools, k);
    if (coin(5)) {
      const NodeIndex c = coin(2) ? trueConstant : falseConstant;
      if (std::find(children.begin(), children.end(), c) == children.end()) children.push_back(c);
      std::sort(children.begin(), children.end());
    }
    return children;
  }

  KernelSpec build() {
    const std::uint32_t nbDecisions = 3 + below(6);
    for (std::uint32_t i = 0; i < nbDecisions; ++i) bools.push_back(add({kind::kBoolean, B, 0, 1}));
    falseConstant = constant(B, 0);
    trueConstant = constant(B, 1);
    halfConstant = constant(F, 0.5);
    const std::uint32_t nbOperators = 4 + below(12);
    for (std::uint32_t op = 0; op < nbOperators; ++op) addOperator();
    // The last operator is a constraint when it is boolean, every other
    // boolean operator with probability 1/2.
    for (std::size_t i = 0; i < booleanOperators.size(); ++i) {
      if (i + 1 == booleanOperators.size() || coin(2)) spec.constraints.push_back(booleanOperators[i]);
    }
    spec.objectives = {0};
    spec.directions = {0};
    return spec;
  }

  void addOperator() {
    switch (below(9)) {
      case 0:
      case 1: {
        const bool isAnd = coin(2);
        const std::vector<NodeIndex> children = booleanChildren(1 + below(4));
        addBoolean({isAnd ? kind::kAnd : kind::kOr, B, 0, 1, children});
        return;
      }
      case 2: {
        const std::vector<NodeIndex> children = booleanChildren(1 + below(4));
        ints.push_back(add({kind::kSum, I, 0, static_cast<double>(children.size()), children}));
        return;
      }
      case 3: {
        const std::vector<NodeIndex> children = booleanChildren(1 + below(4));
        std::vector<double> coefficients;
        double lo = 0;
        double hi = 0;
        for (std::size_t i = 0; i < children.size(); ++i) {
          const double c = static_cast<double>(below(7)) - 3;
          coefficients.push_back(c);
          (c < 0 ? lo : hi) += c;
        }
        ints.push_back(add({kind::kScalarSum, I, lo, hi, children, coefficients}));
        return;
      }
      case 4: {
        std::vector<NodeIndex> children = booleanChildren(1 + below(3));
        children.push_back(halfConstant);
        std::sort(children.begin(), children.end());
        doubles.push_back(add({kind::kSum, F, 0, static_cast<double>(children.size()), children}));
        return;
      }
      case 5: {
        const std::vector<NodeIndex> children = booleanChildren(1 + below(4));
        static constexpr double kWeights[] = {-1.5, -0.75, -0.25, 0, 0.5, 1.25, 2.5};
        std::vector<double> coefficients;
        double lo = 0;
        double hi = 0;
        for (std::size_t i = 0; i < children.size(); ++i) {
          const double c = kWeights[below(7)];
          coefficients.push_back(c);
          (c < 0 ? lo : hi) += c;
        }
        doubles.push_back(add({kind::kScalarSum, F, lo, hi, children, coefficients}));
        return;
      }
      case 6:
      case 7: {
        // Integer sides: sums, now and then any boolean node as well.
        std::vector<NodeIndex> sides = ints;
        if (coin(3)) sides.insert(sides.end(), bools.begin(), bools.end());
        if (sides.empty()) return addOperator();
        const auto nbSides = static_cast<std::uint32_t>(sides.size());
        const NodeIndex a = sides[below(nbSides)];
        const NodeIndex b = coin(3) ? sides[below(nbSides)] : constant(I, static_cast<double>(below(6)) - 2);
        if (a == b) return addOperator();
        static constexpr NodeKind kKinds[] = {kind::kLeq, kind::kGeq, kind::kEq};
        addBoolean({kKinds[below(3)], B, 0, 1, coin(2) ? std::vector<NodeIndex>{a, b} : std::vector<NodeIndex>{b, a}});
        return;
      }
      default: {
        if (doubles.empty()) return addOperator();
        const NodeIndex a = doubles[below(static_cast<std::uint32_t>(doubles.size()))];
        const NodeIndex b = constant(F, 0.25 * (static_cast<double>(below(13)) - 4));
        static constexpr NodeKind kKinds[] = {kind::kDoubleLeq, kind::kDoubleGeq, kind::kDoubleEq};
        addBoolean({kKinds[below(3)], B, 0, 1, coin(2) ? std::vector<NodeIndex>{a, b} : std::vector<NodeIndex>{b, a}});
        return;
      }
    }
  }
  void addBoolean(Row row) {
    const NodeIndex node = add(std::move(row));
    bools.push_back(node);
    booleanOperators.push_back(node);
  }

  std::mt19937& g;
  KernelSpec spec;
  std::vector<NodeIndex> bools;  // boolean-valued nodes usable as children
  std::vector<NodeIndex> ints;
  std::vector<NodeIndex> doubles;
  std::vector<NodeIndex> booleanOperators;
  NodeIndex falseConstant = 0;
  NodeIndex trueConstant = 0;
  NodeIndex halfConstant = 0;
};

inline std::string kindName(NodeKind k) {
  switch (k) {
    case kind::kBoolean: return "bool";
    case kind::kConstant: return "const";
    case kind::kAnd: return "and";
    case kind::kOr: return "or";
    case kind::kSum: return "sum";
    case kind::kScalarSum: return "scalar_sum";
    case kind::kLeq: return "leq";
    case kind::kGeq: return "geq";
    case kind::kEq: return "eq";
    case kind::kDoubleLeq: return "double_leq";
    case kind::kDoubleGeq: return "double_geq";
    case kind::kDoubleEq: return "double_eq";
    default: return "kind " + std::to_string(k);
  }
}

inline std::string describe(const KernelDag& kernel, const ConstraintNodeTable& table) {
  std::ostringstream os;
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    os << "  " << node << " = " << kindName(kernel.kind[node]) << (kernel.valueType[node] == F ? " (double)" : "");
    if (kernel.kind[node] == kind::kConstant) os << " " << kernel.extraAsDouble(node);
    os << "(";
    const auto children = kernel.childrenOf(node);
    const auto coefficients = kernel.coefficientsOf(node);
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (i > 0) os << ", ";
      if (i < coefficients.size()) os << coefficients[i] << "*";
      os << children[i];
    }
    os << ")" << (kernel.constraintIndex[node] >= 0 ? " constraint" : "") << " rank " << kernel.rank[node];
    if (table.indexOfNode(node) >= 0) os << " tracker " << table.indexOfNode(node);
    os << "\n";
  }
  return os.str();
}

// --- Recomputation ---------------------------------------------------------------

inline bool nearZero(double x) { return std::fabs(x) <= 2e-6; }

// Node values from the committed decisions plus the flips.
class Recomputation {
public:
  Recomputation(const Dag& dag, const AutonomousStructure& structure)
      : dag_(dag), kernel_(dag.kernel()), structure_(structure), values_(dag.kernel().nbNodes, std::nan("")),
        known_(dag.kernel().nbNodes, false) {}

  double value(NodeIndex node) {
    if (!known_[node]) {
      values_[node] = compute(node);
      known_[node] = true;
    }
    return values_[node];
  }

private:
  double compute(NodeIndex node) {
    const auto children = kernel_.childrenOf(node);
    const auto coefficients = kernel_.coefficientsOf(node);
    switch (kernel_.kind[node]) {
      case kind::kBoolean: {
        const NodeCategory& decisions = kernel_.category(KernelCategory::BooleanDecisions);
        const double x = dag_.value(node);
        const bool committed = std::isnan(x) || x != 0;
        return committed != structure_.flippedDecisions().contains(decisions.indexOf(node)) ? 1 : 0;
      }
      case kind::kConstant: return dag_.value(node);
      case kind::kAnd:
        return std::all_of(children.begin(), children.end(), [&](NodeIndex c) { return value(c) != 0; }) ? 1 : 0;
      case kind::kOr:
        return std::any_of(children.begin(), children.end(), [&](NodeIndex c) { return value(c) != 0; }) ? 1 : 0;
      case kind::kSum:
      case kind::kScalarSum: {
        double sum = 0;
        for (std::size_t i = 0; i < children.size(); ++i) {
          sum += (coefficients.empty() ? 1.0 : coefficients[i]) * value(children[i]);
        }
        return sum;
      }
      case kind::kLeq: return value(children[1]) - value(children[0]) >= 0 ? 1 : 0;
      case kind::kGeq: return value(children[1]) - value(children[0]) <= 0 ? 1 : 0;
      case kind::kEq: return value(children[1]) - value(children[0]) == 0 ? 1 : 0;
      case kind::kDoubleLeq: {
        const double slack = value(children[1]) - value(children[0]);
        return slack >= 0 || nearZero(slack) ? 1 : 0;
      }
      case kind::kDoubleGeq: {
        const double slack = value(children[1]) - value(children[0]);
        return slack <= 0 || nearZero(slack) ? 1 : 0;
      }
      case kind::kDoubleEq: return nearZero(value(children[1]) - value(children[0])) ? 1 : 0;
      default: return std::nan("");
    }
  }

  const Dag& dag_;
  const KernelDag& kernel_;
  const AutonomousStructure& structure_;
  std::vector<double> values_;
  std::vector<bool> known_;
};

// Membership of position pos in the subset of an or (childrenPosToDecrease)
// or of an and (childrenPosToIncrease) tracker over n children.
inline bool andOrMember(const DynamicConstraintNode& tracker, bool isAnd, std::uint32_t n, std::uint32_t pos) {
  return withSubsetFor(n, [&](auto subset) {
    using S = typename decltype(subset)::type;
    if (isAnd) return dynamic_cast<const DynamicConstraintNodeAnd<S>&>(tracker).childrenPosToIncrease().contains(pos);
    return dynamic_cast<const DynamicConstraintNodeOr<S>&>(tracker).childrenPosToDecrease().contains(pos);
  });
}

inline int signOf(double c) { return std::fabs(c) < 1e-6 ? 0 : (c > 0 ? 1 : -1); }

// Whether a tracked node can be raised (up) and lowered (down), by the
// definitions of the trackers' counts, from the recomputed values: a
// decision rises when 0 and falls when 1; a false or with children rises,
// a true one falls through a tracked child that falls; a true and with
// children falls, a false one rises through a tracked child that rises; a
// sum moves through a tracked child whose move, turned by the weight's
// sign, moves it; a comparison moves only toward the other truth, through
// a tracked side that can move the slack the needed way (an eq that holds
// through any move of a side).
struct Abilities {
  bool up = false;
  bool down = false;
};

class ExpectedAbilities {
public:
  ExpectedAbilities(const KernelDag& kernel, const ConstraintNodeTable& table, Recomputation& values)
      : kernel_(kernel), table_(table), values_(values), known_(kernel.nbNodes, false), abilities_(kernel.nbNodes) {}

  // An untracked node (a constant) cannot move.
  Abilities of(NodeIndex node) {
    if (table_.indexOfNode(node) < 0) return {};
    if (!known_[node]) {
      abilities_[node] = compute(node);
      known_[node] = true;
    }
    return abilities_[node];
  }

  // The weight sign of the child at pos for the node's sum-like tracker.
  int sign(NodeIndex node, std::uint32_t pos) const {
    const auto coefficients = kernel_.coefficientsOf(node);
    return kernel_.kind[node] == kind::kScalarSum ? signOf(coefficients[pos]) : 1;
  }

private:
  Abilities compute(NodeIndex node) {
    const auto children = kernel_.childrenOf(node);
    const auto n = static_cast<std::uint32_t>(children.size());
    const double v = values_.value(node);
    Abilities a;
    switch (kernel_.kind[node]) {
      case kind::kBoolean: return {v == 0, v != 0};
      case kind::kOr:
        a.up = v == 0 && n > 0;
        for (const NodeIndex c : children) a.down = a.down || of(c).down;
        return a;
      case kind::kAnd:
        a.down = v != 0 && n > 0;
        for (const NodeIndex c : children) a.up = a.up || of(c).up;
        return a;
      case kind::kSum:
      case kind::kScalarSum:
        for (std::uint32_t pos = 0; pos < n; ++pos) {
          const Abilities c = of(children[pos]);
          const int sg = sign(node, pos);
          a.up = a.up || (sg > 0 && c.up) || (sg < 0 && c.down);
          a.down = a.down || (sg > 0 && c.down) || (sg < 0 && c.up);
        }
        return a;
      default: break;
    }
    // A comparison over (x, y): the slack y - x rises with y and falls with x.
    const Abilities x = of(children[0]);
    const Abilities y = of(children[1]);
    const bool slackCanRise = y.up || x.down;
    const bool slackCanFall = y.down || x.up;
    const double slack = values_.value(children[1]) - values_.value(children[0]);
    const NodeKind k = kernel_.kind[node];
    const bool isEq = k == kind::kEq || k == kind::kDoubleEq;
    const bool isLeq = k == kind::kLeq || k == kind::kDoubleLeq;
    // Making it true raises the slack for <=, lowers it for >=, and for ==
    // moves it toward 0.
    const bool trueRaises = isLeq || (isEq && slack < 0);
    if (v == 0) {
      a.up = trueRaises ? slackCanRise : slackCanFall;
    } else if (isEq) {
      a.down = slackCanRise || slackCanFall;
    } else {
      a.down = trueRaises ? slackCanFall : slackCanRise;
    }
    return a;
  }

  const KernelDag& kernel_;
  const ConstraintNodeTable& table_;
  Recomputation& values_;
  std::vector<bool> known_;
  std::vector<Abilities> abilities_;
};

// --- The run ---------------------------------------------------------------------

struct TrackedRun {
  explicit TrackedRun(const KernelSpec& spec)
      : kernel(buildKernel(spec)), table(kernel, true), dag(kernel, nullptr, DagSettings{}) {}

  void start(std::mt19937& g) {
    const NodeCategory& decisions = kernel.category(KernelCategory::BooleanDecisions);
    for (std::uint32_t p = 0; p < decisions.count(); ++p) dag.setScalarValue(decisions.at(p), g() % 2);
    dag.commit();
    structure = std::make_unique<AutonomousStructure>(dag, table, random, targeting);
  }

  // The tracked nodes by the table's rules: up to rank 4, of a tracked
  // kind, all children tracked (bottom-up); then, from the top down, a node
  // that is no constraint only under a tracked parent. Constants are
  // admitted but get no tracker.
  std::string verifyTable() const {
    const std::uint32_t maxRank = std::min<std::uint32_t>(static_cast<std::uint32_t>(kernel.nodesByRank.size()) - 1, 4);
    std::vector<bool> tracked(kernel.nbNodes, false);
    static constexpr NodeKind kTracked[] = {kind::kBoolean, kind::kAnd, kind::kConstant, kind::kEq,
                                            kind::kGeq, kind::kLeq, kind::kOr, kind::kScalarSum,
                                            kind::kSum, kind::kDoubleEq, kind::kDoubleGeq, kind::kDoubleLeq};
    for (std::uint32_t r = 0; r <= maxRank; ++r) {
      for (const NodeIndex node : kernel.nodesByRank[r]) {
        if (std::find(std::begin(kTracked), std::end(kTracked), kernel.kind[node]) == std::end(kTracked)) continue;
        const auto children = kernel.childrenOf(node);
        tracked[node] = std::all_of(children.begin(), children.end(), [&](NodeIndex c) { return tracked[c]; });
      }
    }
    for (std::uint32_t r = maxRank + 1; r-- > 0;) {
      for (const NodeIndex node : kernel.nodesByRank[r]) {
        if (!tracked[node] || kernel.constraintIndex[node] >= 0) continue;
        const auto parents = kernel.parentsOf(node);
        tracked[node] = std::any_of(parents.begin(), parents.end(), [&](NodeIndex q) { return tracked[q]; });
      }
    }
    for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
      const bool expected = tracked[node] && kernel.kind[node] != kind::kConstant;
      if ((table.indexOfNode(node) >= 0) != expected) {
        return "node " + std::to_string(node) + (expected ? " is not tracked" : " is tracked");
      }
      if (!expected) continue;
      const StaticConstraintNode& staticNode = table.node(static_cast<std::uint32_t>(table.indexOfNode(node)));
      const bool isOr = dynamic_cast<const StaticConstraintNodeOr*>(&staticNode) != nullptr;
      const bool isAnd = dynamic_cast<const StaticConstraintNodeAnd*>(&staticNode) != nullptr;
      if (isOr != (kernel.kind[node] == kind::kOr) || isAnd != (kernel.kind[node] == kind::kAnd)) {
        return "node " + std::to_string(node) + " has the static node of another kind";
      }
    }
    return {};
  }

  // The first disagreement with the recomputation, or an empty string.
  std::string verify() const {
    Recomputation expected(dag, *structure);
    ExpectedAbilities abilities(kernel, table, expected);
    std::set<std::uint32_t> violated;
    for (std::uint32_t i = 0; i < structure->nbTrackers(); ++i) {
      const DynamicConstraintNode& tracker = structure->tracker(i);
      const NodeIndex node = table.node(i).node();
      const double value = expected.value(node);
      std::ostringstream os;
      if (kernel.valueType[node] == F) {
        if (tracker.doubleValue() != value || tracker.intValue() != 0) {
          os << "tracker " << i << " (node " << node << ") holds " << tracker.doubleValue() << ", expected " << value;
        }
      } else if (static_cast<double>(tracker.intValue()) != value) {
        os << "tracker " << i << " (node " << node << ") holds " << tracker.intValue() << ", expected " << value;
      }
      if (os.tellp() > 0) return os.str();
      if (kernel.constraintIndex[node] >= 0 && value == 0) violated.insert(i);
      // Every position raises a false or and lowers a true and.
      const std::uint32_t n = kernel.nbChildren(node);
      if ((kernel.kind[node] == kind::kOr && tracker.nbIncreasing() != (value == 0 ? n : 0)) ||
          (kernel.kind[node] == kind::kAnd && tracker.nbDecreasing() != (value != 0 ? n : 0))) {
        return "tracker " + std::to_string(i) + " (node " + std::to_string(node) + ") counts " +
               std::to_string(tracker.nbIncreasing()) + " ways up and " + std::to_string(tracker.nbDecreasing()) +
               " ways down";
      }
      const Abilities want = abilities.of(node);
      if ((tracker.nbIncreasing() != 0) != want.up || (tracker.nbDecreasing() != 0) != want.down) {
        return "tracker " + std::to_string(i) + " (node " + std::to_string(node) + ") counts " +
               std::to_string(tracker.nbIncreasing()) + " ways up and " + std::to_string(tracker.nbDecreasing()) +
               " ways down, expected " + (want.up ? "some" : "none") + " up and " + (want.down ? "some" : "none") +
               " down";
      }
      if (tracker.sentCanIncrease() != want.up || tracker.sentCanDecrease() != want.down) {
        return "tracker " + std::to_string(i) + " (node " + std::to_string(node) + ") last sent up " +
               std::to_string(tracker.sentCanIncrease()) + " and down " + std::to_string(tracker.sentCanDecrease());
      }
      if (std::string s = verifySubsets(i, abilities); !s.empty()) return s;
      try {
        tracker.check();
      } catch (const KernelError& e) {
        return "tracker " + std::to_string(i) + " (node " + std::to_string(node) + ") fails its check: " + e.what();
      }
    }
    const IndexedPermutation& v = structure->violatedConstraints();
    const std::set<std::uint32_t> held(v.items(), v.items() + v.top());
    if (held != violated) {
      std::ostringstream os;
      os << "violated constraints {";
      for (std::uint32_t i : held) os << " " << i;
      os << " }, expected {";
      for (std::uint32_t i : violated) os << " " << i;
      os << " }";
      return os.str();
    }
    return {};
  }

  // The subsets of the n-ary trackers: a tracked position of non-zero
  // weight is a member exactly when its child can move the node that way;
  // an untracked position or one of weight zero is never a member.
  std::string verifySubsets(std::uint32_t index, ExpectedAbilities& abilities) const {
    const DynamicConstraintNode& tracker = structure->tracker(index);
    const NodeIndex node = table.node(index).node();
    const NodeKind k = kernel.kind[node];
    const auto children = kernel.childrenOf(node);
    const auto n = static_cast<std::uint32_t>(children.size());
    const auto* sumLike = dynamic_cast<const SumLikeTracker*>(&tracker);
    if (k != kind::kAnd && k != kind::kOr && sumLike == nullptr) return {};
    for (std::uint32_t pos = 0; pos < n; ++pos) {
      const NodeIndex child = children[pos];
      const int sign = sumLike != nullptr ? abilities.sign(node, pos) : 1;
      const Abilities c = abilities.of(child);
      // The memberships held and wanted in the node's raising and lowering
      // subsets (an or keeps only the lowering one, an and the raising one).
      bool memberUp = false;
      bool memberDown = false;
      bool wantUp = false;
      bool wantDown = false;
      if (sumLike != nullptr) {
        memberUp = sumLike->raisesThrough(pos);
        memberDown = sumLike->lowersThrough(pos);
        wantUp = (sign > 0 && c.up) || (sign < 0 && c.down);
        wantDown = (sign > 0 && c.down) || (sign < 0 && c.up);
      } else if (k == kind::kAnd) {
        memberUp = andOrMember(tracker, true, n, pos);
        wantUp = c.up;
      } else {
        memberDown = andOrMember(tracker, false, n, pos);
        wantDown = c.down;
      }
      if (memberUp != wantUp || memberDown != wantDown) {
        std::ostringstream os;
        os << "tracker " << index << " (node " << node << "), child position " << pos << " (node " << child
           << "): raising member " << memberUp << ", expected " << wantUp << "; lowering member " << memberDown
           << ", expected " << wantDown;
        return os.str();
      }
    }
    return {};
  }

  KernelDag kernel;
  ConstraintNodeTable table;
  Dag dag;
  RandomGenerator random{1};
  TargetingManager targeting{dag, random};
  std::unique_ptr<AutonomousStructure> structure;
};

}  // namespace vorlan::testing_tracking_oracle
