// The nodes and arcs of the precedence network: the time points of
// intervals and integer variables and the precedences between them, as the
// nodes and arcs of a simple temporal network over 64-bit integers.
#pragma once

#include <cstdint>

#include "presolve/Stn.h"

namespace vorlan {

// A node of the precedence network (a time point of a variable).
class SPrecNetNode : public Stn<std::int64_t>::Node {};

// An arc of the precedence network.
class SPrecNetArc : public Stn<std::int64_t>::Arc {};

}  // namespace vorlan
