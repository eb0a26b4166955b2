/*
 * Converts nodes in place to float kinds, appends operands, and decides by an upward walk whether
 * raising a node's value could ever help the model. Both conversions share one skeleton, which
 * saves the domain and marks, resets the content, lets the caller complete the coefficients and
 * then puts the saved state back. isOverestimateSafe keeps a worklist of nodes with directions,
 * asks movesSafely about each node it pops and parentDirection about each edge it climbs. Only the
 * conversions and appendOperands change the graph.
 */
#include "presolve/graph/RoutingGraphOperations.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace routing_graph_detail {

inline constexpr int kConversionTraceLevel = 7;

// The skeleton of both float conversions: `afterReset` runs between the
// content reset and the transfer of a kept domain.
template <class AfterReset>
void resetAsFloat(PNode node, NodeKind type, AfterReset afterReset) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  if (auto* os = trace(TraceChannel::Preprocessing, kConversionTraceLevel)) {
    *os << "Resetting " << node.toString() << std::endl;
  }
  std::unique_ptr<PDomain> kept;
  // The clone must be taken before the reset, which gives the node a fresh domain. When
  // checkDomain() holds, nothing is cloned and the transfer below is skipped.
  if (!node.checkDomain()) kept = node.domain()->manager().clone(*node.domain());
  const std::uint8_t marks = node.restrictionMarks();
  resetNodeContent(node, type, subvalue::kFloat, 0);
  afterReset();
  if (kept && node.domain() != nullptr) (void)kept->transferTo(node, node.domain());
  // The marks were read before the reset and are finalised last, once the coefficients and the
  // domain are in place.
  node.dag->setRestrictionMarks(node.index, node.finalize(marks));
  if (auto* os = trace(TraceChannel::Preprocessing, kConversionTraceLevel)) {
    *os << "       to " << node.toString() << std::endl;
  }
}

// The coefficient of slot i of a weighted kind, 1 where the list is short.
inline double slotCoefficient(PNode node, std::uint32_t i) {
  return i < node.coefficientCount() ? node.coefficient(i) : 1.0;
}

inline bool isConstantNode(PNode node) { return node.type() == kind::kConstant; }

// Direction codes of the upward search: 0 grows with the start node, 1
// shrinks as it grows; -1 for an operator whose monotony cannot be vouched
// for.
inline constexpr int kUnknownDirection = -1;

// The direction of `parent` given the direction d of its operand `child`.
inline int parentDirection(PNode parent, PNode child, int d) {
  switch (parent.type()) {
    case kind::kMax:
    case kind::kMin:
    case kind::kSum:
    case kind::kDoubleCeil:
    case kind::kDoubleFloor:
    case kind::kDoubleRound:
    case kind::kDoubleSqrt:
    case kind::kDoubleLog:
    case kind::kDoubleExp:
      // None of these kinds decreases when an operand grows, so the direction passes through
      // unchanged.
      return d;
    case kind::kProduct:
      // With a single operand the product is that operand times value(), so only the sign of
      // value() matters: a factor of -2 turns direction 0 into 1. With more operands the other
      // factors' signs would matter too.
      if (parent.operandCount() != 1) return kUnknownDirection;
      return parent.value() < 0 ? 1 - d : d;
    case kind::kScalarMax:
    case kind::kScalarMin: {
      bool positive = false;
      bool negative = false;
      // The child may fill several slots. With both signs, as in max(2x, -x), the result first
      // falls and then rises as x grows, so there is no single direction.
      for (std::uint32_t i = 0; i < parent.operandCount(); ++i) {
        if (parent.operand(i) != child) continue;
        const double c = slotCoefficient(parent, i);
        positive = positive || c > 0;
        negative = negative || c < 0;
      }
      if (positive && negative) return kUnknownDirection;
      return negative ? 1 - d : d;
    }
    case kind::kScalarSum:
      // Repeated slots are added up before the sign is read: 3x - x weighs 2 and keeps the
      // direction.
      return coefficientOf(parent, child) < 0 ? 1 - d : d;
    case kind::kDoubleDivide: {
      if (parent.operandCount() != 2) return kUnknownDirection;
      const PNode numerator = parent.operand(0);
      const PNode denominator = parent.operand(1);
      if (numerator == child) {
        if (!isConstantNode(denominator)) return kUnknownDirection;
        return denominator.value() < 0 ? 1 - d : d;
      }
      if (!isConstantNode(numerator)) return kUnknownDirection;
      // A constant over the child is monotone only on one side of zero, so the child's bounds must
      // exclude it. With numerator 6 and bounds [2, 5] the quotient falls from 3 to 1.2, and the
      // direction flips.
      const DoubleInterval b = child.getBounds();
      if (b.isEmpty() || !(b.lo > 0 || b.hi < 0)) return kUnknownDirection;
      return numerator.value() > 0 ? 1 - d : d;
    }
    case kind::kDoublePow: {
      if (parent.operandCount() != 2 || parent.operand(0) != child) return kUnknownDirection;
      const PNode exponent = parent.operand(1);
      if (!isConstantNode(exponent)) return kUnknownDirection;
      const DoubleInterval b = child.getBounds();
      if (b.isEmpty() || !(b.lo >= 0)) return kUnknownDirection;
      if (exponent.value() >= 0) return d;
      // The lower bound is already known to be at least 0, so this rejects a base that can be 0,
      // where a negative power has its pole. On [1, 4] with exponent -1 the result falls from 1 to
      // 0.25.
      if (b.lo <= 0 && 0 <= b.hi) return kUnknownDirection;
      return 1 - d;
    }
    default:
      return kUnknownDirection;
  }
}

// Whether a node moving in direction d keeps every constraint and
// objective it carries as hard as before.
inline bool movesSafely(PNode node, int d) {
  // Bit 1 stands for a lower bound of the node's own, which growth could help satisfy; bit 2 for
  // an upper bound, which shrinking could help satisfy.
  const std::uint8_t tighter = node.inferBounds();
  if (d == 0 && (tighter & 1) != 0) return false;
  if (d == 1 && (tighter & 2) != 0) return false;
  if (!node.isObjective()) return true;
  const PDag& dag = *node.dag;
  for (std::size_t k = 0; k < dag.objectives().size(); ++k) {
    if (dag.objectives()[k] != node.index) continue;
    const bool maximized = dag.objectiveDirections()[k] == 1;
    if (d == 0 && maximized) return false;
    if (d == 1 && !maximized) return false;
  }
  return true;
}

}  // namespace routing_graph_detail

void convertToFloat(PNode node, NodeKind type) {
  routing_graph_detail::resetAsFloat(node, type, [] {});
}

void convertToFloatScalarSum(PNode node, NodeKind formerType) {
  routing_graph_detail::resetAsFloat(node, kind::kScalarSum, [node, formerType] {
    // Only a former sum lacks weights; for another former kind, added ones would lengthen the list
    // it kept.
    if (formerType != kind::kSum) return;
    const std::uint32_t n = node.operandCount();
    for (std::uint32_t i = 0; i < n; ++i) node.addCoefficient(1.0);
  });
}

void appendOperands(PNode node, std::span<const PNode> nodes) {
  const NodeKind type = node.type();
  if (type != kind::kScalarSum && type != kind::kSum) return;
  for (const PNode child : nodes) {
    node.addOperand(child);
    if (type == kind::kScalarSum) node.addCoefficient(1.0);
  }
}

PNodeHandleSet collectParents(PNode node) {
  PNodeHandleSet parents;
  for (const std::uint32_t p : node.dag->parents(node.index)) parents.insert(PNode(node.dag, p));
  return parents;
}

double coefficientOf(PNode sumNode, PNode operand) {
  const NodeKind type = sumNode.type();
  if (type != kind::kSum && type != kind::kScalarSum) return 0;
  double total = 0;
  for (std::uint32_t i = 0; i < sumNode.operandCount(); ++i) {
    if (sumNode.operand(i) != operand) continue;
    total += type == kind::kSum ? 1.0 : routing_graph_detail::slotCoefficient(sumNode, i);
  }
  return total;
}

bool isOverestimateSafe(PNode node) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  // Holds the direction each node was first reached with. A node enters the worklist only on its
  // first visit, so shared ancestors are expanded once.
  std::unordered_map<std::uint32_t, int> reached{{node.index, 0}};
  std::vector<std::pair<PNode, int>> work{{node, 0}};
  while (!work.empty()) {
    const auto [current, d] = work.back();
    work.pop_back();
    if (!routing_graph_detail::movesSafely(current, d)) return false;
    for (const PNode parent : collectParents(current)) {
      const int e = routing_graph_detail::parentDirection(parent, current, d);
      if (e == routing_graph_detail::kUnknownDirection) return false;
      const auto [at, inserted] = reached.try_emplace(parent.index, e);
      if (!inserted) {
        // Two paths disagree, as for max(x + 1, -x), reached with 0 through one operand and 1
        // through the other: its movement is undetermined.
        if (at->second != e) return false;
        continue;
      }
      work.emplace_back(parent, e);
    }
  }
  return true;
}

std::pair<double, double> signAndZero(double x) noexcept {
  if (x > 0) return {1.0, 0.0};
  if (x == 0) return {0.0, 0.0};
  return {-1.0, 0.0};
}

}  // namespace vorlan
