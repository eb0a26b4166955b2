// What the chain detectors record while they read a chain constraint: for
// every value of a lambda argument over a range, terms that read arrays at
// elements of one list decision L (decision arrays x[L[i]], constant arrays
// d[L[i]], a constant matrix M[L[i]][L[i + 1]] and constants).
//
// Everything a chain rule reads is re-indexed by the element values of the
// list, 0 .. capacity - 1 (capacity: the list's domain size): a decision
// array becomes one decision per element with a common coefficient and a
// constant per element, constant array terms become one constant per
// element, and a matrix term a capacity x capacity integer matrix stored
// once in the rules network's matrix store.
//
// A detector lives on the stack of one detection function; every operation
// returns false on the first failed test and never raises.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/ConstantMatrix.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class RuleMatrixStore;

// The per-element data a chain rule reads, without virtual operations.
struct ChainDetectorData {
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  // Constant per element value of the list; empty means all zero.
  std::vector<double> elementConstants;
  // Per argument value, the list position whose element indexes
  // elementConstants.
  std::vector<std::uint32_t> elementConstantPositions;
  // The constant matrix of a matrix term.
  std::optional<ConstantMatrix> matrix;
  // The matrix's id in the matrix store, or kNone.
  std::uint32_t matrixId = kNone;
  // Per argument value, the list positions of the matrix row and column.
  std::vector<std::uint32_t> matrixRowPositions;
  std::vector<std::uint32_t> matrixColumnPositions;
};

// T is long long or double: the value type of the rule being detected.
template <class T>
class ChainDetector : public ChainDetectorData {
public:
  virtual ~ChainDetector() = default;
  // Combines what the terms recorded; false when they do not fit together.
  virtual bool merge(const KernelDag& kernel) = 0;
};

// The numeric operations the leq and ter chain detectors share. In the
// long long version arrays, array elements and element values must be
// boolean- or integer-valued; the double version accepts any value type
// there ("float" decisions counting as decisions). Index values (a find's
// constant, constant indices) are integers in both.
template <class T>
class ChainDetectorNumeric : public ChainDetector<T> {
public:
  static constexpr std::uint32_t kNone = ChainDetectorData::kNone;
  static constexpr int kMaxDepth = 10;

  ChainDetectorNumeric() = default;
  ~ChainDetectorNumeric() override = default;

  // Whether `element`, an operand of a decision array read at list element
  // value `position`, is an element the detector accepts; `count` is its
  // number of decisions.
  virtual bool analyseElement(const KernelDag& kernel, NodeIndex element, std::int64_t position,
                              std::int32_t& count) = 0;

  // Makes the list decision `list` the chain's list and its domain size the
  // capacity; false when `list` is no list decision.
  bool setChainList(const KernelDag& kernel, NodeIndex list);

  // Classifies an indexed array: constant (isConstant) or a decision array
  // (decisionCount > 0, the count of the decisions of its elements), or
  // neither. `position` is -1 at the top; below it, the element value the
  // nested arrays are read at.
  void analyseArray(const KernelDag& kernel, NodeIndex node, int depth, bool& isConstant,
                    std::int32_t& decisionCount, std::int64_t position = -1);

  // A constant array read at the collection of a partition or disjoint
  // family that holds the constant `position`: A[find(F, position)] (the
  // find possibly inside a one-operand sum), further indices constant.
  // Records F as the family the detector searches.
  bool isFindConstantAt(const KernelDag& kernel, NodeIndex at, std::int64_t position);
  // The value of such a term read at the chain list's collection of the
  // family; none when the chain list is not one of the family's operands.
  std::optional<double> findConstantValue(const KernelDag& kernel, NodeIndex at);

  // The node reached from the at's array by its indices: constant indices
  // by their value, the others by path[index position - 1]; the walk stops
  // at a constant array. kNone when an index leaves the node reached.
  NodeIndex elementAt(const KernelDag& kernel, NodeIndex at, std::span<const std::int64_t> path) const;
  // Element `position` of the constant array `array` (the at's last
  // operand replaces it when it is a constant and the at has more than two
  // operands); none outside the array.
  std::optional<double> constArrayValue(const KernelDag& kernel, NodeIndex at, NodeIndex array,
                                        std::int64_t position) const;

  // Adds -c times the constant array term `at`, read at every element value
  // of the list (directly, or through a constant index array C[L[..]]), to
  // elementConstants.
  bool addElementConstants(const KernelDag& kernel, NodeIndex at, double c);
  // Records -c times the constant matrix term `at` (M[r][s], each index
  // direct or through a constant index array) as a capacity x capacity
  // matrix, hashed.
  bool recordMatrix(const KernelDag& kernel, NodeIndex at, double c);
  // Reads the decision array of `term` element by element (at most
  // capacity elements): the decision of each element, the common
  // coefficient inside the elements (c is multiplied by it) and, on the
  // first extraction, each element's constant moved to the right-hand side.
  bool extractList(const KernelDag& kernel, NodeIndex term, double& c, std::vector<NodeIndex>& decisions,
                   std::vector<double>& constants);
  // merge, then whether elementConstants and the matrix cover the capacity.
  bool checkSizes(const KernelDag& kernel);

  // Whether `node` is an integer expression of the lambda argument:
  // "fun_arg" and integer constants combined by sums, weighted sums and
  // products, at most kMaxDepth levels deep.
  bool isIndexExpression(const KernelDag& kernel, NodeIndex node, int depth) const;
  // Evaluates the at's index (operand 1) at argument value v and appends it
  // to `positions`; false when it is negative or does not fit.
  bool appendIndexPosition(const KernelDag& kernel, NodeIndex at, std::int64_t v,
                           std::vector<std::uint32_t>& positions) const;

  // Gives an engaged matrix its id in `store` (equal matrices share one).
  void registerMatrix(RuleMatrixStore& store);

  NodeIndex rangeNode = kNone;  // the range operand of the chain constraint
  NodeIndex family = kNone;     // the collection family find-constant terms search
  NodeIndex chainList = kNone;  // the list decision every term reads
  std::uint32_t capacity = 0;   // domain size of chainList
  // Position of chainList among the family's operands plus the find's
  // constant term; -1 until first used.
  std::int32_t familyIndex = -1;
  NodeIndex elementConstantIndexNode = kNone;  // list-index node of the element-constant terms
  NodeIndex matrixRowIndexNode = kNone;        // index nodes of the matrix term
  NodeIndex matrixColumnIndexNode = kNone;
  // Which decision of a several-decision element the next extraction takes.
  std::int32_t decisionChoice = 0;

private:
  // The node element `e` of a decision array stands for and its
  // coefficient k inside the element; `several` is set when `choice` picked
  // one of several decisions.
  bool elementDecision(const KernelDag& kernel, NodeIndex e, std::int32_t choice, NodeIndex& recorded, double& k,
                       bool& several) const;
  // The constant of element `e` (read at list element value `element`)
  // moved to the right-hand side under the term's coefficient c; none when
  // a find-constant operand has no value.
  std::optional<double> elementConstant(const KernelDag& kernel, NodeIndex e, std::int64_t element, double c);
};

extern template class ChainDetectorNumeric<long long>;
extern template class ChainDetectorNumeric<double>;

}  // namespace vorlan
