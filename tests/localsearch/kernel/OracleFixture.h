// Random kernel models and the state comparisons of the incremental
// evaluation tests: a model generator over the operators the node factory
// serves, snapshots of a context's values, partition and summaries, and a
// context evaluated from scratch on given decision values.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_oracle {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelObjective;
using testing_engine::ModelRow;

inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// Stricter than ==: -0.0 differs from 0.0, while a NaN equals a NaN with the same bits.
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline std::string show(double x) {
  if (x == 0 && std::signbit(x)) return "-0";
  // The default precision is six digits, so two values that sameBits tells apart can print alike.
  std::ostringstream os;
  os << x;
  return os.str();
}

// A random model over boolean, integer and float decisions and the operators
// the node factory serves; some nodes are checked with random bounds, a few
// numeric nodes are objectives.
class RandomModel {
public:
  // Rows are appended so that children always have lower indices than their parents: 2 to 7
  // decisions, one constant, then 3 to 22 expressions over what exists so far. Bounds and
  // objectives are drawn last, once all rows are known. The generator is held by reference and
  // advances, so the next model built from it differs.
  explicit RandomModel(std::mt19937& rng) : rng_(rng) {
    const int nbDecisions = 2 + pick(6);
    for (int i = 0; i < nbDecisions; ++i) {
      switch (pick(3)) {
        case 0: add({kind::kBoolean, kBool, 0, 1}); break;
        case 1: add({kind::kInteger, kInt, -4, 4}); break;
        default: add({kind::kFloat, kFloat, -3, 3}); break;
      }
    }
    // Guarantees an integer row, so anyInteger finds a candidate even if all decisions are floats.
    // It sits at index nbDecisions, which is why the loops below start one further.
    add({kind::kConstant, kInt, 2, 2, {}, {}, 2});
    const int nbExpressions = 3 + pick(20);
    for (int i = 0; i < nbExpressions; ++i) addExpression();
    // Checked nodes: comparisons must hold, numeric nodes get a random range.
    for (NodeIndex n = static_cast<NodeIndex>(nbDecisions) + 1; n < rows_.size(); ++n) {
      if (pick(3) != 0) continue;
      ModelRow& row = rows_[n];
      row.constraint = true;
      if (row.valueType == kBool) {
        // A checked boolean node must be true, so both bounds are 1.
        row.lo = row.hi = 1;
      } else {
        // The lower bound is -2 to -5 and the width 0 to 5: draws of 1 and 4 give -3 to 1, or -3
        // to 1.375 for a float. The added 0.375 keeps a float range from shrinking to a single
        // point.
        row.lo = -2 - pick(4);
        row.hi = row.lo + pick(6);
        if (row.valueType == kFloat) row.hi += 0.375;
      }
    }
    const std::uint32_t nbObjectives = 1 + pick(3);
    std::vector<NodeIndex> numeric;
    for (NodeIndex n = static_cast<NodeIndex>(nbDecisions) + 1; n < rows_.size(); ++n) {
      if (rows_[n].valueType != kBool) numeric.push_back(n);
    }
    // If every expression is boolean, the first decision serves as objective, whatever its type.
    if (numeric.empty()) numeric.push_back(0);
    for (std::uint32_t i = 0; i < nbObjectives; ++i) {
      // The same node can be drawn for several objectives, even with opposite directions.
      objectives_.push_back({numeric[pick(static_cast<int>(numeric.size()))], pick(2)});
    }
    nbPriorities_ = nbObjectives;
  }

  KernelDag kernel() const { return buildKernel(rows_, objectives_, nbPriorities_); }
  std::uint32_t nbPriorities() const { return nbPriorities_; }

  std::string describe() const {
    std::ostringstream os;
    for (NodeIndex n = 0; n < rows_.size(); ++n) {
      const ModelRow& r = rows_[n];
      os << "  n" << n << " kind " << int(r.kind) << " type " << int(r.valueType) << " [" << r.lo << ", " << r.hi
         << "]" << (r.constraint ? " checked" : "") << " (";
      for (std::size_t k = 0; k < r.children.size(); ++k) {
        os << (k ? ", " : "") << "n" << r.children[k];
        // Coefficients are read by child position, so a row that has them needs one for each
        // child.
        if (!r.coefficients.empty()) os << "*" << r.coefficients[k];
      }
      os << ")";
      if (r.constant != 0) os << " const " << r.constant;
      os << "\n";
    }
    for (const ModelObjective& o : objectives_) {
      os << "  objective n" << o.node << (o.direction ? " max" : " min") << "\n";
    }
    return os.str();
  }

private:
  // Gives 0 to n - 1. n must be positive, since zero would be a division by zero.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  void add(ModelRow row) { rows_.push_back(std::move(row)); }

  // Picks among the rows of the wanted type. orLower also admits smaller type codes, so a boolean
  // can stand where an integer is wanted. At least one row must qualify, because an empty
  // candidate list would reach pick(0).
  NodeIndex anyOf(std::uint8_t wanted, bool orLower) {
    std::vector<NodeIndex> candidates;
    for (NodeIndex n = 0; n < rows_.size(); ++n) {
      const std::uint8_t t = rows_[n].valueType;
      if (t == wanted || (orLower && t < wanted)) candidates.push_back(n);
    }
    return candidates[pick(static_cast<int>(candidates.size()))];
  }
  NodeIndex anyScalar() { return static_cast<NodeIndex>(pick(static_cast<int>(rows_.size()))); }
  NodeIndex anyInteger() { return anyOf(kInt, true); }
  // Float if one child is float, otherwise integer, even when all children are boolean.
  std::uint8_t typeOf(const std::vector<NodeIndex>& children) const {
    std::uint8_t t = kInt;
    for (NodeIndex c : children) {
      if (rows_[c].valueType == kFloat) t = kFloat;
    }
    return t;
  }

  void addExpression() {
    // Cases 9 to 11 draw a boolean child and would find no candidate without one. The draw then
    // stops at 8; cases 4, 5 and 8 can still add the first boolean row.
    const bool haveBool = [this] {
      for (const ModelRow& r : rows_) {
        if (r.valueType == kBool) return true;
      }
      return false;
    }();
    switch (pick(haveBool ? 12 : 9)) {
      case 0: {
        std::vector<NodeIndex> c{anyInteger(), anyInteger(), anyInteger()};
        add({kind::kSum, kInt, -kInf, kInf, c, {}, static_cast<double>(pick(3))});
        break;
      }
      case 1: {
        std::vector<NodeIndex> c{anyScalar(), anyScalar()};
        // The first coefficient is 0.5, 1, 1.5 or 2. These and the other two numbers are exact in
        // binary, so they bring no rounding of their own.
        add({kind::kScalarSum, kFloat, -kInf, kInf, c, {0.5 * (1 + pick(4)), -1.25}, 0.125});
        break;
      }
      case 2: {
        std::vector<NodeIndex> c{anyScalar(), anyScalar(), anyScalar()};
        add({pick(2) ? kind::kMin : kind::kMax, typeOf(c), -kInf, kInf, c});
        break;
      }
      // The constant is a factor of the product, so it is set to the neutral 1.
      case 3: add({kind::kProduct, kInt, -kInf, kInf, {anyInteger(), anyInteger()}, {}, 1}); break;
      case 4: {
        static constexpr NodeKind kComparisons[] = {kind::kEq, kind::kLeq, kind::kGeq,
                                                    kind::kNeq, kind::kLt, kind::kGt};
        add({kComparisons[pick(6)], kBool, 0, 1, {anyInteger(), anyInteger()}});
        break;
      }
      case 5: add({pick(2) ? kind::kDoubleLeq : kind::kDoubleEq, kBool, 0, 1, {anyScalar(), anyScalar()}}); break;
      case 6: {
        const NodeIndex c = anyScalar();
        add({kind::kAbs, rows_[c].valueType == kFloat ? kFloat : kInt, -kInf, kInf, {c}});
        break;
      }
      case 7: {
        std::vector<NodeIndex> c{anyScalar(), anyScalar()};
        add({kind::kDistance, typeOf(c), -kInf, kInf, c});
        break;
      }
      case 8: add({kind::kNot, kBool, 0, 1, {anyInteger()}}); break;
      case 9: add({pick(2) ? kind::kAnd : kind::kOr, kBool, 0, 1, {anyOf(kBool, false), anyOf(kBool, false)}}); break;
      case 10: {
        // The condition is the first child and must be boolean; the type of the node follows from
        // the two branches alone.
        const NodeIndex cond = anyOf(kBool, false);
        std::vector<NodeIndex> branches{anyScalar(), anyScalar()};
        add({kind::kIf, typeOf(branches), -kInf, kInf, {cond, branches[0], branches[1]}});
        break;
      }
      default: add({kind::kNot, kBool, 0, 1, {anyOf(kBool, false)}}); break;
    }
  }

  std::mt19937& rng_;
  std::vector<ModelRow> rows_;
  std::vector<ModelObjective> objectives_;
  std::uint32_t nbPriorities_ = 0;
};

// Everything the comparison covers, read from a context.
struct State {
  // The three vectors are indexed by node, so states are comparable only between contexts of the
  // same kernel.
  std::vector<double> values;
  std::vector<double> tValues;
  std::vector<std::uint32_t> blocks;
  ViolationSummary committed;
  ViolationSummary tentative;
};

// Copies everything out, so the snapshot stays unchanged when the context moves on.
inline State stateOf(const Dag& dag) {
  State s;
  const KernelDag& k = dag.kernel();
  for (NodeIndex n = 0; n < k.nbNodes; ++n) {
    s.values.push_back(dag.value(n));
    s.tValues.push_back(dag.tValue(n));
    s.blocks.push_back(dag.commitEngine().violationPartition().blockOf(n));
  }
  s.committed = dag.commitEngine().committedSummary();
  s.tentative = dag.commitEngine().tentativeSummary();
  return s;
}

// Empty when equal, else the first difference.
inline std::string summaryDifference(const ViolationSummary& a, const ViolationSummary& b) {
  // Counts are compared with == and violations by their bits, so even a zero of the other sign is
  // a difference. The text shows both summaries whole and does not single out the field.
  const bool same = a.violatedConstraints == b.violatedConstraints && a.violatedCount == b.violatedCount &&
                    a.violatedAtLevelZero == b.violatedAtLevelZero &&
                    a.violatedPartitionLike == b.violatedPartitionLike &&
                    a.violatedEqualityLike == b.violatedEqualityLike && sameBits(a.intViolation, b.intViolation) &&
                    sameBits(a.doubleViolation.value(), b.doubleViolation.value()) &&
                    sameBits(a.partitionViolation, b.partitionViolation) &&
                    sameBits(a.equalityIntViolation, b.equalityIntViolation) &&
                    sameBits(a.equalityDoubleViolation.value(), b.equalityDoubleViolation.value());
  return same ? "" : a.toString() + " (level zero " + std::to_string(a.violatedAtLevelZero) + ") vs " + b.toString() +
                         " (level zero " + std::to_string(b.violatedAtLevelZero) + ")";
}

// A context initialised from scratch with the given decision values.
class Reference {
public:
  explicit Reference(const KernelDag& kernel) : dag_(kernel, nullptr, DagSettings{}) {}

  const Dag& rebuild(const std::vector<std::pair<NodeIndex, double>>& decisions) {
    // Both halves are set, so the context starts with equal tentative and committed decisions, and
    // initialize derives the rest. The list should cover all decisions: the context is reused, and
    // one left out keeps its value from the previous rebuild.
    for (const auto& [node, x] : decisions) dag_.values(node) = ValuePair{x, x};
    dag_.commitEngine().initialize(dag_);
    // Refers to the member context, so the next rebuild changes what an earlier result shows; take
    // stateOf first to keep it.
    return dag_;
  }

private:
  Dag dag_;
};

// Yields the pairs that Reference::rebuild takes: the tentative values to check a state before its
// commit, the committed ones afterwards.
inline std::vector<std::pair<NodeIndex, double>> decisionsOf(const Dag& dag, bool tentative) {
  std::vector<std::pair<NodeIndex, double>> out;
  const AgregatedCategory& decisions = dag.kernel().aggregate(KernelAggregate::Decisions);
  for (std::uint32_t i = 0; i < decisions.count(); ++i) {
    const NodeIndex n = decisions.at(i);
    out.emplace_back(n, tentative ? dag.tValue(n) : dag.value(n));
  }
  return out;
}

inline double randomValue(std::mt19937& rng, const KernelDag& k, NodeIndex node) {
  switch (k.valueType[node]) {
    case KernelDag::kBooleanType: return static_cast<double>(rng() % 2);
    // Gives -4 to 4. The cast comes before the subtraction, which would otherwise wrap around in
    // unsigned arithmetic.
    case KernelDag::kIntegerType: return static_cast<double>(static_cast<int>(rng() % 9) - 4);
    default: {
      const int r = static_cast<int>(rng() % 10);
      // Negative zero gets its own draw, one in ten, because the bitwise comparison can expose a
      // lost sign.
      if (r == 0) return -0.0;
      // Steps of 0.1 from -3 to 3 bring in rounding, whereas the quarter steps below cover the
      // same span exactly.
      if (r == 1) return 0.1 * static_cast<int>(rng() % 61) - 3;
      return 0.25 * (static_cast<int>(rng() % 25) - 12);
    }
  }
}

}  // namespace vorlan::testing_oracle
