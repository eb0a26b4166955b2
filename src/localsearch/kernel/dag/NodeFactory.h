// The node factory: builds, in an evaluation context's arena, the handler
// that serves one node of its kernel model.
//
// The handler class follows from the node's kind, for the comparisons from
// the kind's operand domain, and for sums and products from the node's
// value type:
//   boolean                              NodeBooleanVar
//   integer, float                       NodeValueVariable
//   constant                             NodeConstant
//   fun_arg                              NodeFunArg
//   list                                 NodeListVar
//   set                                  NodeSetVar
//   range                                NodeRange
//   interval_fun_call                    NodeIntervalFunCall
//   interval                             NodeIntervalVar
//   start, end, length, presence, before,  NodeStart, NodeEnd, NodeLength,
//   interval_eq, interval_contains       NodePresence, NodeBefore,
//                                        NodeIntervalEq, NodeIntervalContains
//   at_interval                          NodeAtInterval
//   interval_intersection of 2 children  NodeBinaryIntervalIntersection
//   interval_intersection of others,     NodeIntervalIntersectionTemplate<S>,
//   hull                                 NodeHullTemplate<S>
//   fun_hull                             NodeFunHull
//   interval_function                    NodeIntervalFunction
//   function, scalar_fun_call            NodeFunction, NodeFunCall
//   list_adj_sum                         NodeListAdjSum
//   eq .. neq                            NodeEq<long long> .. NodeNeq<long long>
//   double_eq .. double_neq              NodeEq<double> .. NodeNeq<double>
//   abs, distance, if, modulo, not,
//   double_divide, double_ceil/floor/round  NodeArithmetic.h
//   double_sqrt .. double_tan, piecewise NodeMath.h
//   integer sum, scalar_sum              NodeScalarSumTemplate
//   and, or                              NodeAndTemplate, NodeOrTemplate
//   product                              NodeProductTemplate (integer),
//                                        NodeDoubleProductTemplate (double)
//   min, max, scalar_min, scalar_max     NodeScalarMinTemplate,
//                                        NodeScalarMaxTemplate
//   double sum, scalar_sum               NodeDoubleScalarSumTemplate
//   xor                                  NodeXorTemplate
//   const_array                          NodeConstArray<double>
//   interval_array                       NodeConstArray<NodeId>
//   array_of_arrays                      NodeArrayOfArrays
//   array                                NodeValueArray
//   compact_array                        NodeCompactArray
//   at                                   NodeAt<0> .. NodeAt<4>, by the kind
//                                        of the indexed operand (atVariantFor)
//   stock                                NodeStock
//   union                                NodeUnion
//   distinct, fun_distinct               NodeDistinct, NodeFunDistinct
//   intersection                         NodeIntersection, with the
//                                        settings' collection limits
//   fun_array, pure_fun_array,           NodeFunArray, NodePureFunArray,
//   array_fun_array                      NodeArrayFunArray
//   array_function, array_fun_arg,       NodeArrayFunction, NodeFunArgArray,
//   array_fun_call                       NodeArrayFunCall
// The n-ary templates are instantiated over the position set their child
// count selects (subsetKindFor).
// Every other kind has no handler in this kernel. Among them the other function kinds
// (the nodes that fold a function over a collection) are refused with
// their own message.
#pragma once

#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan {

class Dag;
class Node;

// Builds the handler of `node` in `dag` (whose slot for it must be empty)
// and returns it. For a kind without a handler it throws KernelError and
// the slot stays empty: "Unsupported function type (<kind>) for node
// <node>: functions cannot be evaluated by the local search yet." for a
// function kind, "Unknown or unsupported type (<kind>) for node <node>"
// for any other.
Node& createNode(Dag& dag, NodeIndex node);
// Whether createNode builds a handler for nodes of kind `k`, the array
// kinds left out (hasArrayHandler names them): the task's support check
// reads it, and takes arrays only where at nodes read them.
bool hasNodeHandler(NodeKind k) noexcept;
// Whether `k` is one of the array kinds createNode builds a handler for.
bool hasArrayHandler(NodeKind k) noexcept;

}  // namespace vorlan
