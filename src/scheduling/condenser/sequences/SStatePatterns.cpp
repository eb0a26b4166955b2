#include "scheduling/condenser/sequences/SStatePatterns.h"

#include <cstdint>

#include "model/NodeKinds.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/condenser/bounds/SComparisonPatterns.h"

namespace vorlan {

namespace calendar_patterns {

template <PatternClass X>
PAndPattern captured(const X& x, std::uint32_t slot) {
  return PAndPattern(x, PSubMatchFilter(slot));
}

template <PatternClass... Xs>
PAndPattern kindOf(const PTypePattern& k, const Xs&... xs) {
  return PAndPattern(k, PChildrenPattern(xs...));
}

}  // namespace calendar_patterns

PAndPattern makeCalendarGapPattern(const PAndPattern& first, const PAndPattern& second, const PAndPattern& p,
                                   std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  using namespace calendar_patterns;
  const PAndPattern span = kindOf(typeRange, kindOf(typeEnd, first), kindOf(typeStart, second));
  const PAndPattern zero(typeIntConstant, PNodeIntConstantPattern(0));
  const PAndPattern x = captured(makeCompactArraySumPattern(span, zero, nonNegativeCompactArrayPattern()), a);
  const PAndPattern y = captured(POrPattern(typeIntConstant, p), b);
  const POrPattern comparison(PAndPattern(kindPattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(x, y)),
                              PAndPattern(kindPattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(y, x)),
                              PAndPattern(kindPattern({kind::kGt, kind::kDoubleGt}), PChildrenPattern(x, y)),
                              PAndPattern(kindPattern({kind::kLt, kind::kDoubleLt}), PChildrenPattern(y, x)));
  return captured(PAndPattern(PTrueFilter(), comparison), c);
}

}  // namespace vorlan
