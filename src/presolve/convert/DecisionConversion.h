// Node builders for the model's decisions, arrays, collections and step
// arrays: what the model converter puts into a node beyond its kind and
// operands (bounds, domains, data sets, constant coefficients), and which
// kind an array, element access or family gets.
//
// The builders create the node in the graph and fill it; the converter
// adds the operands where a kind has any and finishes the node (model index,
// node map). None of them reads the converter's state, so each can be
// checked on its own.
#pragma once

#include <cstdint>
#include <span>

#include "model/ExprType.h"
#include "presolve/PNode.h"

namespace vorlan {

class BArray;
class BModel;
class BModelPropagator;
class PDag;

// A node kind with its sub value type.
struct PNodeType {
  NodeKind kind;
  SubValueType subValueType;
  friend bool operator==(PNodeType, PNodeType) = default;
};

// --- Decisions (no operands; their bounds are constants of the model) ---
// A float decision over [lo, hi] (empty when lo <= hi fails, NaN included).
PNode addFloatDecision(PDag& dag, double lo, double hi);
// A boolean node for [0, 1], else an integer node over [a, b] (-INT64_MAX
// is -inf, INT64_MAX +inf; empty when b < a).
PNode addIntDecision(PDag& dag, std::int64_t a, std::int64_t b);
// A list or set decision (kind list or set) over the values 0 .. n - 1:
// data set and collection domain sized for n, the domain's listeners told.
PNode addCollectionDecision(PDag& dag, NodeKind kind, std::int64_t n);
// An interval decision whose start and end lie in [lo, hi]; a mandatory one
// is never void. Its bounds are the values it may cover, [lo, hi - 1].
PNode addIntervalDecision(PDag& dag, double lo, double hi, bool optional);

// --- Constant arrays ---
// A const_array node with the values as coefficients, integers in the
// saturated encoding (INT64_MIN NaN, INT64_MAX +inf, -INT64_MAX -inf).
PNode addConstArray(PDag& dag, SubValueType subValueType, std::span<const std::int64_t> values);
PNode addConstArray(PDag& dag, SubValueType subValueType, std::span<const double> values);
// A compact_array node of the step array whose step ends are `ends` and
// whose step values are `values` (same length, ends ascending from 1): the
// step i covers ends[i-1] .. ends[i] - 1 (ends[-1] = 0). Doubles are kept
// for a double sub value type, integers (values truncated) otherwise.
PNode addCompactArray(PDag& dag, SubValueType subValueType, const BArray& ends, const BArray& values);
// The compact_array node of stepArray expression `e`, whose two operands
// must have a constant value; throws PreprocessorError "Node type 61 not
// supported" when either has none.
PNode convertStepArray(PDag& dag, BModelPropagator& propagator, std::uint32_t e);

// --- Kinds ---
// The sub value type of the elements of an array type: bool for bool
// arrays, int for int arrays (one- or multi-dimensional), double otherwise.
SubValueType arrayElementSubValueType(ExprType arrayType);
// The kind of an `at` whose result type is `result` and whose first operand
// has type `indexed`; `functionalArray` when that operand is an array
// defined by a function.
PNodeType atNodeType(ExprType result, ExprType indexed, bool functionalArray);
// The kind of an `array` expression of type t that is not defined by a
// function and not all constant: array, interval_array, array_of_arrays or
// collection_family.
PNodeType arrayNodeType(ExprType t);

// --- Families ---
// A collection_family node (no operands yet) for collections over n values.
PNode addCollectionFamily(PDag& dag, std::int64_t n);
// The number of values recorded in the data set of a list, set, family or
// collection access node; 0 for a node without one.
std::int64_t collectionDomainSizeOf(PNode node);
// Records n in an at_list or at_set node's data set and sizes its domain.
void initCollectionAccess(PNode node, std::int64_t n);

}  // namespace vorlan
