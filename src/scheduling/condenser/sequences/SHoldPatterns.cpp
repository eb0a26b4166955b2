/*
 * Composes the presolve's constraint, bounds and non-failable pieces into two truth tests, then
 * adds one of them as the second conjunct of a caller's pattern.
 */
#include "scheduling/condenser/sequences/SHoldPatterns.h"

#include <cstdint>

namespace vorlan {

PAndPattern fixedToZeroPattern() { return PAndPattern(PTrueFilter(), PBoundsPattern<std::int64_t>(0, 0)); }

// Only the fixed-to-one branch carries the cannot-fail test; the constraint tag is enough alone.
POrPattern mustHoldPattern() { return POrPattern(constraintPattern(), andNonFailable(fixedToOnePattern())); }

PAndPattern mustFailPattern() { return andNonFailable(fixedToZeroPattern()); }

PAndPattern makeTriOrPattern(const PAndPattern& p) { return PAndPattern(p, mustHoldPattern()); }

PAndPattern makeTriOrPattern(const POrPattern& p) { return PAndPattern(p, mustHoldPattern()); }

PAndPattern makeFalseNonFailablePattern(const PAndPattern& p) { return PAndPattern(p, mustFailPattern()); }

PAndPattern makeFalseNonFailablePattern(const POrPattern& p) { return PAndPattern(p, mustFailPattern()); }

}  // namespace vorlan
