// The node factory: builds, in an evaluation context's arena, the handler
// that serves one node of its kernel model.
//
// The handler class follows from the node's kind and, for the comparisons,
// from the kind's operand domain:
//   boolean                              NodeBooleanVar
//   integer, float                       NodeValueVariable
//   constant                             NodeConstant
//   fun_arg                              NodeFunArg
//   eq .. neq                            NodeEq<long long> .. NodeNeq<long long>
//   double_eq .. double_neq              NodeEq<double> .. NodeNeq<double>
//   abs, distance, if, modulo, not,
//   double_divide, double_ceil/floor/round  NodeArithmetic.h
//   double_sqrt .. double_tan, piecewise NodeMath.h
//   sum, scalar_sum, and, or, min, max,
//   product                              NodeNaryReference
// Every other kind has no handler in this kernel.
#pragma once

#include "localsearch/kernel/KernelDag.h"

namespace vorlan {

class Dag;
class Node;

// Builds the handler of `node` in `dag` (whose slot for it must be empty)
// and returns it. Throws KernelError "Unknown or unsupported type (<kind>)
// for node <node>" for a kind without a handler; the slot stays empty then.
Node& createNode(Dag& dag, NodeIndex node);

}  // namespace vorlan
