/*
 * Answers questions about a node kind from its number alone: its name, the type of value it
 * yields, the families it belongs to and the comparison it turns into. The functions share no
 * state and can be called in any order; each is a table lookup or a switch whose default covers
 * the kinds not listed. nodeValueTypeOf and isCommutativeKind throw on a number above
 * kMaxNodeKind, while the noexcept functions fall back to an empty name, false or kEq.
 */
#include "model/NodeKinds.h"

#include <array>
#include <string>

#include "core/Errors.h"

namespace vorlan {

namespace {

// Indexed directly by the kind's number, so the order must follow the numbering of the kinds. The
// compiler rejects a surplus entry but not a shortfall: missing names at the end would be null
// pointers.
constexpr std::array<const char*, kMaxNodeKind + 1> kKindNames = {
    "boolean", "integer", "float", "abs", "and", "constant", "distance", "eq", "geq", "gt",
    "if", "leq", "lt", "max", "min", "modulo", "neq", "not", "or", "product",
    "scalar_max", "scalar_min", "scalar_sum", "sum", "interval_eq", "xor", "array_of_arrays", "array",
    "const_array", "at", "double_divide", "double_eq", "double_geq", "double_gt", "double_leq", "double_lt",
    "double_neq", "double_ceil", "double_floor", "double_round", "double_sqrt", "double_log", "double_exp",
    "double_pow", "double_cos", "double_sin", "double_tan", "stock", "piecewise", "list", "set", "count",
    "index_of", "partition", "disjoint", "function", "array_function", "interval_function", "fun_arg",
    "array_fun_arg", "range", "fun_sum", "aggregate_sum", "list_adj_sum", "fun_product", "aggregate_product",
    "fun_min", "aggregate_min", "fun_max", "aggregate_max", "fun_and", "aggregate_and", "fun_or",
    "aggregate_or", "fun_xor", "aggregate_xor", "fun_array", "pure_fun_array", "array_fun_array",
    "scalar_fun_call", "array_fun_call", "interval_fun_call", "contains", "family_contains",
    "interval_contains", "external", "external_eval", "array_external", "array_external_eval", "black_box",
    "black_box_eval", "array_black_box", "array_black_box_eval", "cover", "find", "collection_family", "sort",
    "at_scalar_array", "at_fun_array", "at_array_of_arrays", "at_list", "at_set", "compact_array",
    "compact_array_sum", "compact_array_min", "compact_array_max", "compact_array_and", "compact_array_or",
    "fun_cumulative", "fun_state", "int_cumul", "interval_cumul", "step_cumul", "interval", "start", "end",
    "length", "before", "at_interval", "interval_array", "at_interval_array", "presence", "fun_distinct",
    "distinct", "intersection", "interval_intersection", "hull", "fun_hull", "union",
};

// Guards the switches that have a meaningful default, where an out-of-range number would otherwise
// pass as an ordinary kind.
void checkKind(NodeKind k) {
  if (k > kMaxNodeKind) throw KernelError("Unknown node type " + std::to_string(k));
}

}  // namespace

// Cannot throw, so an unknown number gives an empty string instead of the error checkKind raises.
const char* kernelKindName(NodeKind k) noexcept { return k <= kMaxNodeKind ? kKindNames[k] : ""; }

NodeValueType nodeValueTypeOf(NodeKind k) {
  checkKind(k);
  using namespace kind;
  switch (k) {
    case kArrayOfArrays: case kArray: case kConstArray: case kArrayFunArg: case kFunArray:
    case kPureFunArray: case kArrayFunArray: case kArrayFunCall: case kArrayExternalEval:
    case kArrayBlackBoxEval: case kCollectionFamily: case kSort: case kAtScalarArray: case kAtFunArray:
    case kAtArrayOfArrays: case kCompactArray: case kIntCumul: case kIntervalCumul: case kStepCumul:
    case kIntervalArray: case kAtIntervalArray:
      return NodeValueType::Array;
    case kList: case kAtList:
      return NodeValueType::List;
    case kSet: case kAtSet: case kFunDistinct: case kDistinct: case kIntersection: case kUnion:
      return NodeValueType::Set;
    case kRange: case kIntervalFunCall: case kInterval: case kAtInterval: case kIntervalIntersection:
    case kHull: case kFunHull:
      return NodeValueType::Interval;
    case kFunction: case kArrayFunction: case kIntervalFunction: case kExternal: case kArrayExternal:
    case kBlackBox: case kArrayBlackBox:
      return NodeValueType::Function;
    // A kind added without a case here is silently treated as a scalar.
    default:
      return NodeValueType::Scalar;
  }
}

// Wider than isUnorderedOperandsKind: each kind accepted there is accepted here too, and this list
// adds interval_eq and the kinds over collections and intervals, such as partition, cover, hull
// and union.
bool isCommutativeKind(NodeKind k) {
  checkKind(k);
  using namespace kind;
  switch (k) {
    case kAnd: case kDistance: case kEq: case kMax: case kMin: case kNeq: case kOr: case kProduct:
    case kScalarMax: case kScalarMin: case kScalarSum: case kSum: case kIntervalEq: case kXor:
    case kDoubleEq: case kDoubleNeq: case kPartition: case kDisjoint: case kCover: case kCollectionFamily:
    case kIntersection: case kIntervalIntersection: case kHull: case kUnion:
      return true;
    default:
      return false;
  }
}

bool isUnorderedOperandsKind(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kSum: case kScalarSum: case kProduct: case kAnd: case kOr: case kXor: case kMin: case kMax:
    case kScalarMin: case kScalarMax: case kEq: case kNeq: case kDoubleEq: case kDoubleNeq: case kDistance:
      return true;
    default:
      return false;
  }
}

// These kinds share the act of indexing, not the type of the result: nodeValueTypeOf gives a
// scalar for kAt, and an array, list, set or interval for the others.
bool isIndexingKind(NodeKind k) noexcept {
  switch (k) {
    case kind::kAt:
    case kind::kAtScalarArray:
    case kind::kAtFunArray:
    case kind::kAtArrayOfArrays:
    case kind::kAtList:
    case kind::kAtSet:
    case kind::kAtInterval:
    case kind::kAtIntervalArray:
      return true;
    default:
      return false;
  }
}

// Among the logical kinds only kXor is listed; kAnd and kOr answer false.
bool kindHasValueAttribute(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kConstant: case kMax: case kMin: case kProduct: case kScalarMax: case kScalarMin: case kScalarSum:
    case kSum: case kXor:
      return true;
    default:
      return false;
  }
}

// Not every kind with a fun_ name belongs: fun_array, fun_distinct and fun_hull are left out,
// while the cumulative and state kinds are in.
bool isFunctionOverRangeKind(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kFunSum: case kFunProduct: case kFunMin: case kFunMax: case kFunAnd: case kFunOr: case kFunXor:
    case kFunCumulative: case kFunState:
      return true;
    default:
      return false;
  }
}

bool isAggregateKind(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kAggregateSum: case kAggregateProduct: case kAggregateMin: case kAggregateMax: case kAggregateAnd:
    case kAggregateOr: case kAggregateXor:
      return true;
    default:
      return false;
  }
}

// A subset of the kinds nodeValueTypeOf calls Array. The ones left out are arrays of arrays,
// collection families, interval arrays, kArrayFunArray and the two at kinds that index nested or
// interval arrays.
bool isNumericArrayKind(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kArray: case kConstArray: case kArrayFunArg: case kFunArray: case kPureFunArray: case kArrayFunCall:
    case kArrayExternalEval: case kArrayBlackBoxEval: case kSort: case kAtScalarArray: case kAtFunArray:
    case kCompactArray: case kIntCumul: case kIntervalCumul: case kStepCumul:
      return true;
    default:
      return false;
  }
}

bool isCollectionScanKind(NodeKind k) noexcept {
  using namespace kind;
  // Relies on the kinds being numbered consecutively, so a kind inserted between these two joins
  // the family without any edit here. By the order of the name table the span also takes in
  // list_adj_sum.
  if (k >= kFunSum && k <= kAggregateXor) return true;            // every fun_ and aggregate_ reduction
  // The plain compact_array kind stands just before this span in the name table, so it is not
  // counted as a scan.
  if (k >= kCompactArraySum && k <= kCompactArrayOr) return true;  // compact-array reductions
  switch (k) {
    case kCount: case kPartition: case kDisjoint: case kContains: case kFamilyContains: case kCover:
    case kSort: case kFunCumulative: case kIntCumul: case kIntervalCumul: case kStepCumul:
    case kFunDistinct: case kDistinct: case kIntersection: case kFunHull: case kUnion:
      return true;
    default:
      return false;
  }
}

// Gives the comparison that holds exactly when the integer original does not, with the operands
// left in place: a >= b becomes a < b. Applying it twice gives back the original kind.
NodeKind negateComparisonKind(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kEq: return kNeq;
    case kGeq: return kLt;
    case kGt: return kLeq;
    case kLeq: return kGt;
    case kLt: return kGeq;
    case kDoubleEq: return kDoubleNeq;
    case kDoubleGeq: return kDoubleLt;
    case kDoubleGt: return kDoubleLeq;
    case kDoubleLeq: return kDoubleGt;
    case kDoubleLt: return kDoubleGeq;
    case kDoubleNeq: return kDoubleEq;
    // Serves kNeq, whose negation is kEq. Any kind that is not a comparison lands here too, so
    // callers must pass only comparisons.
    default: return kEq;
  }
}

// Gives the comparison to use once the two operands are swapped: 3 >= 2 becomes 2 <= 3. Unlike the
// negation, the truth value is kept, and equality and inequality map to themselves.
NodeKind mirroredComparisonKind(NodeKind k) noexcept {
  using namespace kind;
  switch (k) {
    case kGeq: return kLeq;
    case kGt: return kLt;
    case kLeq: return kGeq;
    case kLt: return kGt;
    case kNeq: return kNeq;
    case kDoubleEq: return kDoubleEq;
    case kDoubleGeq: return kDoubleLeq;
    case kDoubleGt: return kDoubleLt;
    case kDoubleLeq: return kDoubleGeq;
    case kDoubleLt: return kDoubleGt;
    case kDoubleNeq: return kDoubleNeq;
    // This is the answer for kEq itself; as with the negation, a kind that is not a comparison
    // would also come back as kEq.
    default: return kEq;
  }
}

}  // namespace vorlan
