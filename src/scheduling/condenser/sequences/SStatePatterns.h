// The calendar gap of the condenser's second state pass.
//
// The pieces of the pairwise state rule and the readers of its matches are
// shared with the presolve state finder (presolve/patterns/StatePatterns.h);
// what only the condenser reads is here: the open time a calendar must give
// between two intervals of a state.
#pragma once

#include <cstdint>

#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/StatePatterns.h"

namespace vorlan {

// The calendar gap that goes with a precedence of interval I before J:
// sum(range(end(I), start(J)), 0, C...) >= Y or > Y, in either
// orientation, C compact arrays of non-negative values and Y a constant or
// the transition pattern p; the sum in slot a, Y in slot b, the comparison
// in slot c.
PAndPattern makeCalendarGapPattern(const PAndPattern& first, const PAndPattern& second, const PAndPattern& p,
                                   std::uint32_t a, std::uint32_t b, std::uint32_t c);

}  // namespace vorlan
