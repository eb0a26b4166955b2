// The construction functions without pattern arguments of their own.
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

PAndPattern constraintPattern() { return PAndPattern(PTrueFilter(), PConstraintPattern()); }

PAndPattern fixedToOnePattern() { return PAndPattern(PTrueFilter(), PBoundsPattern<std::int64_t>(1, 1)); }

PAndPattern fixedValuePattern() { return PAndPattern(PTrueFilter(), PSingletonBoundsPattern<std::int64_t>()); }

PAndPattern valueAndSubTypePattern(const PValueTypePattern& v, const PSubValueTypePattern& s) {
  return PAndPattern(PTrueFilter(), v, s);
}

PAndPattern eitherOrderPattern7(const PAndPattern& a, const PAndPattern& b) {
  return PAndPattern(PTypePattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                     POrPattern(PChildrenPattern(a, b), PChildrenPattern(b, a)));
}

POrPattern eitherOrientationPattern8(const PAndPattern& a, const PAndPattern& b) {
  return POrPattern(PAndPattern(PTypePattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(a, b)),
                    PAndPattern(PTypePattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(b, a)));
}

POrPattern eitherOrientationPattern12(const PAndPattern& a, const PAndPattern& b) {
  return POrPattern(PAndPattern(PTypePattern({kind::kLt, kind::kDoubleLt}), PChildrenPattern(a, b)),
                    PAndPattern(PTypePattern({kind::kGt, kind::kDoubleGt}), PChildrenPattern(b, a)));
}

}  // namespace vorlan
