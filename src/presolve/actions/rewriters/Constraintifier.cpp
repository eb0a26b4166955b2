/*
 * Turns marked node bounds into constraints, so that a reader of the constraint list alone can see
 * them. The run walks the nodes that exist when it begins, filters them by kind, marks and value
 * type, and sends booleans down one path and numeric nodes down another. The numeric path can
 * first drop the sides that existing constraints imply, then builds comparisons against constants
 * shared through two caches. The caches hold node handles, so they serve one run only.
 */
#include "presolve/actions/rewriters/Constraintifier.h"

#include <vector>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

bool isScalarDecisionKind(NodeKind type) noexcept {
  return type == kind::kBoolean || type == kind::kInteger || type == kind::kFloat;
}

}  // namespace

void Constraintifier::run() {
  // Handles cached by an earlier run may name renumbered nodes.
  intConstants_.clear();
  floatConstants_.clear();
  PDag& dag = *dag_;
  // Read once: the negations, comparisons and constants appended by the loop are not visited, and
  // `stated` has an entry for each index that is.
  const std::uint32_t n = dag.nodeCount();
  const std::vector<std::uint8_t> stated = skipStatedBounds_ ? statedBounds() : std::vector<std::uint8_t>(n, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode x = dag.node(i);
    if (isScalarDecisionKind(x.type())) continue;
    const std::uint8_t marks = static_cast<std::uint8_t>(x.restrictionMarks() | x.keepMarks());
    if (marks == 0 || x.isConstraint() || x.isFailable()) continue;
    if (marks == kMarkNonFailable) continue;
    if (nodeValueTypeOf(x.type()) != NodeValueType::Scalar) continue;
    if (x.subValueType() == subvalue::kBool) {
      if (x.lower() == 1.0 && x.upper() == 1.0) {
        dag.addConstraint(x);
      } else if (x.lower() == 0.0 && x.upper() == 0.0) {
        const PNode negation = dag.addNode(kind::kNot, subvalue::kBool);
        negation.addOperand(x);
        dag.addConstraint(negation);
      }
    } else {
      const std::uint8_t both = kMarkLower | kMarkUpper;
      // With both sides stated even a single value needs nothing. With one side stated, a node
      // fixed to [4, 4] still gets its eq, because boundsToConstraints tests for a single value
      // before it looks at the marks.
      if ((stated[i] & both) == both) continue;
      boundsToConstraints(x, static_cast<std::uint8_t>(marks & ~stated[i]));
    }
  }
}

std::vector<std::uint8_t> Constraintifier::statedBounds() const {
  PDag& dag = *dag_;
  std::vector<std::uint8_t> stated(dag.nodeCount(), 0);
  for (const std::uint32_t i : dag.constraints()) {
    const PNode parent = dag.node(i);
    if (parent.operandCount() != 2) continue;
    const NodeKind type = parent.type();
    const bool eq = type == kind::kEq || type == kind::kDoubleEq;
    const bool geq = type == kind::kGeq || type == kind::kGt || type == kind::kDoubleGeq || type == kind::kDoubleGt;
    const bool leq = type == kind::kLeq || type == kind::kLt || type == kind::kDoubleLeq || type == kind::kDoubleLt;
    if (!eq && !geq && !leq) continue;
    for (std::uint32_t k = 0; k < 2; ++k) {
      const PNode x = parent.operand(k);
      const PNode other = parent.operand(1 - k);
      if (other.type() != kind::kConstant || x.type() == kind::kConstant || x.index >= stated.size()) continue;
      const double c = other.value();
      // x >= c (x first in a geq, second in a leq) implies every lower
      // bound up to c; x <= c every upper bound down to c.
      const bool atLeast = eq || (k == 0 ? geq : leq);
      const bool atMost = eq || (k == 0 ? leq : geq);
      // For a node with lower bound 3, geq(x, 5) covers the bound since 5 >= 3; geq(x, 2) does
      // not, and the 3 is still to be stated.
      if (atLeast && c >= x.lower()) stated[x.index] |= kMarkLower;
      if (atMost && c <= x.upper()) stated[x.index] |= kMarkUpper;
    }
  }
  return stated;
}

void Constraintifier::boundsToConstraints(PNode x, std::uint8_t marks) {
  const double lo = x.lower();
  const double hi = x.upper();
  // Written as a negation so that a NaN end leaves here as well as lo > hi.
  if (!(lo <= hi)) return;
  const bool integer = x.subValueType() != subvalue::kFloat;
  if (lo == hi) {
    addComparison(integer ? kind::kEq : kind::kDoubleEq, x, constant(lo, integer));
    return;
  }
  // An infinite end restricts nothing, so it gets no comparison even when its side is marked.
  if ((marks & kMarkLower) != 0 && lo > -numeric_constants::kInf)
    addComparison(integer ? kind::kGeq : kind::kDoubleGeq, x, constant(lo, integer));
  if ((marks & kMarkUpper) != 0 && hi < numeric_constants::kInf)
    addComparison(integer ? kind::kLeq : kind::kDoubleLeq, x, constant(hi, integer));
}

void Constraintifier::addComparison(NodeKind type, PNode x, PNode c) {
  const PNode comparison = dag_->addNode(type, subvalue::kBool);
  comparison.addOperand(x);
  comparison.addOperand(c);
  dag_->addConstraint(comparison);
}

PNode Constraintifier::constant(double x, bool integer) {
  if (integer) {
    const std::int64_t v = toInt64Saturated(x);
    const auto [it, inserted] = intConstants_.try_emplace(v);
    if (inserted) it->second = dag_->addIntConstant(v);
    return it->second;
  }
  const auto [it, inserted] = floatConstants_.try_emplace(x);
  if (inserted) it->second = dag_->addFloatConstant(x);
  return it->second;
}

}  // namespace vorlan
