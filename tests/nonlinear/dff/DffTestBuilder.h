// Builds small light DFFs by hand for the tests of the nonlinear engines:
// nodes are appended with their operands already present, and build()
// derives the columns a creator would fill (ranks, order, parents, variable
// numbering, constraint lists, per-group lifted counts).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/dff/LightDff.h"

namespace vorlan {
namespace dff_test_builder {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Nodes, constraints and objectives are appended to the one unfinished LightDff that dff_ owns;
// the columns that depend on the whole graph wait for build(). Indices are handed out in the order
// of add(), so an operand must have a smaller index than the node that reads it.
class DffTestBuilder {
public:
  // Appends a node; operands must already exist. Returns its index.
  std::uint64_t add(DffNodeType type, const std::vector<std::uint64_t>& operands = {},
                    const std::vector<double>& constants = {}, bool integer = false) {
    LightDff& d = *dff_;
    const std::uint64_t i = d.nbNodes++;
    d.types.push_back(dffCode(type));
    // Recorded before the append, so it is the position of this node's first operand; a node
    // without operands gets a start too, with count 0.
    d.operandStart.push_back(d.operands.size());
    d.operandCount.push_back(operands.size());
    d.operands.insert(d.operands.end(), operands.begin(), operands.end());
    d.coefStart.push_back(d.coefs.size());
    d.coefCount.push_back(constants.size());
    d.coefs.insert(d.coefs.end(), constants.begin(), constants.end());
    d.isInteger.push_back(integer);
    d.isConstraint.push_back(false);
    d.isFailable.push_back(false);
    d.isLifted.push_back(type == DffNodeType::Lift);
    d.objectiveGroup.push_back(0);
    // A Cte takes its first constant as both bounds, so its constants must not be empty.
    const bool constant = type == DffNodeType::Cte;
    d.lower.push_back(constant ? constants[0] : -kInf);
    d.upper.push_back(constant ? constants[0] : kInf);
    return i;
  }
  std::uint64_t floatVar(double lo = -kInf, double hi = kInf) { return withBounds(add(DffNodeType::Float), lo, hi); }
  std::uint64_t intVar(double lo, double hi) { return withBounds(add(DffNodeType::Int, {}, {}, true), lo, hi); }
  std::uint64_t constant(double c) { return add(DffNodeType::Cte, {}, {c}); }

  void setInteger(std::uint64_t node, bool integer) { dff_->isInteger[node] = integer; }
  // Both the flag and the list are written here; build() later sorts the list into equalities and
  // inequalities.
  void constraint(std::uint64_t node) {
    dff_->isConstraint[node] = true;
    dff_->constraints.push_back(node);
  }
  void objective(std::uint64_t node, bool minimize) {
    dff_->objectives.push_back(node);
    dff_->minimizeObjective.push_back(minimize);
    ++dff_->nbObjectives;
  }
  // Lifted nodes per group (nbObjectives + 1 entries); zeros by default.
  void liftedByGroup(std::vector<std::uint64_t> counts) { lifted_ = std::move(counts); }

  // The finished record; the builder is left empty.
  std::unique_ptr<LightDff> build() {
    LightDff& d = *dff_;
    const std::uint64_t n = d.nbNodes;
    d.rankOfNode.assign(n, 0);
    // One forward pass is enough because operands precede their readers. Leaves have rank 0; x +
    // sqrt(x) has rank 2, one above the sqrt.
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t k = 0; k < d.operandCount[i]; ++k) {
        d.rankOfNode[i] = std::max(d.rankOfNode[i], d.rankOfNode[d.operand(i, k)] + 1);
      }
    }
    // max_element of an empty range gives end(), which cannot be read, hence the test for n == 0.
    d.nbRanks = n == 0 ? 0 : *std::max_element(d.rankOfNode.begin(), d.rankOfNode.end()) + 1;
    d.rankSize.assign(d.nbRanks, 0);
    for (std::uint64_t r : d.rankOfNode) ++d.rankSize[r];
    d.rankStart.assign(d.nbRanks, 0);
    for (std::uint64_t r = 1; r < d.nbRanks; ++r) d.rankStart[r] = d.rankStart[r - 1] + d.rankSize[r - 1];
    d.order.assign(n, 0);
    // fill holds the next free place of each rank. Ranks {0, 1, 0} give sizes {2, 1}, starts {0,
    // 2} and order {0, 2, 1}: ascending index within a rank.
    std::vector<std::uint64_t> fill = d.rankStart;
    for (std::uint64_t i = 0; i < n; ++i) d.order[fill[d.rankOfNode[i]]++] = i;
    buildParents();
    d.variableOfNode.assign(n, kDffNone);
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto t = static_cast<DffNodeType>(d.types[i]);
      if (t != DffNodeType::Float && t != DffNodeType::Int) continue;
      d.variableOfNode[i] = d.variables.size();
      d.variables.push_back(i);
      ++(t == DffNodeType::Float ? d.nbFloats : d.nbIntegers);
      // A boolean is an Int of [0, 1] and is counted in nbIntegers as well.
      if (t == DffNodeType::Int && d.lower[i] == 0 && d.upper[i] == 1) ++d.nbBools;
    }
    d.nbVariables = d.variables.size();
    d.nbConstraints = d.constraints.size();
    for (std::uint64_t c : d.constraints) {
      const auto t = static_cast<DffNodeType>(d.types[c]);
      // A constraint of another type, such as Or, stays in constraints alone.
      if (t == DffNodeType::Eq) d.equalities.push_back(c);
      if (t == DffNodeType::Leq || t == DffNodeType::Lt || t == DffNodeType::Geq || t == DffNodeType::Gt) {
        d.inequalities.push_back(c);
      }
    }
    d.nbEqualities = d.equalities.size();
    d.nbInequalities = d.inequalities.size();
    d.objectiveOfNode.assign(n, kDffNone);
    // Counting down lets the lowest position win for a node that is an objective more than once.
    for (std::uint64_t k = d.nbObjectives; k-- > 0;) d.objectiveOfNode[d.objectives[k]] = k;
    d.liftedNodesByObjective = lifted_.empty() ? std::vector<std::uint64_t>(d.nbObjectives + 1, 0) : lifted_;
    d.hasLiftedNodes = std::any_of(d.liftedNodesByObjective.begin(), d.liftedNodesByObjective.end(),
                                   [](std::uint64_t c) { return c > 0; });
    // A broken graph fails the running test without stopping it, and the record is still returned.
    const std::string broken = d.invariantViolation();
    if (!broken.empty()) ADD_FAILURE() << "hand-built DFF: " << broken;
    std::unique_ptr<LightDff> done = std::move(dff_);
    // add() writes through dff_, so a new empty record must follow the move.
    dff_ = std::make_unique<LightDff>();
    return done;
  }

  // Gives a test access to columns that have no setter; after build() it refers to the new empty
  // record.
  LightDff& dff() { return *dff_; }

private:
  std::uint64_t withBounds(std::uint64_t node, double lo, double hi) {
    dff_->lower[node] = lo;
    dff_->upper[node] = hi;
    return node;
  }
  void buildParents() {
    LightDff& d = *dff_;
    d.parentCount.assign(d.nbNodes, 0);
    // Counts links, not distinct nodes: a product x * x counts twice for x.
    for (std::uint64_t x : d.operands) ++d.parentCount[x];
    d.parentStart.assign(d.nbNodes, 0);
    for (std::uint64_t i = 1; i < d.nbNodes; ++i) d.parentStart[i] = d.parentStart[i - 1] + d.parentCount[i - 1];
    d.parents.assign(d.operands.size(), 0);
    std::vector<std::uint64_t> fill = d.parentStart;
    for (std::uint64_t i = 0; i < d.nbNodes; ++i) {
      // Readers are visited in ascending order, so a node's parents come out ascending, with one
      // entry for each link.
      for (std::uint64_t k = 0; k < d.operandCount[i]; ++k) d.parents[fill[d.operand(i, k)]++] = i;
    }
  }

  std::unique_ptr<LightDff> dff_ = std::make_unique<LightDff>();
  std::vector<std::uint64_t> lifted_;
};

// A DFF over two float variables x and y of [0.5, 4] that build(b, x, y)
// completes.
template <class Build>
std::unique_ptr<LightDff> twoVariableDff(const Build& build) {
  // x is node 0 and y node 1, ahead of whatever build adds.
  DffTestBuilder b;
  const auto x = b.floatVar(0.5, 4);
  const auto y = b.floatVar(0.5, 4);
  build(b, x, y);
  return b.build();
}

// One line per node of d: "#i Type(#operand, ...; coefficients)", the
// instance a randomized test prints when it fails.
inline std::string nodesText(const LightDff& d) {
  std::ostringstream out;
  for (std::uint64_t i = 0; i < d.nbNodes; ++i) {
    out << "#" << i << " " << nodeTypeName(d.nodeType(i)) << "(";
    for (std::uint64_t k = 0; k < d.nbOperands(i); ++k) out << (k ? ", #" : "#") << d.operand(i, k);
    out << ";";
    for (std::uint64_t k = 0; k < d.nbCoefs(i); ++k) out << " " << d.coef(i, k);
    out << ")\n";
  }
  return out.str();
}

}  // namespace dff_test_builder
}  // namespace vorlan
