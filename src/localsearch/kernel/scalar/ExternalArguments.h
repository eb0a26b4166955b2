// Packing the arguments of an external call into the argument list the
// host function reads (BDynamicArguments), from the Dag, from raw values
// or from the slots of a compiled function's frame.
//
// Tags by argument: a float scalar is a Double (NaN: undefined); a boolean
// or integer scalar is converted to a 64-bit integer (NaN to the undefined
// integer, values beyond the range saturated, else truncated) and tagged
// Bool when it is 0 or 1, Int otherwise; an interval is an Interval
// {start, end}, {0, -1} when absent; a list or set is a Collection view,
// any other value an Array view (Array with no object when the value is
// undefined, lists and sets included). Collections and arrays are views
// over the node's storage (ValueSource::make*View): the list must be
// released before that storage changes, so a list lives for one call.
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class BDynamicArguments;
class Dag;
struct EvaluationFrame;
struct ValueSlot;

// Appends the tentative value of `node`.
void addFromNode(BDynamicArguments& arguments, const Dag& dag, NodeIndex node);
// Appends one entry per double of [values, end): type byte types[i] <= 1
// (boolean, integer) an integer entry, 2 a Double; any other byte appends
// nothing, so the following arguments move up.
void addFromValues(BDynamicArguments& arguments, const double* values, const double* end,
                   const std::uint8_t* types);
// Appends the value a step slot designates, as `frame` sees it.
void addFromFrameSlot(BDynamicArguments& arguments, const EvaluationFrame& frame, const ValueSlot& slot);

}  // namespace vorlan
