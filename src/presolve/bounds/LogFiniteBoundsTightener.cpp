// Two matcher walks over the `double_log` nodes. The lower ends go first,
// then, once every node has been visited, the upper ends; each walk
// intersects a node's bounds with the logarithm of a range of arguments,
// computed by the outward-rounding interval logarithm so the new ends
// never cut off a value a double logarithm can produce.
#include "presolve/bounds/LogFiniteBoundsTightener.h"

#include <limits>

#include "core/NumericConstants.h"
#include "core/RoundingModeGuard.h"
#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternFilters.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;

bool hasFiniteLower(const PNode& n) {
  const DoubleInterval b = n.getBounds();
  return !b.isEmpty() && b.lo > -kInf;
}

bool hasFiniteUpper(const PNode& n) {
  const DoubleInterval b = n.getBounds();
  return !b.isEmpty() && b.hi < kInf;
}

// Intersects the bounds of every double_log node that passes `test` with
// `range`, node by node in index order.
template <class Test>
void tightenLogs(PMatcher& matcher, Test test, DoubleInterval range) {
  matcher.addRule(PAndPattern(typeDoubleLog, PLambdaPatternWithoutMatcher<Test>(test)),
                  [range](const PMatcherContext& m) { m.root.intersectBoundsTyped(range); });
  matcher.matchAll();
}

}  // namespace

void LogFiniteBoundsTightener::run(BoundsCalculatorState& state) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  BoundsCalculatorListener listener(state);
  // nextUp(0) is the smallest positive normal double.
  PMatcher lowerPass(*dag_);
  tightenLogs(lowerPass, hasFiniteLower, logInterval({nextUp(0.0), kInf}));
  PMatcher upperPass(*dag_, lowerPass.counts());
  tightenLogs(upperPass, hasFiniteUpper, logInterval({0.0, std::numeric_limits<double>::max()}));
}

}  // namespace vorlan
