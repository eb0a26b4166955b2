// The shapes in which aggregates over a collection (the minimum, maximum,
// sum or distinct values of a per-element constant over a list or a set)
// arrive in the presolve graph, and the conditional forms that give such an
// aggregate a default for the empty collection:
//
//   if(count(x) > 0, fun_min(x, i => A[i]), c)   and its mirrored forms.
//
// The patterns capture their nodes in numbered slots of the match context:
//   1  the collection x
//   2  the constant array A (direct lookup), the function's argument
//      (affine lookup), or the aggregate node itself (identity form)
//   3  the indexing chain (affine lookup) or the sum over the argument
//      (identity form)
//   4  the aggregate F of a conditional form
//   5  the function's body (affine lookup) or its argument (identity form)
//   6  the default constant c of a conditional form
// Every builder returns a new tree; a tree is immutable and may be shared.
#pragma once

#include <cstdint>

#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

namespace aggregate_slots {
inline constexpr std::uint32_t kCollection = 1;
inline constexpr std::uint32_t kArrayOrArgument = 2;
inline constexpr std::uint32_t kChainOrSum = 3;
inline constexpr std::uint32_t kAggregate = 4;
inline constexpr std::uint32_t kBodyOrArgument = 5;
inline constexpr std::uint32_t kDefault = 6;
// The argument of a direct lookup's function: its body must index by it.
inline constexpr std::uint32_t kLookupArgument = 7;
}  // namespace aggregate_slots

// A set, list, fun_distinct, intersection or union node, bound to slot 1.
PAndPattern makeCollectionValuedPattern();
// Operands (x, f): x a list or set decision (slot 1), f an integer function
// i => A[i] with A an integer constant array (slot 2) read at the
// function's own argument.
PChildrenPattern makeLookupFunctionOperandsPattern();
// Operands (x, f): x collection-valued (slot 1), f an integer function whose
// argument (slot 2) indexes a chain of lookups into integer constant data
// (slot 3), the body (slot 5) an affine expression of that chain.
PChildrenPattern makeAffineLookupOperandsPattern();
// An aggregate_sum, aggregate_min or aggregate_max (slot 2) over a
// collection-valued x alone; or operands (x, f) with f an integer function
// whose argument (slot 5) is its body, or is the only operand of an integer
// sum (slot 3) that forms the body.
POrPattern makeAggregateOperandsPattern();

// A fresh context rooted at `node`.
PMatcherContext aggregateContextAt(PNode node);

// The lookup operands, with the number of values of A equal to the domain
// size of x (its DomainSizeDataSet).
bool matchLookupFunctionOperands(PNode node, PMatcherContext& context);

// The three conditional forms, over an integer `if` node whose operands
// are (x not empty, F, c) or (x empty, c, F), the emptiness test a
// comparison of count(x) with a constant in either orientation, F (slot 4)
// an integer fun_min or fun_max (or, for the last form, aggregate_min or
// aggregate_max of any type) over the same x, c a boolean or integer
// constant (slot 6). The context is reset first.
bool matchIfLookupAggregate(PNode node, PMatcherContext& context);
bool matchIfAffineAggregate(PNode node, PMatcherContext& context);
bool matchIfAggregate(PNode node, PMatcherContext& context);

}  // namespace vorlan
