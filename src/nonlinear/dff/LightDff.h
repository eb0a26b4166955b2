// The light DFF: the compact, typed operator DAG the nonlinear engines work
// on instead of the presolve graph.
//
// A column store. Every node is an index 0..nbNodes-1 and every property of
// a node lives in a vector indexed by it; operands and per-node constants
// sit in flat arrays addressed by a start and a count per node, as in
// compressed sparse rows. Besides the graph the record keeps what the
// solvers ask for again and again: the variable numbering, the constraints
// split into equalities and inequalities, the objectives with their
// directions, a topological order by rank, the parent links and
// classification flags computed once.
//
// A record is filled by a creator (which builds it in a local and moves it
// into a heap record owned through a unique_ptr) and read-only afterwards,
// except that bound propagation may write tightened bounds back into
// `lower` and `upper`. Readers rely on these invariants:
//   1. Every operand index is < nbNodes and a node's rank exceeds the rank
//      of each of its operands: evaluating in `order` sees operands first.
//   2. `order` holds each node once; the nodes of rank r are
//      order[rankStart[r] .. rankStart[r] + rankSize[r]) by increasing
//      index; rankStart[0] = 0.
//   3. `parents` is the exact reverse of `operands` (a parent that uses a
//      node twice is listed twice), each parent list by increasing index.
//   4. `variables` lists the Float and Int nodes and nothing else, and
//      variableOfNode[variables[j]] = j; every model built on the DFF
//      numbers its solver vectors this way.
//   5. The value of a Cte node is its first constant; translators give it
//      exactly one, equal to its lower and upper bounds. Sum, SSum, Prod,
//      Min, Max, SMin, SMax, Xor, Pw, 1DArr and NDArr nodes always have
//      operands: creation turns the others into Cte nodes that keep their
//      constants and bounds. Equal constants are never merged.
//   6. `constraints` holds only nodes whose isConstraint bit is set, never
//      an Int or Cte node; `equalities` and `inequalities` are sub-lists.
//   7. objectiveOfNode[n] < kDffNone exactly for objective nodes, naming the
//      first objective whose node is n.
//   8. nbVariables = nbFloats + nbIntegers and nbBools <= nbIntegers.
// Copies are never made; derived DFFs are new records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "presolve/datasets/CompactArray.h"

namespace vorlan {

class CVMWriter;

// Marks a missing entry in the per-node number columns (objectiveOfNode,
// variableOfNode): the largest signed 32-bit value.
inline constexpr std::uint64_t kDffNone = 2147483647;

// The node types, with their codes. k is the number of operands; the
// constants c_1..c_k, c_0 are named in `coefs` order.
enum class DffNodeType : std::uint16_t {
  Float = 0,     // continuous decision in [lower, upper]
  Int = 1,       // integer decision (booleans: Int with bounds [0, 1])
  Cte = 2,       // constant; one constant, the value
  Sum = 3,       // c_0 + sum of operands; constants: c_0
  SSum = 4,      // c_0 + sum c_i * operand i; constants: c_1..c_k, c_0
  Prod = 5,      // c_0 * product of operands; constants: c_0
  Div = 6,       // operand 0 / operand 1
  Pow = 7,       // base ^ exponent (the exponent is normally a Cte node)
  Sqrt = 8,
  Exp = 9,
  Log = 10,
  Sin = 11,
  Cos = 12,
  Tan = 13,
  Abs = 14,
  Min = 15,      // min of c_0 and the operands; constants: c_0
  Max = 16,      // max of c_0 and the operands; constants: c_0
  SMin = 17,     // min of c_0 and c_i * operand i; constants: c_1..c_k, c_0
  SMax = 18,     // max of c_0 and c_i * operand i; constants: c_1..c_k, c_0
  If = 19,       // (condition, then, else)
  Eq = 20,
  Neq = 21,
  Leq = 22,      // operand 0 <= operand 1
  Lt = 23,
  Geq = 24,
  Gt = 25,
  Or = 26,
  And = 27,
  Xor = 28,      // parity of c_0 + sum of operands; constants: c_0
  Not = 29,      // 1 - operand
  Ceil = 30,
  Floor = 31,
  Round = 32,
  Mod = 33,      // integer remainder of operand 0 by operand 1
  Pw = 34,       // (abscissae CteA, ordinates CteA, argument)
  CteA = 35,     // constant 1-D array; constants: the elements
  OneDArr = 36,  // 1-D array of its operands' values
  NDArr = 37,    // array of sub-arrays
  CompA = 38,    // constant array held in integerArrays or floatArrays
  At = 39,       // (array, one 0-based index per dimension)
  Lift = 40,     // placeholder value, starts at 0, never recomputed
  Ext = 41,      // external function; callables in externalFunctions
  ExtCall = 42,  // (Ext node, arguments...)
};

inline constexpr int kDffNodeTypeCount = 43;

constexpr std::uint16_t dffCode(DffNodeType type) noexcept { return static_cast<std::uint16_t>(type); }

// The name of a type code ("Float", "SSum", "1DArr", ...); the empty text
// for a code outside 0..42.
const char* nodeTypeName(int code) noexcept;

// The callables of an external function, held by value. `value` maps the
// argument values to the function's value; `gradient` is kept for
// derivative code and fills the partial derivatives at the arguments.
struct ExternalFunctionEntry {
  std::function<double(const std::vector<double>& arguments)> value;
  std::function<void(const std::vector<double>& arguments, std::vector<double>& gradient)> gradient;
};

using DffIntegerArray = CompactArray<std::int64_t>;
using DffFloatArray = CompactArray<double>;

class LightDff {
public:
  // The empty record: every count 0, empty columns, maps with 8 buckets and
  // maximum load factor 1.0, continuousReady = wellPosed = 1, both
  // convexity statuses 1 (inconclusive), every other flag 0.
  LightDff();
  // Transfers every column and map; the source is left empty, its maps
  // re-initialised with 8 buckets.
  LightDff(LightDff&& other) noexcept;
  LightDff(const LightDff&) = delete;
  LightDff& operator=(const LightDff&) = delete;
  LightDff& operator=(LightDff&&) = delete;
  ~LightDff() = default;

  // --- Accessors: O(1), unchecked (an index out of range is a caller error).
  double coef(std::uint64_t node, std::uint64_t k) const { return coefs[coefStart[node] + k]; }
  std::uint64_t operand(std::uint64_t node, std::uint64_t k) const { return operands[operandStart[node] + k]; }
  std::uint64_t firstOperand(std::uint64_t node) const { return operand(node, 0); }
  std::uint64_t secondOperand(std::uint64_t node) const { return operand(node, 1); }
  std::uint64_t thirdOperand(std::uint64_t node) const { return operand(node, 2); }
  int nodeType(std::uint64_t node) const { return types[node]; }
  bool isIntegerNode(std::uint64_t node) const { return isInteger[node]; }
  std::uint64_t nbOperands(std::uint64_t node) const { return operandCount[node]; }
  std::uint64_t nbCoefs(std::uint64_t node) const { return coefCount[node]; }
  // The node's first and last constants (coefStart + coefCount - 1): they
  // bound the element list of a CteA node. Unchecked for a node without
  // constants.
  const double* firstCoef(std::uint64_t node) const { return coefs.data() + coefStart[node]; }
  const double* lastCoef(std::uint64_t node) const { return coefs.data() + coefStart[node] + coefCount[node] - 1; }
  // The array of a CompA node whose integer bit is set (integerArray) or
  // clear (floatArray), and the callables of an Ext node; the key must be
  // present.
  const DffIntegerArray& integerArray(std::uint64_t node) const { return integerArrays.find(node)->second; }
  const DffFloatArray& floatArray(std::uint64_t node) const { return floatArrays.find(node)->second; }
  const ExternalFunctionEntry& externalFunction(std::uint64_t node) const {
    return externalFunctions.find(node)->second;
  }

  // Debug self-check, linear in nodes plus links: the first broken
  // invariant of the list above (or column of the wrong length) as a short
  // sentence naming the node, or the empty text when all hold.
  std::string invariantViolation() const;

  // A multi-line description: counts, one line per node in `order`, lifted
  // nodes per objective. No final newline.
  std::string report() const;
  // "Operators in DFF:" and one line per type present, in code order.
  std::string operatorCounts() const;

  // The dump: each writes one blob to `writer` (which must support blobs;
  // otherwise the writer's FileError). Items are little-endian, each at an
  // offset of the blob that is a multiple of its size.
  //   writeNodes: nbNodes (8 bytes), then per node in index order: type (2,
  //     at an 8-aligned record start), lower, upper, objectiveGroup (8
  //     each), flags (4: bit 0 isInteger, 1 isConstraint, 2 isFailable, 3
  //     isLifted), operand count and operands (8 each), constant count and
  //     constants (8 each).
  //   writeObjectives: nbObjectives (8), then per objective its node (8) and
  //     a byte, 1 when it is minimised.
  // writeNodes stops at the first CompA, Ext or ExtCall node with FileError
  // "Operator type not supported in writer" (the blob writer, destroyed,
  // ends the blob there).
  void writeNodes(CVMWriter& writer) const;
  void writeObjectives(CVMWriter& writer) const;

  // --- The record, filled by the creators.
  std::uint64_t nbNodes = 0;
  std::uint64_t nbRanks = 0;  // 0 without nodes, else highest rank + 1
  std::uint64_t nbObjectives = 0;
  std::vector<std::uint64_t> objectives;       // node of each objective
  std::vector<std::uint64_t> objectiveOfNode;  // per node; kDffNone if none
  std::vector<bool> minimizeObjective;         // per objective; 1 = minimise
  std::uint64_t nbConstraints = 0;
  std::uint64_t nbVariables = 0;
  std::uint64_t nbFloats = 0;
  std::uint64_t nbIntegers = 0;
  std::uint64_t nbBools = 0;     // Int nodes with bounds exactly [0, 1]
  std::vector<double> lower;     // per node
  std::vector<double> upper;     // per node; an empty domain is [1, -1]
  std::vector<std::uint16_t> types;  // per node; DffNodeType codes
  std::vector<std::uint64_t> operandStart;  // per node
  std::vector<std::uint64_t> operandCount;  // per node
  std::vector<std::uint64_t> operands;      // all links, node by node
  std::vector<std::uint64_t> rankOfNode;    // per node
  std::vector<std::uint64_t> rankSize;      // per rank
  std::vector<std::uint64_t> rankStart;     // per rank, position in order
  std::vector<std::uint64_t> order;         // by rank, ties by index
  std::vector<std::uint64_t> coefStart;     // per node
  std::vector<std::uint64_t> coefCount;     // per node
  std::vector<double> coefs;                // all constants, node by node
  std::unordered_map<std::uint64_t, DffIntegerArray> integerArrays;  // CompA, integer bit set
  std::unordered_map<std::uint64_t, DffFloatArray> floatArrays;      // CompA, integer bit clear
  std::unordered_map<std::uint64_t, ExternalFunctionEntry> externalFunctions;  // Ext nodes
  std::vector<bool> isConstraint;           // per node: value must be 1
  std::vector<bool> isInteger;              // per node: value is integral
  std::vector<std::uint64_t> constraints;   // in declaration order
  std::vector<std::uint64_t> parentStart;   // per node
  std::vector<std::uint64_t> parentCount;   // per node
  std::vector<std::uint64_t> parents;       // reverse of operands
  std::vector<std::uint64_t> variables;     // Float and Int nodes by index
  std::vector<std::uint64_t> variableOfNode;  // per node; kDffNone if none
  std::uint64_t nbEqualities = 0;
  std::uint64_t nbInequalities = 0;
  std::vector<std::uint64_t> equalities;    // Eq constraints
  std::vector<std::uint64_t> inequalities;  // Leq, Lt, Geq, Gt constraints
  std::vector<std::uint64_t> objectiveGroup;  // per node, 0..nbObjectives
  std::vector<bool> isFailable;             // per node
  std::vector<bool> isLifted;               // per node
  std::vector<std::uint64_t> liftedNodesByObjective;  // nbObjectives + 1 groups
  std::uint8_t hasLiftedNodes = 0;
  std::uint8_t continuousReady = 1;
  std::uint8_t wellPosed = 1;
  std::uint8_t hasPwModXor = 0;
  std::uint32_t convexityStatus = 1;               // 0 convex, 1 inconclusive
  std::uint32_t convexityStatusFixedIntegers = 1;  // the same, integers fixed
  std::uint8_t isLp = 0;
  std::uint8_t isMipRepresentable = 0;
  std::uint8_t isLinear = 0;
};

}  // namespace vorlan
