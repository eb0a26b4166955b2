#include "presolve/linearization/BinPackingConstraintRefiner.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace bin_packing_constraint_refiner {

// A constant bound of the load: the comparison and the position of its
// constant operand.
struct BoundRecord {
  PNode comparison;
  std::uint32_t position = 0;
  double constant() const noexcept { return comparison.operand(position).value(); }
};

bool knownFalse(PNode n) noexcept { return n.lower() == 0 && n.upper() == 0; }

}  // namespace bin_packing_constraint_refiner

using namespace bin_packing_constraint_refiner;

void BinPackingConstraintRefiner::refine(PNode load, PNode nonEmpty) {
  PDag& graph = dag();
  std::optional<BoundRecord> lower;
  std::optional<BoundRecord> upper;
  std::vector<PNode> parents;
  for (const PNode p : load.parents()) parents.push_back(p);
  for (const PNode p : parents) {
    if (p.operandCount() != 2) continue;
    std::uint32_t position;
    if (p.operand(0) == load && p.operand(1).type() == kind::kConstant) {
      position = 1;
    } else if (p.operand(1) == load && p.operand(0).type() == kind::kConstant) {
      position = 0;
    } else {
      continue;
    }
    const NodeKind k = p.type();
    const bool atLeast = ((k == kind::kGeq || k == kind::kDoubleGeq) && p.isConstraint()) ||
                         ((k == kind::kLt || k == kind::kDoubleLt) && knownFalse(p));
    const bool atMost = ((k == kind::kLeq || k == kind::kDoubleLeq) && p.isConstraint()) ||
                        ((k == kind::kGt || k == kind::kDoubleGt) && knownFalse(p));
    if (!atLeast && !atMost) continue;
    // The load on the left of >= (or the right of <=) is bounded below.
    const bool isLower = atLeast ? position == 1 : position == 0;
    const BoundRecord candidate{p, position};
    const double c = candidate.constant();
    if (isLower) {
      if (!lower || c > lower->constant()) lower = candidate;
    } else {
      if (!upper || c < upper->constant()) upper = candidate;
    }
  }

  const bool integral = load.subValueType() == subvalue::kBool || load.subValueType() == subvalue::kInt;
  const DoubleInterval bounds = load.getBounds();
  const auto addBound = [&](NodeKind intKind, NodeKind floatKind, double c) {
    const PNode p = graph.addNode(integral ? intKind : floatKind, subvalue::kBool);
    const PNode k = integral ? graph.addIntConstant(toInt64Saturated(c)) : graph.addFloatConstant(c);
    p.addOperand(load);
    p.addOperand(k);
    graph.addConstraint(p);
    return BoundRecord{p, 1};
  };
  // An infinite bound is no capacity: its product with a false condition
  // would have no value.
  if (!lower && bounds.lo < 0 && std::isfinite(bounds.lo))
    lower = addBound(kind::kGeq, kind::kDoubleGeq, bounds.lo);
  if (!upper && bounds.hi > 0 && std::isfinite(bounds.hi))
    upper = addBound(kind::kLeq, kind::kDoubleLeq, bounds.hi);

  const auto scale = [&](const BoundRecord& record) {
    const PNode constant = record.comparison.operand(record.position);
    const PNode product = graph.addNode(kind::kProduct, integral ? subvalue::kInt : subvalue::kFloat);
    graph.setValue(product.index, 1);
    product.setFailable(false);
    record.comparison.setOperand(record.position, product);
    product.addOperand(constant);
    product.addOperand(nonEmpty);
  };
  if (lower && lower->constant() < 0 && std::isfinite(lower->constant())) scale(*lower);
  if (upper && upper->constant() > 0 && std::isfinite(upper->constant())) scale(*upper);
}

}  // namespace vorlan
