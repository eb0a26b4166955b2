// Rewrites a variadic function or an aggregate over a linearized set into
// an ordinary n-ary node with one term per element of the set's universe.
//
// Once a set S has one boolean literal L_i per element i (handed over by a
// ContainsReformulation), op(S, f) becomes op over the terms "identity when
// L_i = 0, f(i) when L_i = 1":
//  - fun_sum and aggregate_sum become a scalar_sum of weighted literals;
//  - fun_product and aggregate_product a product of 1 + (f(i) - 1) L_i;
//  - fun_min and aggregate_min a scalar_min whose identity is the node's
//    upper bound (fun_max and aggregate_max: a scalar_max, the lower
//    bound); S must then hold an element, and when that bound is the
//    node's own restriction some element must reach it (both stated by
//    sums of literals with bounds [1, +inf] and no parent);
//  - fun_and, fun_or and fun_xor the logical node over the terms.
// A pure f is evaluated at every element index; an aggregate reads the
// index itself. An impure f is allowed under fun_sum only: its body is
// copied once per element with the argument bound to the element's value
// (at most 99 nodes depending on the argument, none of them a lambda), and
// the copy of element j is multiplied by L_j.
//
// The rewrite is in place: the node keeps its index, so its parents need no
// change. A refusal is a PActionError; a node refused after its reset stays
// partly rewritten, and the error ends the whole linearization.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/linearization/FunctionPurity.h"
#include "presolve/linearization/Reformulator.h"

namespace vorlan {

class PNodeArgumentMap;
class FunctionSubDagCollector;
class FunctionSubDagCopier;

class VariadicFunOrAggregateReformulator final : public Reformulator {
public:
  // maxRange: the widest value range (upper minus lower bound) of a set
  // over which an impure fun_sum is copied out ("variadicOperatorUnroller
  // MaxRange"). The caches are sized from the graph's node count now; the
  // object lives for one pass of its caller, during which the graph is not
  // compacted.
  VariadicFunOrAggregateReformulator(Preprocessor& preprocessor, PDag& dag, std::int32_t maxRange);
  ~VariadicFunOrAggregateReformulator() override;

  std::string name() const override { return "VariadicFunOrAggregateReformulator"; }

  // The kinds a caller hands to linearize: fun_sum, aggregate_sum,
  // fun_product, aggregate_product, fun_min, aggregate_min, fun_max,
  // aggregate_max, fun_and, fun_or and fun_xor.
  static bool isRewrittenKind(NodeKind kind) noexcept;

  // Rewrites `node` (not failable, not marked for removal) over the
  // literals of `contains`, whose collection is the node's operand 0.
  // Returns the nodes the caller must remove: the lambda of a rewritten
  // variadic node, nothing for an aggregate or for a kind left alone
  // (list_adj_sum and every kind that is no reduction over a collection).
  // Throws PActionError for a node it cannot linearize.
  std::vector<PNode> linearize(PNode node, ContainsReformulation& contains);

private:
  std::vector<PNode> linearizeAggregate(PNode node, ContainsReformulation& contains);
  std::vector<PNode> linearizeVariadic(PNode node, ContainsReformulation& contains);
  bool linearizeImpureFunSum(PNode node, ContainsReformulation& contains);
  // An integer sum of every literal of `set`, bounds [1, +inf], no parent;
  // made once per set and reformulator.
  void requireNonEmpty(PNode set, ContainsReformulation& contains);
  bool collectFunctionSubDag(PNode function);

  FunctionPurityContext purity_;
  std::vector<std::uint32_t> nonEmptyRequired_;  // bitset by node index, whole 32-bit words
  std::unique_ptr<PNodeArgumentMap> arguments_;
  std::unique_ptr<FunctionSubDagCollector> collector_;
  std::unique_ptr<FunctionSubDagCopier> copier_;
  std::int32_t maxRange_;
};

}  // namespace vorlan
