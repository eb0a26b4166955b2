#include "scheduling/translation/STranslatorMakespan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace translator_makespan {

bool isIntegerValued(PNode n) noexcept {
  return n.subValueType() == subvalue::kInt || n.subValueType() == subvalue::kBool;
}

// The integer operand e of a constraint x >= e (geq(x, e) or leq(e, x), in
// their integer or float forms), or an empty node.
PNode lowerBoundOperand(PNode constraint, PNode x) {
  if (!constraint.isConstraint() || constraint.operandCount() != 2) return PNode();
  const NodeKind k = constraint.type();
  PNode other;
  if ((k == kind::kGeq || k == kind::kDoubleGeq) && constraint.operand(0) == x) other = constraint.operand(1);
  if ((k == kind::kLeq || k == kind::kDoubleLeq) && constraint.operand(1) == x) other = constraint.operand(0);
  if (other.isEmpty() || other == x || !isIntegerValued(other)) return PNode();
  return other;
}

void traceKept(int verbosity, PNode x, const std::string& why) {
  if (verbosity < 2) return;
  if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
    *os << "translation: float objective " << x.toShortString() << " kept as a float: " << why << std::endl;
  }
}

}  // namespace translator_makespan

bool readsAsIntegerMakespan(const PDag& dag, PNode x, int verbosity, std::int64_t& lo, std::int64_t& hi) {
  using namespace translator_makespan;
  if (x.type() != kind::kFloat || !x.isObjective()) return false;
  const std::vector<std::uint32_t>& objectives = dag.objectives();
  const std::vector<std::int32_t>& directions = dag.objectiveDirections();
  for (std::size_t o = 0; o < objectives.size(); ++o) {
    if (objectives[o] == x.index && directions[o] != 0) {
      traceKept(verbosity, x, "it is maximised");
      return false;
    }
  }
  std::size_t bounds = 0;
  // The largest lower bound of the integer expressions: x never goes below.
  double floorOfBounds = -std::numeric_limits<double>::infinity();
  for (const PNode parent : x.parents()) {
    const PNode e = lowerBoundOperand(parent, x);
    if (e.isEmpty()) {
      traceKept(verbosity, x, "it is read by " + parent.toShortString() + ", not a lower bound by an integer expression");
      return false;
    }
    floorOfBounds = std::max(floorOfBounds, e.lower());
    ++bounds;
  }
  if (bounds == 0) return false;
  const double l = x.lower();
  const double h = x.upper();
  if (std::isnan(l) || std::isnan(h)) return false;
  // A fractional lower bound of x counts only where it could exceed every
  // integer expression; the presolved bound just below them does not.
  const double integralLower = std::ceil(l);
  if (std::isfinite(l) && integralLower != l && floorOfBounds < integralLower) {
    traceKept(verbosity, x, "its lower bound is not an integer");
    return false;
  }
  lo = std::isfinite(l) ? toInt64Saturated(integralLower) : kIntMinusInfinity;
  hi = std::isfinite(h) ? toInt64Saturated(std::floor(h)) : kIntPlusInfinity;
  if (hi < lo) {
    traceKept(verbosity, x, "no integer lies within its bounds");
    return false;
  }
  return true;
}

}  // namespace vorlan
