// Node kinds: the operator of a node in the engines' graphs. One numbering
// serves the presolve graph and the local-search kernel, so a node converted
// from one to the other keeps its kind. The model's public operators map onto
// these kinds; several kinds have no public counterpart (typed double
// comparisons and math functions, reductions over functions and arrays,
// compact arrays, cumulative profiles, evaluation nodes of external
// functions).
//
// Codes 0 to kMaxNodeKind are valid. All functions are pure; only
// nodeValueTypeOf and isCommutativeKind check the range (KernelError
// "Unknown node type " + code); the others answer false, eq or the empty
// name for an unknown code.
#pragma once

#include <cstdint>

namespace vorlan {

using NodeKind = std::uint8_t;

namespace kind {
inline constexpr NodeKind kBoolean = 0;
inline constexpr NodeKind kInteger = 1;
inline constexpr NodeKind kFloat = 2;
inline constexpr NodeKind kAbs = 3;
inline constexpr NodeKind kAnd = 4;
inline constexpr NodeKind kConstant = 5;
inline constexpr NodeKind kDistance = 6;
inline constexpr NodeKind kEq = 7;
inline constexpr NodeKind kGeq = 8;
inline constexpr NodeKind kGt = 9;
inline constexpr NodeKind kIf = 10;
inline constexpr NodeKind kLeq = 11;
inline constexpr NodeKind kLt = 12;
inline constexpr NodeKind kMax = 13;
inline constexpr NodeKind kMin = 14;
inline constexpr NodeKind kModulo = 15;
inline constexpr NodeKind kNeq = 16;
inline constexpr NodeKind kNot = 17;
inline constexpr NodeKind kOr = 18;
inline constexpr NodeKind kProduct = 19;
inline constexpr NodeKind kScalarMax = 20;
inline constexpr NodeKind kScalarMin = 21;
inline constexpr NodeKind kScalarSum = 22;
inline constexpr NodeKind kSum = 23;
inline constexpr NodeKind kIntervalEq = 24;
inline constexpr NodeKind kXor = 25;
inline constexpr NodeKind kArrayOfArrays = 26;
inline constexpr NodeKind kArray = 27;
inline constexpr NodeKind kConstArray = 28;
inline constexpr NodeKind kAt = 29;
inline constexpr NodeKind kDoubleDivide = 30;
inline constexpr NodeKind kDoubleEq = 31;
inline constexpr NodeKind kDoubleGeq = 32;
inline constexpr NodeKind kDoubleGt = 33;
inline constexpr NodeKind kDoubleLeq = 34;
inline constexpr NodeKind kDoubleLt = 35;
inline constexpr NodeKind kDoubleNeq = 36;
inline constexpr NodeKind kDoubleCeil = 37;
inline constexpr NodeKind kDoubleFloor = 38;
inline constexpr NodeKind kDoubleRound = 39;
inline constexpr NodeKind kDoubleSqrt = 40;
inline constexpr NodeKind kDoubleLog = 41;
inline constexpr NodeKind kDoubleExp = 42;
inline constexpr NodeKind kDoublePow = 43;
inline constexpr NodeKind kDoubleCos = 44;
inline constexpr NodeKind kDoubleSin = 45;
inline constexpr NodeKind kDoubleTan = 46;
inline constexpr NodeKind kStock = 47;
inline constexpr NodeKind kPiecewise = 48;
inline constexpr NodeKind kList = 49;
inline constexpr NodeKind kSet = 50;
inline constexpr NodeKind kCount = 51;
inline constexpr NodeKind kIndexOf = 52;
inline constexpr NodeKind kPartition = 53;
inline constexpr NodeKind kDisjoint = 54;
inline constexpr NodeKind kFunction = 55;
inline constexpr NodeKind kArrayFunction = 56;
inline constexpr NodeKind kIntervalFunction = 57;
inline constexpr NodeKind kFunArg = 58;
inline constexpr NodeKind kArrayFunArg = 59;
inline constexpr NodeKind kRange = 60;
inline constexpr NodeKind kFunSum = 61;
inline constexpr NodeKind kAggregateSum = 62;
inline constexpr NodeKind kListAdjSum = 63;
inline constexpr NodeKind kFunProduct = 64;
inline constexpr NodeKind kAggregateProduct = 65;
inline constexpr NodeKind kFunMin = 66;
inline constexpr NodeKind kAggregateMin = 67;
inline constexpr NodeKind kFunMax = 68;
inline constexpr NodeKind kAggregateMax = 69;
inline constexpr NodeKind kFunAnd = 70;
inline constexpr NodeKind kAggregateAnd = 71;
inline constexpr NodeKind kFunOr = 72;
inline constexpr NodeKind kAggregateOr = 73;
inline constexpr NodeKind kFunXor = 74;
inline constexpr NodeKind kAggregateXor = 75;
inline constexpr NodeKind kFunArray = 76;
inline constexpr NodeKind kPureFunArray = 77;
inline constexpr NodeKind kArrayFunArray = 78;
inline constexpr NodeKind kScalarFunCall = 79;
inline constexpr NodeKind kArrayFunCall = 80;
inline constexpr NodeKind kIntervalFunCall = 81;
inline constexpr NodeKind kContains = 82;
inline constexpr NodeKind kFamilyContains = 83;
inline constexpr NodeKind kIntervalContains = 84;
inline constexpr NodeKind kExternal = 85;
inline constexpr NodeKind kExternalEval = 86;
inline constexpr NodeKind kArrayExternal = 87;
inline constexpr NodeKind kArrayExternalEval = 88;
inline constexpr NodeKind kBlackBox = 89;
inline constexpr NodeKind kBlackBoxEval = 90;
inline constexpr NodeKind kArrayBlackBox = 91;
inline constexpr NodeKind kArrayBlackBoxEval = 92;
inline constexpr NodeKind kCover = 93;
inline constexpr NodeKind kFind = 94;
inline constexpr NodeKind kCollectionFamily = 95;
inline constexpr NodeKind kSort = 96;
inline constexpr NodeKind kAtScalarArray = 97;
inline constexpr NodeKind kAtFunArray = 98;
inline constexpr NodeKind kAtArrayOfArrays = 99;
inline constexpr NodeKind kAtList = 100;
inline constexpr NodeKind kAtSet = 101;
inline constexpr NodeKind kCompactArray = 102;
inline constexpr NodeKind kCompactArraySum = 103;
inline constexpr NodeKind kCompactArrayMin = 104;
inline constexpr NodeKind kCompactArrayMax = 105;
inline constexpr NodeKind kCompactArrayAnd = 106;
inline constexpr NodeKind kCompactArrayOr = 107;
inline constexpr NodeKind kFunCumulative = 108;
inline constexpr NodeKind kFunState = 109;
inline constexpr NodeKind kIntCumul = 110;
inline constexpr NodeKind kIntervalCumul = 111;
inline constexpr NodeKind kStepCumul = 112;
inline constexpr NodeKind kInterval = 113;
inline constexpr NodeKind kStart = 114;
inline constexpr NodeKind kEnd = 115;
inline constexpr NodeKind kLength = 116;
inline constexpr NodeKind kBefore = 117;
inline constexpr NodeKind kAtInterval = 118;
inline constexpr NodeKind kIntervalArray = 119;
inline constexpr NodeKind kAtIntervalArray = 120;
inline constexpr NodeKind kPresence = 121;
inline constexpr NodeKind kFunDistinct = 122;
inline constexpr NodeKind kDistinct = 123;
inline constexpr NodeKind kIntersection = 124;
inline constexpr NodeKind kIntervalIntersection = 125;
inline constexpr NodeKind kHull = 126;
inline constexpr NodeKind kFunHull = 127;
inline constexpr NodeKind kUnion = 128;
}  // namespace kind

inline constexpr NodeKind kMaxNodeKind = kind::kUnion;

// The category of the value a node produces.
enum class NodeValueType : std::uint8_t {
  Scalar = 0,
  Array = 1,
  List = 2,
  Set = 3,
  Interval = 4,
  Function = 5,
};

// "scalar_sum", "union", ...; empty for an unknown code.
const char* kernelKindName(NodeKind kind) noexcept;
// Throws KernelError for an unknown code.
NodeValueType nodeValueTypeOf(NodeKind kind);
// The operands may be reordered freely. Throws KernelError for an unknown
// code.
bool isCommutativeKind(NodeKind kind);
// The scalar kinds whose value does not depend on the order of their
// operands, each taken with its coefficient where every operand has one:
// sums, products, and, or, xor, min, max, equalities and distances (the
// structural equality of the presolve reads x + y and y + x as one node).
bool isUnorderedOperandsKind(NodeKind kind) noexcept;
// The indexing kinds: at and its specialised forms (scalar array, function
// array, array of arrays, list, set, interval, interval array).
bool isIndexingKind(NodeKind kind) noexcept;
// Nodes of the kind carry a double attribute, copied when a node is replaced
// and compared when two nodes are tested for being the same expression.
bool kindHasValueAttribute(NodeKind kind) noexcept;
// A reduction of a function over a range (fun_sum, ..., fun_state).
bool isFunctionOverRangeKind(NodeKind kind) noexcept;
// A reduction over an aggregate (aggregate_sum, ..., aggregate_xor).
bool isAggregateKind(NodeKind kind) noexcept;
// An array whose elements are numbers.
bool isNumericArrayKind(NodeKind kind) noexcept;
// A node that scans a collection, range or array to compute its value.
bool isCollectionScanKind(NodeKind kind) noexcept;
// The comparison whose result is the negation; eq for any non-comparison
// (neq gives eq too).
NodeKind negateComparisonKind(NodeKind kind) noexcept;
// The comparison with its operands exchanged; eq for any non-comparison.
NodeKind mirroredComparisonKind(NodeKind kind) noexcept;

}  // namespace vorlan
