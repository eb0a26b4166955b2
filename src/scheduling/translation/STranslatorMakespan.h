// Float objectives that integer expressions alone bound: a float decision
// minimised, whose every use besides the objective is a constraint x >= e
// with e integer valued (a makespan bounded below by every job's last end),
// takes at its optimum the largest e or its own lower bound, both integers.
// The engine keeps it as an integer variable.
#pragma once

#include <cstdint>

#include "presolve/PNode.h"

namespace vorlan {

class PDag;

// The integer range [lo, hi] the float decision `x` may be kept in, when
// it qualifies: minimised in every objective it is, bounded below only by
// integer expressions, its lower bound an integer (or -oo) and an integer
// within its bounds. verbosity 2 traces why a minimised float decision
// does not qualify.
bool readsAsIntegerMakespan(const PDag& dag, PNode x, int verbosity, std::int64_t& lo, std::int64_t& hi);

}  // namespace vorlan
