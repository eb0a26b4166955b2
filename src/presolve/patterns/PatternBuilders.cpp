// The construction functions without pattern arguments of their own.
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

PAndPattern constraintPattern() { return PAndPattern(PTrueFilter(), PConstraintPattern()); }

PAndPattern fixedToOnePattern() { return PAndPattern(PTrueFilter(), PBoundsPattern<std::int64_t>(1, 1)); }

PAndPattern fixedValuePattern() { return PAndPattern(PTrueFilter(), PSingletonBoundsPattern<std::int64_t>()); }

PAndPattern valueAndSubTypePattern(const PValueTypePattern& v, const PSubValueTypePattern& s) {
  return PAndPattern(PTrueFilter(), v, s);
}

}  // namespace vorlan
