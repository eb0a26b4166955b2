/*
 * Reads array terms from the kernel graph and turns them into tables indexed by the element values
 * of one list decision, with constants negated as they move to the right-hand side. setChainList
 * has to succeed before the extraction methods, because they fail without a list and size their
 * loops by its capacity. analyseArray tells constant arrays from decision arrays, and
 * addElementConstants, recordMatrix and extractList then fill the tables. The first two reach
 * nodes through elementAt and values through constArrayValue or a find-constant term. The family
 * field is shared state: the first find-constant term accepted fixes it, and later ones must
 * search the same family. checkSizes and registerMatrix work on what has been recorded.
 */
#include "localsearch/rules/scalar/ChainDetector.h"

#include <algorithm>
#include <cmath>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/scalar/ChainNodeChecks.h"
#include "localsearch/rules/RuleDetection.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace chain_detector_detail {

// Larger than any array length, so a plain comparison with the length rejects it.
constexpr std::uint64_t kNoIndex = ~std::uint64_t{0};
// Exactly representable as a double, unlike INT64_MAX, which would round up to this same value.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow32 = 4294967296.0;

using chain_node_checks::integerTyped;
using chain_node_checks::isDecision;
using chain_node_checks::isIntegerConstant;
using chain_node_checks::valueTyped;

// Saturation keeps an out-of-range constant at an extreme value, which the callers' bounds checks
// then reject.
std::int64_t constantIndex(const KernelDag& k, NodeIndex node) { return toInt64Saturated(k.extraAsDouble(node)); }

// Coefficient i of a weighted sum; an empty row stands for coefficients 1.
double coefficientAt(const KernelDag& k, NodeIndex s, std::uint32_t i) {
  const auto row = k.coefficientsOf(s);
  // The fallback also applies to an index past the end of a row that is not empty.
  return i < row.size() ? row[i] : 1.0;
}

// The position of `operand` among the operands of `node`, or -1.
std::int64_t operandPosition(const KernelDag& k, NodeIndex node, NodeIndex operand) {
  const auto ops = k.childrenOf(node);
  // With a repeated operand the first position is the one returned.
  const auto it = std::find(ops.begin(), ops.end(), operand);
  return it == ops.end() ? -1 : static_cast<std::int64_t>(it - ops.begin());
}

// Whether `family` is the first operand of a partition or disjoint node.
bool isPartitionedFamily(const KernelDag& k, NodeIndex family) {
  for (NodeIndex p : k.parentsOf(family)) {
    // The operand count is tested before operand 0 is read. Being a later operand of such a node
    // does not qualify.
    if ((k.kind[p] == kind::kPartition || k.kind[p] == kind::kDisjoint) && k.nbChildren(p) > 0 &&
        k.child(p, 0) == family) {
      return true;
    }
  }
  return false;
}

// A value read from a remapping array or standing for an element, as an
// index: NaN and negative values give none, values at or above 2^63 the
// all-ones index (outside every array).
std::optional<std::uint64_t> toIndex(double a) {
  // NaN has to be caught by name, since every ordered comparison with it is false and it would
  // reach the cast below.
  if (std::isnan(a) || a < 0) return std::nullopt;
  // Casting from a double is only defined for values that fit the target type, so large values and
  // infinity leave before the cast.
  if (a >= kTwoPow63) return kNoIndex;
  // The cast drops any fraction, so 2.7 gives 2.
  return static_cast<std::uint64_t>(a);
}

// Element u of an integer constant or compact index array; none past its end.
std::optional<double> indexArrayValue(const KernelDag& k, NodeIndex array, std::uint64_t u) {
  if (k.kind[array] == kind::kConstArray) {
    const auto values = k.coefficientsOf(array);
    if (u >= values.size()) return std::nullopt;
    return values[u];
  }
  const auto* s = dynamic_cast<const NodeCompactArrayStructure*>(k.structure(array));
  if (s == nullptr || s->runs.empty()) return std::nullopt;
  // Clamping first keeps the all-ones index from becoming -1 in the signed type.
  const auto p = static_cast<std::int64_t>(std::min<std::uint64_t>(u, static_cast<std::uint64_t>(INT64_MAX)));
  // The start of the last run marks the end of the array; its own value is never returned. With
  // runs starting at 0, 3 and 5 the array has elements 0 to 4, and u = 5 gives none.
  if (p >= s->runs.back().start) return std::nullopt;
  // Finds the first run that starts after p, so the run before it covers p. With starts 0, 3 and
  // 5, p = 3 lands on the run at 5 and the value comes from the run at 3.
  const auto it = std::upper_bound(s->runs.begin(), s->runs.end(), p,
                                   [](std::int64_t x, const NodeCompactArrayStructure::Run& r) { return x < r.start; });
  if (it == s->runs.begin()) return std::nullopt;
  return std::prev(it)->value;
}

// The remapping array C of an index of the form C[L[..]], or none.
NodeIndex remapArrayOf(const KernelDag& k, NodeIndex index) {
  // kNone makes readIndex use the element value unchanged, so an index that does not match this
  // form is read as a direct one.
  if (k.kind[index] != kind::kAt || k.nbChildren(index) < 2) return ChainDetectorData::kNone;
  const NodeIndex c = k.child(index, 0);
  const NodeIndex inner = k.child(index, 1);
  const bool indexArray = (k.kind[c] == kind::kConstArray || k.kind[c] == kind::kCompactArray) && integerTyped(k, c);
  if (!indexArray || k.kind[inner] != kind::kAt || !integerTyped(k, inner)) return ChainDetectorData::kNone;
  return c;
}

// The array index element u reads: u itself, or C[u] through a remapping.
std::optional<std::uint64_t> readIndex(const KernelDag& k, NodeIndex remap, std::uint64_t u) {
  if (remap == ChainDetectorData::kNone) return u;
  const std::optional<double> a = indexArrayValue(k, remap, u);
  // An element value past the end of the remapping array gives no index, which makes the callers
  // give up on the whole term.
  if (!a) return std::nullopt;
  return toIndex(*a);
}

// Number of elements of an array node: the values of a constant array, the
// operands otherwise.
std::uint64_t arrayLength(const KernelDag& k, NodeIndex array) {
  return k.kind[array] == kind::kConstArray ? k.coefficientsOf(array).size() : k.nbChildren(array);
}

template <class T>
bool isConstArrayNode(const KernelDag& k, NodeIndex node) {
  return k.kind[node] == kind::kConstArray && valueTyped<T>(k, node);
}

// A constant array, or an array of arrays made only of constant arrays.
template <class T>
bool isConstantArray(const KernelDag& k, NodeIndex node, int depth, int maxDepth) {
  // Tested before the depth limit, so a constant array directly below the deepest permitted level
  // is still accepted.
  if (isConstArrayNode<T>(k, node)) return true;
  if (depth > maxDepth || k.kind[node] != kind::kArrayOfArrays || !valueTyped<T>(k, node)) {
    return false;
  }
  for (NodeIndex op : k.childrenOf(node)) {
    if (!isConstantArray<T>(k, op, depth + 1, maxDepth)) return false;
  }
  // An array of arrays without operands also ends here and counts as constant.
  return true;
}

}  // namespace chain_detector_detail

namespace cdd = chain_detector_detail;

template <class T>
bool ChainDetectorNumeric<T>::setChainList(const KernelDag& kernel, NodeIndex list) {
  // The bounds test comes first because kind is indexed by the node. The fields are assigned only
  // after all tests pass, so a failed call keeps the previous list and capacity.
  if (list >= kernel.nbNodes || kernel.kind[list] != kind::kList) return false;
  const auto* s = dynamic_cast<const NodeListStructure*>(kernel.structure(list));
  if (s == nullptr) return false;
  chainList = list;
  capacity = s->domainSize;
  return true;
}

template <class T>
void ChainDetectorNumeric<T>::analyseArray(const KernelDag& kernel, NodeIndex node, int depth, bool& isConstant,
                                           std::int32_t& decisionCount, std::int64_t position) {
  isConstant = false;
  decisionCount = 0;
  // Too deep or wrongly typed means neither constant nor a decision array, which is what the two
  // outputs already say.
  if (depth > kMaxDepth || !cdd::valueTyped<T>(kernel, node)) return;
  // At the top, operand i is read at element value i. Below that, the outer position is kept at
  // every level: under operand 3 of the top array, nested element 7 is still judged at position 3.
  const auto p = [position](std::uint32_t i) { return position != -1 ? position : static_cast<std::int64_t>(i); };
  const NodeKind kd = kernel.kind[node];
  const std::uint32_t n = kernel.nbChildren(node);
  if (kd == kind::kConstArray) {
    isConstant = true;
    return;
  }
  if (kd == kind::kArray) {
    bool allFindConstants = true;
    // isFindConstantAt records the family on its first success, so the remaining elements must
    // also search that family. An array without operands passes this loop and is constant.
    for (std::uint32_t i = 0; i < n && allFindConstants; ++i) {
      const NodeIndex op = kernel.child(node, i);
      allFindConstants =
          kernel.kind[op] == kind::kAt && cdd::valueTyped<T>(kernel, op) && isFindConstantAt(kernel, op, p(i));
    }
    if (allFindConstants) {
      isConstant = true;
      return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const NodeIndex op = kernel.child(node, i);
      // Plain constants are skipped without a count, so an array holding nothing else ends with
      // count 0 and is neither constant nor a decision array.
      if (kernel.kind[op] == kind::kConstant) continue;
      std::int32_t count = 0;
      if (!analyseElement(kernel, op, p(i), count)) {
        decisionCount = 0;
        return;
      }
      decisionCount = count;
    }
    return;
  }
  if (kd == kind::kArrayOfArrays) {
    isConstant = true;
    for (std::uint32_t i = 0; i < n; ++i) {
      bool constant = false;
      std::int32_t count = 0;
      analyseArray(kernel, kernel.child(node, i), depth + 1, constant, count, p(i));
      isConstant = isConstant && constant;
      // All nested arrays must agree on the count: 2 and 2 keep 2, while 2 and 1 give 0. A
      // constant nested array reports 0, so mixing it with decision arrays also ends at 0.
      decisionCount = (i == 0 || count == decisionCount) ? count : 0;
      // Count 0 without constancy means neither class can hold any more, so the remaining operands
      // are not read.
      if (decisionCount == 0 && !isConstant) return;
    }
  }
}

template <class T>
bool ChainDetectorNumeric<T>::isFindConstantAt(const KernelDag& kernel, NodeIndex at, std::int64_t position) {
  if (kernel.kind[at] != kind::kAt || kernel.nbChildren(at) < 2) return false;
  if (!cdd::isConstantArray<T>(kernel, kernel.child(at, 0), 0, kMaxDepth)) return false;
  NodeIndex find = kernel.child(at, 1);
  // The sum is only looked through here; its constant term is used later by findConstantValue.
  if (kernel.kind[find] == kind::kSum && cdd::integerTyped(kernel, find) && kernel.nbChildren(find) == 1) {
    find = kernel.child(find, 0);
  }
  if (kernel.kind[find] != kind::kFind || kernel.nbChildren(find) < 2) return false;
  const NodeIndex f = kernel.child(find, 0);
  // While no family is known, only one governed by a partition or disjoint node is accepted.
  // Afterwards the node must be the recorded family itself.
  if (family == kNone ? !cdd::isPartitionedFamily(kernel, f) : f != family) return false;
  // This test applies only once a chain list is set, so analysis may also run before setChainList.
  if (chainList != kNone && cdd::operandPosition(kernel, f, chainList) < 0) return false;
  const NodeIndex value = kernel.child(find, 1);
  // Compared as doubles, so a constant that is not exactly this position fails instead of being
  // rounded to it.
  if (!cdd::isIntegerConstant(kernel, value) || kernel.extraAsDouble(value) != static_cast<double>(position)) {
    return false;
  }
  for (std::uint32_t i = 2; i < kernel.nbChildren(at); ++i) {
    if (!cdd::isIntegerConstant(kernel, kernel.child(at, i))) return false;
  }
  // Assigned after the last test, so a rejected term does not change the recorded family.
  family = f;
  return true;
}

template <class T>
std::optional<double> ChainDetectorNumeric<T>::findConstantValue(const KernelDag& kernel, NodeIndex at) {
  if (kernel.kind[at] != kind::kAt || kernel.nbChildren(at) < 2 || chainList == kNone) return std::nullopt;
  NodeIndex find = kernel.child(at, 1);
  double offset = 0;
  if (kernel.kind[find] == kind::kSum && cdd::integerTyped(kernel, find) && kernel.nbChildren(find) == 1) {
    offset = kernel.extraAsDouble(find);
    find = kernel.child(find, 0);
  }
  if (kernel.kind[find] != kind::kFind || kernel.nbChildren(find) < 2) return std::nullopt;
  // The list's position in the family is the value the find takes when the element lies in this
  // list.
  const std::int64_t listPosition = cdd::operandPosition(kernel, kernel.child(find, 0), chainList);
  if (listPosition < 0) return std::nullopt;
  // Worked out for every term: two terms may shift the find by different
  // constants.
  const std::int64_t index = toInt64Saturated(offset) + listPosition;
  if (index < 0 || index > INT32_MAX) return std::nullopt;
  // Overwritten by each term, so it holds the index of the latest term that got this far.
  familyIndex = static_cast<std::int32_t>(index);
  const std::int64_t path[] = {index};
  // For A[find][4] with nested arrays, the walk uses the find's index to pick the inner constant
  // array and stops there; constArrayValue then applies the trailing 4. For a flat constant array
  // the walk stops at once and the index itself selects the value.
  const NodeIndex array = elementAt(kernel, at, path);
  if (array == kNone) return std::nullopt;
  return constArrayValue(kernel, at, array, index);
}

template <class T>
NodeIndex ChainDetectorNumeric<T>::elementAt(const KernelDag& kernel, NodeIndex at,
                                             std::span<const std::int64_t> path) const {
  const std::uint32_t n = kernel.nbChildren(at);
  if (n == 0) return kNone;
  NodeIndex current = kernel.child(at, 0);
  // The walk stops at a constant array because its entries are values, not child nodes; the last
  // index is left for constArrayValue.
  for (std::uint32_t i = 1; i < n && !cdd::isConstArrayNode<T>(kernel, current); ++i) {
    const NodeIndex op = kernel.child(at, i);
    std::int64_t index = 0;
    if (cdd::isIntegerConstant(kernel, op)) {
      index = cdd::constantIndex(kernel, op);
    } else {
      // Path entries go by operand position, and a constant index still uses up its slot: in
      // A[4][x], x is read from path[1], not path[0].
      if (i - 1 >= path.size()) return kNone;
      index = path[i - 1];
    }
    if (index < 0 || index >= static_cast<std::int64_t>(kernel.nbChildren(current))) return kNone;
    current = kernel.child(current, static_cast<std::uint32_t>(index));
  }
  return current;
}

template <class T>
std::optional<double> ChainDetectorNumeric<T>::constArrayValue(const KernelDag& kernel, NodeIndex at, NodeIndex array,
                                                               std::int64_t position) const {
  const std::uint32_t n = kernel.nbChildren(at);
  // In M[x][4] the position passed in has already chosen the row, so the trailing constant chooses
  // the entry. With two operands the passed position is the entry.
  if (n > 2 && cdd::isIntegerConstant(kernel, kernel.child(at, n - 1))) {
    position = cdd::constantIndex(kernel, kernel.child(at, n - 1));
  }
  if (kernel.kind[array] != kind::kConstArray) return std::nullopt;
  const auto values = kernel.coefficientsOf(array);
  if (position < 0 || position >= static_cast<std::int64_t>(values.size())) return std::nullopt;
  return values[static_cast<std::size_t>(position)];
}

// The value of element `node` of a constant term read at array index
// `index` for list element value `element`: a constant array's entry, or a
// find-constant term. A find-constant term stands for the list's own
// collection only when it is read at the element value itself.
namespace chain_detector_detail {

template <class T>
std::optional<double> constantElementValue(ChainDetectorNumeric<T>& d, const KernelDag& kernel, NodeIndex at,
                                                  NodeIndex node, std::uint64_t index, std::uint64_t element) {
  const auto position = static_cast<std::int64_t>(index);
  // The constant array case needs no link between index and element, so remapped reads are
  // accepted here but refused for find-constant terms.
  if (isConstArrayNode<T>(kernel, node)) return d.constArrayValue(kernel, at, node, position);
  if (index != element || !d.isFindConstantAt(kernel, node, position)) return std::nullopt;
  return d.findConstantValue(kernel, node);
}

}  // namespace chain_detector_detail

template <class T>
bool ChainDetectorNumeric<T>::addElementConstants(const KernelDag& kernel, NodeIndex at, double c) {
  if (chainList == kNone || kernel.kind[at] != kind::kAt || kernel.nbChildren(at) < 2) return false;
  const NodeIndex array = kernel.child(at, 0);
  const NodeIndex remap = cdd::remapArrayOf(kernel, kernel.child(at, 1));
  const std::uint64_t length = cdd::arrayLength(kernel, array);
  // Collected apart from elementConstants, so a failure at any element value leaves the earlier
  // sums unchanged.
  std::vector<double> values(capacity, 0.0);
  for (std::uint64_t u = 0; u < capacity; ++u) {
    const std::optional<std::uint64_t> a = cdd::readIndex(kernel, remap, u);
    // This check also bounds the index before its cast to a signed type below.
    if (!a || *a >= length) return false;
    const std::int64_t path[] = {static_cast<std::int64_t>(*a)};
    const NodeIndex node = elementAt(kernel, at, path);
    if (node == kNone) return false;
    const std::optional<double> v = cdd::constantElementValue(*this, kernel, at, node, *a, u);
    if (!v) return false;
    // Negated because the term moves to the right-hand side: with c = 2 an entry of 5 becomes -10.
    values[u] = -c * *v;
  }
  std::vector<double>& constants = this->elementConstants;
  if (constants.size() < values.size()) constants.resize(values.size(), 0.0);
  // Several constant terms add up per element value, so the order in which they are read does not
  // select which one counts.
  for (std::size_t u = 0; u < values.size(); ++u) constants[u] += values[u];
  // Terms may cancel each other, and empty is the agreed form for all zero, which checkSizes
  // accepts for any capacity.
  if (std::all_of(constants.begin(), constants.end(), [](double x) { return x == 0; })) constants.clear();
  return true;
}

template <class T>
bool ChainDetectorNumeric<T>::recordMatrix(const KernelDag& kernel, NodeIndex at, double c) {
  // Three operands are needed: the matrix, a row index and a column index.
  if (chainList == kNone || kernel.kind[at] != kind::kAt || kernel.nbChildren(at) < 3) return false;
  const NodeIndex m = kernel.child(at, 0);
  if (kernel.kind[m] != kind::kArrayOfArrays || !cdd::valueTyped<T>(kernel, m)) return false;
  const NodeIndex rowRemap = cdd::remapArrayOf(kernel, kernel.child(at, 1));
  const NodeIndex columnRemap = cdd::remapArrayOf(kernel, kernel.child(at, 2));
  ConstantMatrix result(capacity);
  for (std::uint64_t u = 0; u < capacity; ++u) {
    const std::optional<std::uint64_t> a = cdd::readIndex(kernel, rowRemap, u);
    if (!a || *a >= kernel.nbChildren(m)) return false;
    // Taken per row, because nested arrays need not have equal lengths.
    const std::uint64_t rowLength = cdd::arrayLength(kernel, kernel.child(m, static_cast<std::uint32_t>(*a)));
    for (std::uint64_t w = 0; w < capacity; ++w) {
      const std::optional<std::uint64_t> b = cdd::readIndex(kernel, columnRemap, w);
      if (!b || *b >= rowLength) return false;
      // Slot 0 selects the row. If that row is a constant array the walk ends there and the column
      // picks its entry; otherwise slot 1 selects the element node.
      const std::int64_t path[] = {static_cast<std::int64_t>(*a), static_cast<std::int64_t>(*b)};
      const NodeIndex node = elementAt(kernel, at, path);
      if (node == kNone) return false;
      // A find-constant entry is matched against the column, so it needs b equal to w and its find
      // constant equal to that column.
      const std::optional<double> v = cdd::constantElementValue(*this, kernel, at, node, *b, w);
      if (!v) return false;
      // Entries are integers on the right-hand side: with c = 2 an entry of 7 is stored as -14.
      result.rows[u][w] = toInt64Saturated(-c * *v);
    }
  }
  // Hashed only after the last entry is written, since the hash has to describe the final
  // contents.
  result.computeHash();
  this->matrix = std::move(result);
  return true;
}

template <class T>
bool ChainDetectorNumeric<T>::elementDecision(const KernelDag& kernel, NodeIndex e, std::int32_t choice,
                                              NodeIndex& recorded, double& k, bool& several) const {
  const NodeKind kd = kernel.kind[e];
  const std::uint32_t operands = kernel.nbChildren(e);
  k = 1;
  // A bare decision or constant is recorded as itself with coefficient 1.
  if (cdd::isDecision<T>(kernel, e) || (kd == kind::kConstant && cdd::valueTyped<T>(kernel, e))) {
    recorded = e;
    return true;
  }
  if (operands == 0) return false;
  std::uint32_t taken = 0;
  // A single operand is taken as it stands; a search for decisions is made only among several
  // operands.
  if (operands > 1) {
    std::vector<std::uint32_t> found;
    for (std::uint32_t j = 0; j < operands; ++j) {
      if (cdd::isDecision<T>(kernel, kernel.child(e, j))) found.push_back(j);
    }
    if (found.empty()) return false;
    if (found.size() > 1) {
      // The choice counts decisions, not operands: for operands constant, x, y the decisions sit
      // at 1 and 2, and choice 1 takes y.
      if (choice < 0 || static_cast<std::size_t>(choice) >= found.size()) return false;
      taken = found[static_cast<std::size_t>(choice)];
      // Never reset here, so over a whole array it tells whether any element had several
      // decisions.
      several = true;
    } else {
      taken = found[0];
    }
  }
  recorded = kernel.child(e, taken);
  // Only a weighted sum carries coefficients; for the other kinds k stays 1.
  if (kd == kind::kScalarSum) k = cdd::coefficientAt(kernel, e, taken);
  return true;
}

template <class T>
std::optional<double> ChainDetectorNumeric<T>::elementConstant(const KernelDag& kernel, NodeIndex e,
                                                               std::int64_t element, double c) {
  const NodeKind kd = kernel.kind[e];
  // A constant element gives 0 because elementDecision already records the constant node itself,
  // and counting it here would add it twice.
  if (cdd::isDecision<T>(kernel, e) || kd == kind::kConstant || kd == kind::kProduct) return 0.0;
  double constant = 0;
  if (kd == kind::kSum || kd == kind::kScalarSum) constant = -c * kernel.extraAsDouble(e);
  const std::uint32_t operands = kernel.nbChildren(e);
  // With fewer than two operands there is no room for a find-constant term beside the decision.
  if (operands < 2) return constant;
  for (std::uint32_t j = 0; j < operands; ++j) {
    const NodeIndex op = kernel.child(e, j);
    if (kernel.kind[op] != kind::kAt || !cdd::valueTyped<T>(kernel, op) || !isFindConstantAt(kernel, op, element)) {
      continue;
    }
    const std::optional<double> v = findConstantValue(kernel, op);
    if (!v) return std::nullopt;
    const double weight = kd == kind::kScalarSum ? cdd::coefficientAt(kernel, e, j) : 1.0;
    // For an element 3x + 2A[find] + 4 with c = 2 and a value of 5 for the find term, the sum's
    // constant gives -8 and this line -20, so the result is -28.
    constant += -c * *v * weight;
  }
  return constant;
}

template <class T>
bool ChainDetectorNumeric<T>::extractList(const KernelDag& kernel, NodeIndex term, double& c,
                                          std::vector<NodeIndex>& decisions, std::vector<double>& constants) {
  if (chainList == kNone || kernel.kind[term] != kind::kAt || kernel.nbChildren(term) < 2) return false;
  const std::uint64_t n = kernel.nbChildren(kernel.child(term, 0));
  // Elements beyond the shorter of capacity and array length are not read, so decisions can end up
  // with fewer entries than capacity.
  const std::uint64_t count = std::min<std::uint64_t>(capacity, n);
  // Copied before the loop, so every element of this extraction uses the same choice.
  const std::int32_t choice = decisionChoice;
  // Element constants belong to the term as written, before the common
  // coefficient of the decisions is taken out.
  const double termCoefficient = c;
  double common = 1;
  bool severalDecisions = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::int64_t path[] = {static_cast<std::int64_t>(i)};
    const NodeIndex e = elementAt(kernel, term, path);
    if (e == kNone) return false;
    NodeIndex recorded = kNone;
    double k = 1;
    // On any failure c may already be multiplied and the output vectors partly filled, so the
    // caller must not use them after a false return.
    if (!elementDecision(kernel, e, choice, recorded, k, severalDecisions)) return false;
    // The rule applies one coefficient to every element's decision.
    if (i == 0) {
      common = k;
      c *= common;
    } else if (k != common) {
      return false;
    }
    decisions.push_back(recorded);
    // Only the first extraction records constants; a second pass over the same elements would
    // count them again.
    if (choice != 0) continue;
    const std::optional<double> constant = elementConstant(kernel, e, static_cast<std::int64_t>(i), termCoefficient);
    if (!constant) return false;
    constants.push_back(*constant);
  }
  // Makes the next extraction take the second decision of each element that has several; elements
  // with one decision yield the same one again.
  if (severalDecisions) decisionChoice = 1;
  return true;
}

template <class T>
bool ChainDetectorNumeric<T>::checkSizes(const KernelDag& kernel) {
  // The derived detector's merge runs first, so the sizes tested below are those it leaves behind.
  if (!this->merge(kernel)) return false;
  if (!this->elementConstants.empty() && this->elementConstants.size() < capacity) return false;
  if (this->matrix) {
    const ConstantMatrix& m = *this->matrix;
    // A matrix with a remap is addressed through it, so the remap's length, not the number of
    // stored rows, limits the usable element values.
    const std::size_t size = m.remap.empty() ? m.rows.size() : m.remap.size();
    if (size < capacity) return false;
  }
  return true;
}

template <class T>
bool ChainDetectorNumeric<T>::isIndexExpression(const KernelDag& kernel, NodeIndex node, int depth) const {
  // The same depth limit as in indexValue, both counted from 0 at the root, so an expression
  // accepted from depth 0 does not evaluate to NaN for being too deep.
  if (depth > kMaxDepth || !cdd::integerTyped(kernel, node)) return false;
  const NodeKind kd = kernel.kind[node];
  if (kd == kind::kFunArg || kd == kind::kConstant) return true;
  if (kd != kind::kProduct && kd != kind::kScalarSum && kd != kind::kSum) return false;
  for (NodeIndex op : kernel.childrenOf(node)) {
    if (!isIndexExpression(kernel, op, depth + 1)) return false;
  }
  return true;
}

// The value of an index expression at argument value v; NaN past the
// depth limit.
namespace chain_detector_detail {

double indexValue(const KernelDag& k, NodeIndex node, std::int64_t v, int depth, int maxDepth) {
  if (depth > maxDepth) return std::nan("");
  const NodeKind kd = k.kind[node];
  const auto operands = k.childrenOf(node);
  if (kd == kind::kFunArg) return k.valueType[node] == KernelDag::kIntegerType ? static_cast<double>(v) : 0.0;
  if (kd == kind::kConstant) return integerTyped(k, node) ? k.extraAsDouble(node) : 0.0;
  if (kd == kind::kSum || kd == kind::kScalarSum) {
    // The node's own number is the additive constant: a weighted sum with coefficient 2 and
    // constant 1 gives 7 at v = 3.
    double r = k.extraAsDouble(node);
    for (std::uint32_t i = 0; i < operands.size(); ++i) {
      const double weight = kd == kind::kScalarSum ? coefficientAt(k, node, i) : 1.0;
      r += weight * indexValue(k, operands[i], v, depth + 1, maxDepth);
    }
    return r;
  }
  if (kd == kind::kProduct) {
    // For a product the node's own number is a factor, so it starts the result instead of being
    // added.
    double r = k.extraAsDouble(node);
    for (NodeIndex op : operands) r *= indexValue(k, op, v, depth + 1, maxDepth);
    return r;
  }
  // Other kinds evaluate to 0, which cannot be told from a real index 0. The result is meaningful
  // only for nodes isIndexExpression accepts.
  return 0;
}

}  // namespace chain_detector_detail

template <class T>
bool ChainDetectorNumeric<T>::appendIndexPosition(const KernelDag& kernel, NodeIndex at, std::int64_t v,
                                                  std::vector<std::uint32_t>& positions) const {
  if (kernel.nbChildren(at) < 2) return false;
  const double x = cdd::indexValue(kernel, kernel.child(at, 1), v, 0, kMaxDepth);
  // A position that does not fit 32 bits would wrap onto a small one.
  if (std::isnan(x) || x < 0 || x >= cdd::kTwoPow32) return false;
  // Nothing is appended on failure, so entry j belongs to the j-th argument value only as long as
  // every call succeeds. An index i - 1 at v = 0 gives -1 and fails above.
  positions.push_back(static_cast<std::uint32_t>(x));
  return true;
}

template <class T>
void ChainDetectorNumeric<T>::registerMatrix(RuleMatrixStore& store) {
  if (!this->matrix) return;
  const std::int32_t id = store.add(this->matrix);
  // A negative id from the store becomes kNone, so the cast never turns it into a large id.
  this->matrixId = id < 0 ? kNone : static_cast<std::uint32_t>(id);
}

// The header declares these two instantiations extern, so they must be emitted here, after all
// member definitions; another value type would need a line in both places.
template class ChainDetectorNumeric<long long>;
template class ChainDetectorNumeric<double>;

}  // namespace vorlan
