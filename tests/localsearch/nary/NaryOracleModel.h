// Random kernel models for the oracles of the n-ary handlers, and the
// comparison of a handler's candidate queries and decision searches with
// the recomputing reference handler.
//
// A model holds boolean, integer and float decisions, constants, nodes
// that bring undefined and infinite values in (not over a modulo that can
// divide by zero, a double division that can divide by zero), and then
// whatever n-ary nodes the oracle adds over them with add(). Child counts
// and coefficients are drawn by childCount() and coefficient(): counts
// cover every subset representation and its borders, coefficients both
// signs, fractions and 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/scalar/NodeNaryReference.h"
#include "localsearch/kernel/OracleFixture.h"
#include "model/NodeKinds.h"

namespace vorlan::nary_oracle_model {

using testing_oracle::kBool;
using testing_oracle::kFloat;
using testing_oracle::kInf;
using testing_oracle::kInt;
using testing_oracle::ModelObjective;
using testing_oracle::ModelRow;

inline constexpr std::uint32_t kBorderCounts[] = {1, 2, 3, 8, 9, 16, 17, 64, 65, 128, 129, 1024, 1025, 1100};
inline constexpr double kWide = 1e17;  // bounds of the wide float decisions

class NaryModel {
public:
  explicit NaryModel(std::mt19937& rng) : rng_(rng) {
    const int nbBools = 2 + pick(12);
    for (int i = 0; i < nbBools; ++i) add({kind::kBoolean, kBool, 0, 1}, bools_);
    const int nbInts = 2 + pick(5);
    for (int i = 0; i < nbInts; ++i) {
      add(pick(4) == 0 ? ModelRow{kind::kInteger, kInt, 2, 2} : ModelRow{kind::kInteger, kInt, -3, 5}, numbers_);
    }
    const int nbFloats = 2 + pick(6);
    for (int i = 0; i < nbFloats; ++i) {
      switch (pick(5)) {
        case 0: add({kind::kFloat, kFloat, -2.5, 4}, numbers_); break;
        case 1: add({kind::kFloat, kFloat, 0, kInf}, numbers_); break;
        case 2: add({kind::kFloat, kFloat, 1.5, 1.5}, numbers_); break;
        case 3: add({kind::kFloat, kFloat, -kWide, kWide}, numbers_); break;
        default: add({kind::kFloat, kFloat, -1, 1}, numbers_); break;
      }
    }
    add({kind::kConstant, kFloat, 0.1, 0.1, {}, {}, 0.1}, numbers_);
    add({kind::kConstant, kBool, 1, 1, {}, {}, 1}, bools_);
    // Undefined booleans and numbers, infinite numbers.
    const NodeIndex modulo = add({kind::kModulo, kInt, -kInf, kInf, {anyOf(numbers_, kInt), anyOf(numbers_, kInt)}});
    add({kind::kNot, kBool, 0, 1, {modulo}}, bools_);
    add({kind::kDoubleDivide, kFloat, -kInf, kInf, {anyNumber(), anyOf(numbers_, kInt)}}, numbers_);
  }

  // Appends a node; it joins `pool` when one is given. Returns its index.
  NodeIndex add(ModelRow row, std::vector<NodeIndex>* pool = nullptr) {
    const auto n = static_cast<NodeIndex>(rows_.size());
    rows_.push_back(std::move(row));
    if (pool != nullptr) pool->push_back(n);
    return n;
  }
  NodeIndex add(ModelRow row, std::vector<NodeIndex>& pool) { return add(std::move(row), &pool); }

  std::vector<NodeIndex>& booleans() { return bools_; }
  std::vector<NodeIndex>& numbers() { return numbers_; }
  NodeIndex anyBool() { return bools_[pick(static_cast<int>(bools_.size()))]; }
  NodeIndex anyNumber() { return numbers_[pick(static_cast<int>(numbers_.size()))]; }
  // A number of the given value type (numbers of that type exist).
  NodeIndex anyOf(const std::vector<NodeIndex>& pool, std::uint8_t type) {
    for (;;) {
      const NodeIndex n = pool[pick(static_cast<int>(pool.size()))];
      if (rows_[n].valueType == type) return n;
    }
  }

  // A child count: a border of the subset representations, or any count
  // from 1 to 1,100.
  std::uint32_t childCount() {
    return pick(3) == 0 ? 1 + static_cast<std::uint32_t>(pick(1100))
                        : kBorderCounts[pick(static_cast<int>(std::size(kBorderCounts)))];
  }
  // A coefficient of either sign, a fraction or an integer, or 0.
  double coefficient() {
    static constexpr double kCoefficients[] = {-3, -1.5, -0.25, 0, 0.5, 1, 2.75, 0.1};
    if (pick(4) == 0) return std::ldexp(static_cast<double>(static_cast<int>(rng_() % 2001) - 1000), -7 - pick(20));
    return kCoefficients[pick(static_cast<int>(std::size(kCoefficients)))];
  }

  // Operator nodes may be undefined; the last row is the objective.
  KernelDag kernel() const {
    const std::vector<ModelObjective> objectives{{static_cast<NodeIndex>(rows_.size() - 1), 0}};
    KernelDag k = testing_oracle::buildKernel(rows_, objectives, 1);
    for (NodeIndex n = 0; n < rows_.size(); ++n) {
      if (!rows_[n].children.empty()) k.failable.set(n);
    }
    return k;
  }
  const ModelRow& row(NodeIndex n) const { return rows_[n]; }
  std::size_t size() const { return rows_.size(); }

  // A value for a decision within its bounds: bounds themselves, short
  // decimals, full-mantissa fractions, and for the wide floats magnitudes
  // up to 1e16 and tiny ones.
  double decisionValue(NodeIndex n) {
    const ModelRow& r = rows_[n];
    if (r.valueType == kBool) return pick(2);
    if (r.valueType == kInt) return r.lo + pick(static_cast<int>(r.hi - r.lo) + 1);
    if (r.lo == r.hi || pick(8) == 0) return pick(2) || std::isinf(r.hi) ? r.lo : r.hi;
    if (r.hi == kWide) {
      switch (pick(4)) {
        case 0: return (pick(2) ? 1 : -1) * 1e16;
        case 1: return std::ldexp(1.0, -53 - pick(120));
        case 2: return (pick(2) ? 1 : -1) * std::ldexp(unit(), pick(60));
        default: break;
      }
    }
    const double hi = std::isinf(r.hi) ? r.lo + 50 : r.hi;
    if (hi - r.lo <= 1000 && pick(3) == 0) return r.lo + 0.1 * pick(static_cast<int>((hi - r.lo) * 10) + 1);
    return r.lo + (hi - r.lo) * unit();
  }

  std::string describe() const {
    std::ostringstream os;
    os.precision(17);
    for (NodeIndex n = 0; n < rows_.size(); ++n) {
      const ModelRow& r = rows_[n];
      os << "  n" << n << " kind " << int(r.kind) << " type " << int(r.valueType) << " [" << r.lo << ", " << r.hi
         << "] const " << r.constant << " (";
      for (std::size_t k = 0; k < r.children.size(); ++k) {
        os << (k ? " n" : "n") << r.children[k];
        if (!r.coefficients.empty()) os << "*" << r.coefficients[k];
      }
      os << ")\n";
    }
    return os.str();
  }

private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  double unit() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

  std::mt19937& rng_;
  std::vector<ModelRow> rows_;
  std::vector<NodeIndex> bools_;
  std::vector<NodeIndex> numbers_;
};

// The model with the nodes `isReferenced` names served by the recomputing
// reference handler and every other node by the factory, rebuilt from
// decision values in index order (children come first; every node but the
// decisions is initialised again).
class ReferenceDag {
public:
  template <class Predicate>
  ReferenceDag(const KernelDag& kernel, Predicate&& isReferenced) : dag_(kernel) {
    for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
      if (isReferenced(n)) {
        dag_.emplaceHandler<NodeNaryReference>(n);
      } else {
        createNode(dag_, n);
      }
    }
  }
  const Dag& rebuild(const std::vector<std::pair<NodeIndex, double>>& decisions) {
    for (const auto& [node, x] : decisions) dag_.values(node) = ValuePair{x, x};
    const KernelDag& k = dag_.kernel();
    for (NodeIndex n = 0; n < k.nbNodes; ++n) {
      const NodeKind kd = k.kind[n];
      if (kd != kind::kBoolean && kd != kind::kInteger && kd != kind::kFloat) dag_.handler(n).init(dag_, n);
    }
    return dag_;
  }

private:
  Dag dag_;
};

// Whether child `position` of `node` is an increase (`up`) or decrease
// candidate, judged from the committed state.
using CandidatePredicate = std::function<bool(const Dag& dag, NodeIndex node, bool up, std::uint32_t position)>;

// The reference handler's membership answers (it gives them for the sums;
// for the other kinds an oracle passes its own predicate).
inline bool referenceCandidate(const Dag& dag, NodeIndex node, bool up, std::uint32_t position) {
  const NodeNaryReference reference;
  return up ? reference.isIncreaseCandidate(dag, node, position) : reference.isDecreaseCandidate(dag, node, position);
}

// Whether each decision finder of `h` (increasing, decreasing, changing)
// differs from the reference's on `node`, both started from `seed`: in
// its answer, its generator state or the decision found.
inline std::vector<bool> finderDifferences(Dag& dag, Node& h, NodeNaryReference& reference, NodeIndex node,
                                           std::uint32_t seed) {
  using Finder = bool (Node::*)(Dag&, std::uint32_t&, NodeIndex&, NodeIndex);
  const Finder finders[] = {&Node::findIncreasingDecision, &Node::findDecreasingDecision, &Node::findChangingDecision};
  std::vector<bool> differs;
  for (Finder f : finders) {
    std::uint32_t s1 = seed;
    std::uint32_t s2 = seed;
    NodeIndex d1 = 0;
    NodeIndex d2 = 0;
    const bool f1 = (h.*f)(dag, s1, d1, node);
    const bool f2 = (reference.*f)(dag, s2, d2, node);
    differs.push_back(f1 != f2 || s1 != s2 || (f1 && d1 != d2));
  }
  return differs;
}

// "" when every node of `nodes` holds the same committed and tentative
// values and its handler is correctly committed; else the first node that
// does not and what it lacks.
inline std::string unsettledNode(Dag& dag, const std::vector<NodeIndex>& nodes) {
  for (NodeIndex n : nodes) {
    if (!testing_oracle::sameBits(dag.value(n), dag.tValue(n))) return "n" + std::to_string(n) + " tentative differs";
    if (!dag.handler(n).isCorrectlyCommitted(dag, n)) return "n" + std::to_string(n) + " not correctly committed";
  }
  return "";
}

// One row of a model's description: kind, value type and bounds,
// " checked" for a constraint when `markConstraints`, and when
// `withChildren` the constant and the children with their coefficients.
inline void describeRow(std::ostream& os, NodeIndex n, const ModelRow& r, bool withChildren, bool markConstraints) {
  os << "  n" << n << " kind " << int(r.kind) << " type " << int(r.valueType) << " [" << r.lo << ", " << r.hi << "]"
     << (markConstraints && r.constraint ? " checked" : "");
  if (withChildren) {
    os << " const " << r.constant << " (";
    for (std::size_t k = 0; k < r.children.size(); ++k) {
      os << (k ? ", " : "") << "n" << r.children[k];
      if (!r.coefficients.empty()) os << "*" << r.coefficients[k];
    }
    os << ")";
  }
  os << "\n";
}

// Sets the decisions of move `step`: every decision at the first move,
// then 1 to 4 drawn from `rng`, each to valueOf(decision), and writes
// them to `moves`.
template <class ValueOf>
void setMoveDecisions(Dag& dag, const AgregatedCategory& decisions, int step, std::mt19937& rng, std::ostream& moves,
                      ValueOf&& valueOf) {
  const int nbChanges = step == 0 ? static_cast<int>(decisions.count()) : 1 + static_cast<int>(rng() % 4);
  moves << "  move " << step << ":";
  for (int c = 0; c < nbChanges; ++c) {
    const std::uint32_t k = step == 0 ? static_cast<std::uint32_t>(c) : rng() % decisions.count();
    const NodeIndex d = decisions.at(k);
    const double x = valueOf(d);
    dag.setScalarValue(d, x);
    moves << " n" << d << "=" << testing_oracle::show(x);
  }
}

// The candidate queries and decision searches of `node` in `dag` against
// the reference handler on the same context and generator state; empty
// when they agree. The counts must be the reference's, every k-th
// candidate a distinct member, and the candidates exactly the positions
// `isCandidate` names. Sets of more than 1,024 positions keep their own
// order: their draws must give a member and move the state as the
// reference's, and their finders are not compared.
inline std::string queryDifference(Dag& dag, NodeIndex node, std::uint32_t seed,
                                   const CandidatePredicate& isCandidate = referenceCandidate) {
  NodeNaryReference reference;
  Node& h = dag.handler(node);
  const std::uint32_t n = dag.kernel().nbChildren(node);
  const bool sameOrder = n <= 1024;
  std::ostringstream out;
  for (const bool up : {true, false}) {
    const char* side = up ? "increase " : "decrease ";
    const std::uint32_t count = up ? h.nbIncreaseCandidates(dag, node) : h.nbDecreaseCandidates(dag, node);
    if (count != (up ? reference.nbIncreaseCandidates(dag, node) : reference.nbDecreaseCandidates(dag, node))) {
      out << side << "count " << count << "; ";
      continue;
    }
    std::vector<bool> listed(n, false);
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t p = up ? h.increaseCandidateAt(dag, node, k) : h.decreaseCandidateAt(dag, node, k);
      if (p >= n || listed[p]) {
        out << side << "candidate " << k << " is " << p << "; ";
        return out.str();
      }
      listed[p] = true;
    }
    for (std::uint32_t p = 0; p < n; ++p) {
      const bool expected = isCandidate(dag, node, up, p);
      const bool member = up ? h.isIncreaseCandidate(dag, node, p) : h.isDecreaseCandidate(dag, node, p);
      if (member != expected || listed[p] != expected) out << side << "position " << p << "; ";
    }
    std::uint32_t s1 = seed;
    std::uint32_t s2 = seed;
    const std::uint32_t mine = up ? h.randomIncreaseCandidate(dag, s1, node) : h.randomDecreaseCandidate(dag, s1, node);
    const std::uint32_t ref =
        up ? reference.randomIncreaseCandidate(dag, s2, node) : reference.randomDecreaseCandidate(dag, s2, node);
    if (s1 != s2) out << side << "random state; ";
    if ((mine == Node::kNoCandidate) != (ref == Node::kNoCandidate)) out << side << "random none; ";
    if (mine != Node::kNoCandidate && (mine >= n || !listed[mine])) out << side << "random not a member; ";
    if (sameOrder && mine != ref) out << side << "random " << mine << " vs " << ref << "; ";
  }
  if (sameOrder) {
    for (const bool differs : finderDifferences(dag, h, reference, node, seed)) {
      if (differs) out << "finder; ";
    }
  }
  return out.str();
}

}  // namespace vorlan::nary_oracle_model
