/*
 * Recognises conjunctions over a range whose body relates two or three elements picked through one
 * list, and builds the matching chain rule from them. A detect method first reads the outer form,
 * then decomposes the body into terms, extracts one decision array per term, brings the arrays
 * into the shape the rule expects and records the list positions the indices read. The terms,
 * coefficients, constants and positions gather in the detector's own fields, which later steps
 * read, so the order of the steps matters. The detection functions at the end copy those fields
 * into a rule, or return null when a step refuses.
 */
#include "localsearch/rules/scalar/RuleChainDetection.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "core/NumericHelpers.h"
#include "localsearch/rules/scalar/ChainNodeChecks.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/scalar/RuleLeqChain.h"
#include "localsearch/rules/scalar/RuleTerChain.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace chain_detection {

constexpr NodeIndex kNone = ChainDetectorData::kNone;

using chain_node_checks::integerTyped;
using chain_node_checks::isDecision;
using chain_node_checks::isIntegerConstant;
using chain_node_checks::valueTyped;

// An empty vector counts as all zero, so callers need not tell "no constants" from "only zero
// constants".
bool isNonZero(const std::vector<double>& values) {
  return std::any_of(values.begin(), values.end(), [](double x) { return x != 0; });
}

// Adds `added` to the element constants: a copy when they are all zero,
// else summed position by position over their own length; all zero after
// that leaves them empty.
void addConstants(std::vector<double>& constants, const std::vector<double>& added) {
  // The copy also takes over the length of `added`, which matters while `constants` is still
  // empty. For example {} plus {3, 5} gives {3, 5}; adding {-3, -5} then gives {0, 0}, which is
  // cleared below. recordPositions relies on that: it takes a non-empty vector as the sign that
  // constants are in use.
  if (!isNonZero(constants)) {
    constants = added;
  } else {
    const std::size_t n = std::min(constants.size(), added.size());
    for (std::size_t i = 0; i < n; ++i) constants[i] += added[i];
  }
  if (!isNonZero(constants)) constants.clear();
}

// The list L of an index L[e], e an index expression of the lambda
// argument; kNone for any other node.
template <class T>
NodeIndex directList(const ChainDetectorNumeric<T>& d, const KernelDag& k, NodeIndex node, std::uint32_t depth) {
  // The node must have exactly two operands, the list and the index, and the list must be a list
  // node itself, not an expression yielding one.
  if (k.kind[node] != kind::kAt || !integerTyped(k, node) || k.nbChildren(node) != 2) return kNone;
  const NodeIndex list = k.child(node, 0);
  if (k.kind[list] != kind::kList) return kNone;
  return d.isIndexExpression(k, k.child(node, 1), static_cast<int>(depth)) ? list : kNone;
}

// The list an index reads: directly (L[e]) or through a constant index
// array (C[L[e]], `indirect` set); kNone for any other node.
template <class T>
NodeIndex listOfIndex(const ChainDetectorNumeric<T>& d, const KernelDag& k, NodeIndex node, std::uint32_t depth,
                      bool& indirect) {
  // `indirect` can be left true when the result is kNone, so a caller must test the list first.
  // The L[e] inside C[L[e]] sits one level further down, hence the depth + 1.
  indirect = false;
  const NodeIndex list = directList(d, k, node, depth);
  if (list != kNone) return list;
  if (k.kind[node] != kind::kAt || !integerTyped(k, node) || k.nbChildren(node) != 2) return kNone;
  const NodeIndex c = k.child(node, 0);
  if ((k.kind[c] != kind::kConstArray && k.kind[c] != kind::kCompactArray) || !integerTyped(k, c)) return kNone;
  indirect = true;
  return directList(d, k, k.child(node, 1), depth + 1);
}

// The L[e] node of an index of either form.
NodeIndex listAtOf(const KernelDag& k, NodeIndex index) {
  // Meant for an index that listOfIndex has accepted: L[e] has the list as its first operand and
  // is returned itself, while C[L[e]] has the constant array there, so its second operand is the
  // L[e] wanted. recordPositions thus gets positions in the list, not entries of C.
  if (index == kNone || k.nbChildren(index) < 2) return kNone;
  return k.kind[k.child(index, 0)] == kind::kList ? index : k.child(index, 1);
}

// The term classification of a chain body's "at" term X[I] (X[I][J] for a
// matrix term, further indices constant). A constant X records its element
// constants or its matrix and gives 0; a decision array gives its decision
// count, which the caller records; -1 when the term does not fit.
template <class T>
int classifyTerm(ChainDetectorNumeric<T>& d, const KernelDag& k, NodeIndex at, double c, std::uint32_t depth,
                 std::uint32_t found, std::uint32_t maxDecisions) {
  // The array comes first, then its index, so fewer than two operands cannot form a term. The
  // checks run from the array to its indices, and the detector's fields are filled along the way:
  // a refusal may leave some of them set, so a detector whose match failed is not to be reused as
  // if fresh.
  const std::uint32_t n = k.nbChildren(at);
  if (n < 2) return -1;
  bool isConstant = false;
  std::int32_t count = 0;
  d.analyseArray(k, k.child(at, 0), static_cast<int>(depth), isConstant, count);
  if (isConstant) {
    count = 0;
  } else if (count <= 0) {
    return -1;
  }
  // `found` counts the decisions already placed, and the total may not pass the slots of the
  // chain. With 3 slots and 2 taken, an array of two-decision elements would make 4 and is
  // refused; a constant array adds 0 and passes.
  if (found + static_cast<std::uint32_t>(count) > maxDecisions) return -1;
  bool rowIndirect = false;
  const NodeIndex list = listOfIndex(d, k, k.child(at, 1), depth, rowIndirect);
  // Only constant arrays may be read through an index array. A decision array has to be indexed by
  // the list directly, because the chain maps a position of the order straight to the decision of
  // the element there.
  if (list == kNone || (rowIndirect && !isConstant)) return -1;
  bool matrixTerm = false;
  if (n >= 3) {
    // A third operand that reads no list is not refused here: matrixTerm stays false and the loop
    // below starts at operand 2, where it has to be a constant. So X[L[e]][4] is an element term
    // with a fixed column, while X[L[e]][L[f]] is a matrix term.
    bool columnIndirect = false;
    const NodeIndex columnList = listOfIndex(d, k, k.child(at, 2), depth, columnIndirect);
    if (columnList != kNone) {
      // Both indices of a matrix read the chain's one list.
      if (columnList != list || !isConstant) return -1;
      matrixTerm = true;
    }
  }
  for (std::uint32_t i = matrixTerm ? 3 : 2; i < n; ++i) {
    const NodeIndex op = k.child(at, i);
    if (k.kind[op] != kind::kConstant || !valueTyped<T>(k, op)) return -1;
  }
  // Every term reads one list: the positions of all of them are positions
  // of that list.
  if (d.chainList == kNone) {
    if (!d.setChainList(k, list)) return -1;
  } else if (list != d.chainList) {
    return -1;
  }
  if (!isConstant) return count;
  // A chain holds one matrix, so a second matrix term is refused. The two index nodes are kept
  // because recordPositions later derives the row and column positions from them.
  if (matrixTerm) {
    if (d.matrix) return -1;
    d.matrixRowIndexNode = k.child(at, 1);
    d.matrixColumnIndexNode = k.child(at, 2);
    return d.recordMatrix(k, at, c) ? 0 : -1;
  }
  // Several constant arrays can be summed into one vector only when they share the very same index
  // node, since the chain keeps a single position per term for its element constants.
  const NodeIndex index = k.child(at, 1);
  if (d.elementConstantIndexNode != kNone && d.elementConstantIndexNode != index) return -1;
  d.elementConstantIndexNode = index;
  return d.addElementConstants(k, at, c) ? 0 : -1;
}

// A "fun_and" over a "range" whose second operand is an integer-valued
// "function"; `body` is the function's body.
template <class T>
bool readChainForm(ChainDetectorNumeric<T>& d, const KernelDag& k, NodeIndex node, NodeIndex& body) {
  // Stores the range node in the detector, where recordPositions picks it up, so this has to run
  // first. The body is the function's second operand.
  if (k.kind[node] != kind::kFunAnd || k.nbChildren(node) != 2) return false;
  const NodeIndex range = k.child(node, 0);
  const NodeIndex function = k.child(node, 1);
  if (k.kind[range] != kind::kRange || k.nbChildren(range) < 2) return false;
  if (k.kind[function] != kind::kFunction || !integerTyped(k, function) || k.nbChildren(function) < 2) return false;
  d.rangeNode = range;
  body = k.child(function, 1);
  return true;
}

// The list positions each index in use reads, one per argument value of
// the range [lo, hi): the decision terms' indices into `positions`, the
// element constants' and the matrix's into the detector's own vectors.
// The range holds at most twice the capacity values; every position lies
// below the capacity.
template <class T>
bool recordPositions(ChainDetectorNumeric<T>& d, const KernelDag& k, std::span<const NodeIndex> indices,
                     std::span<std::vector<std::uint32_t>* const> positions) {
  // The widest range the bounds allow is taken: the smallest value of the start and the largest of
  // the end. `hi` itself is excluded from the walk.
  const NodeIndex range = d.rangeNode;
  const std::int64_t lo = toInt64Saturated(k.minBound[k.child(range, 0)]);
  const std::int64_t hi = toInt64Saturated(k.maxBound[k.child(range, 1)]);
  if (hi < lo) return false;
  // Subtracting as unsigned keeps the length right even for saturated bounds, where a signed
  // difference could overflow; lo = -2 and hi = 3 give 5. The limit is computed in 64 bits for the
  // same reason, and it bounds the walk below before any position is stored.
  const std::uint64_t length = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  if (length > 2 * std::uint64_t{d.capacity}) return false;
  std::vector<std::pair<NodeIndex, std::vector<std::uint32_t>*>> uses;
  for (std::size_t i = 0; i < indices.size(); ++i) uses.emplace_back(listAtOf(k, indices[i]), positions[i]);
  if (!d.elementConstants.empty()) uses.emplace_back(listAtOf(k, d.elementConstantIndexNode), &d.elementConstantPositions);
  if (d.matrix) {
    uses.emplace_back(listAtOf(k, d.matrixRowIndexNode), &d.matrixRowPositions);
    uses.emplace_back(listAtOf(k, d.matrixColumnIndexNode), &d.matrixColumnPositions);
  }
  // Each use has its own output vector, even when two uses read the same L[e] node. The vectors
  // are cleared before the walk because positions are appended to them.
  for (auto& [index, out] : uses) {
    if (index == kNone) return false;
    out->clear();
  }
  // All uses are served for one value before the next value is taken, so the vectors grow side by
  // side in increasing argument order and their entries belong together by index.
  for (std::int64_t v = lo; v < hi; ++v) {
    for (auto& [index, out] : uses) {
      if (!d.appendIndexPosition(k, index, v, *out)) return false;
    }
  }
  // An empty range (lo equal to hi) passes the length test above and is refused here, as it leaves
  // the vectors empty.
  for (auto& [index, out] : uses) {
    if (out->empty()) return false;
    for (const std::uint32_t p : *out) {
      if (p >= d.capacity) return false;
    }
  }
  return true;
}

}  // namespace chain_detection

namespace cdn = chain_detection;

// ---- two-term chains ----

template <class T>
bool RuleLeqChainDetectorBase<T>::detect(const KernelDag& kernel, NodeIndex node, RuleMatrixStore& store) {
  // The store is touched only by registerMatrix, the last step, so a refusal here registers no
  // matrix. The size test on both arrays has to come before unifyArrays, which empties
  // decisionsNext. A Duo chain skips that step and keeps its two arrays.
  NodeIndex body = kNone;
  if (!cdn::readChainForm(*this, kernel, node, body)) return false;
  if (!this->decompose(kernel, body)) return false;
  if (!this->extractList(kernel, firstTerm, firstCoefficient, decisionsPrev, firstElementConstants)) return false;
  if (!this->extractList(kernel, secondTerm, secondCoefficient, decisionsNext, secondElementConstants)) return false;
  if (decisionsPrev.size() < this->capacity || decisionsNext.size() < this->capacity) return false;
  if (!duo_ && !unifyArrays(kernel)) return false;
  if (!this->checkSizes(kernel)) return false;
  const NodeIndex indices[] = {kernel.child(firstTerm, 1), kernel.child(secondTerm, 1)};
  std::vector<std::uint32_t>* const positions[] = {&indicesPrev, &indicesNext};
  if (!cdn::recordPositions<T>(*this, kernel, indices, positions)) return false;
  this->registerMatrix(store);
  return true;
}

// Fills the two slots in the order the terms are met. A constant term (0) is already recorded by
// classifyTerm and takes no slot; the limit of 2 passed to it is what keeps a third decision term
// from overwriting the second.
template <class T>
bool RuleLeqChainDetectorBase<T>::matchAt(const KernelDag& kernel, NodeIndex node, double coefficient,
                                          std::uint32_t depth) {
  const int n = cdn::classifyTerm(*this, kernel, node, coefficient, depth, this->foundDecisions_, 2);
  if (n < 0) return false;
  if (n == 0) return true;
  // The element analysis passes only elements of one decision.
  if (n != 1) return false;
  if (this->foundDecisions_ == 0) {
    firstTerm = node;
    firstCoefficient = coefficient;
  } else {
    secondTerm = node;
    secondCoefficient = coefficient;
  }
  ++this->foundDecisions_;
  return true;
}

// A decision outside an "at" term is no chain term.
template <class T>
bool RuleLeqChainDetectorBase<T>::addDecision(const KernelDag&, NodeIndex, double) {
  return false;
}

// Both slots must be filled. Two terms on the same index node would relate an element to itself,
// which is no link between neighbours. The constants' index is dropped when no constants remain,
// so that it does not stand for an array no longer in use.
template <class T>
bool RuleLeqChainDetectorBase<T>::validate(const KernelDag& kernel) {
  if (this->elementConstants.empty()) this->elementConstantIndexNode = kNone;
  return kernel.child(firstTerm, 1) != kernel.child(secondTerm, 1);
}

// Makes both terms read decisionsPrev. Entries may differ only where both are integer constants,
// and the gap then moves to the right-hand side. Take a = 7, b = 4, secondCoefficient = -1:
// keeping 7 turns -4 into -7, so the right-hand side of that element changes by -1 * 3 = -3, which
// is `shift`.
template <class T>
bool RuleLeqChainDetectorBase<T>::unifyArrays(const KernelDag& kernel) {
  if (decisionsPrev.size() != decisionsNext.size()) return false;
  for (std::size_t p = 0; p < decisionsPrev.size(); ++p) {
    const NodeIndex a = decisionsPrev[p];
    const NodeIndex b = decisionsNext[p];
    if (a == b) continue;
    if (!cdn::isIntegerConstant(kernel, a) || !cdn::isIntegerConstant(kernel, b)) return false;
    const double diff = kernel.extraAsDouble(a) - kernel.extraAsDouble(b);
    if (!std::isnan(diff) && std::trunc(diff) == 0) continue;
    // The common array keeps one of the two constants; the difference goes
    // to the per-element constants of the other term (right-hand side).
    const double shift = secondCoefficient * diff;
    // merge refuses constants on both terms, so the choice sticks to the side already in use. With
    // neither in use, a positive shift opens the first term's side and any other shift the
    // second's. The test is repeated per position because an earlier one may have opened a side.
    if (cdn::isNonZero(firstElementConstants)) {
      decisionsPrev[p] = b;
      firstElementConstants[p] -= firstCoefficient * diff;
    } else if (!cdn::isNonZero(secondElementConstants) && shift > 0) {
      decisionsPrev[p] = b;
      firstElementConstants[p] -= firstCoefficient * diff;
    } else {
      secondElementConstants[p] += shift;
    }
  }
  // The second array was a temporary: the chain reads one array.
  decisionsNext.clear();
  return true;
}

// Joins the constants found inside the elements with those of the body's own constant terms. Only
// one of the two terms may bring some, and its index node must match the one already in use, since
// the result is one vector read at one position per term. It has to see the values unifyArrays has
// adjusted.
template <class T>
bool RuleLeqChainDetectorBase<T>::merge(const KernelDag& kernel) {
  const bool first = cdn::isNonZero(firstElementConstants);
  const bool second = cdn::isNonZero(secondElementConstants);
  if (first && second) return false;
  if (!first && !second) return true;
  const NodeIndex index = kernel.child(first ? firstTerm : secondTerm, 1);
  if (cdn::isNonZero(this->elementConstants) && this->elementConstantIndexNode != index) return false;
  cdn::addConstants(this->elementConstants, first ? firstElementConstants : secondElementConstants);
  this->elementConstantIndexNode = index;
  return true;
}

// Accepts a decision, a product of that single decision, or a sum of exactly one decision and
// constant "at" operands. So x + C[2] can give count 1, while x + y counts 2 and is refused.
// `count` is meaningful only when the result is true.
template <class T>
bool RuleLeqChainDetectorBase<T>::analyseElement(const KernelDag& kernel, NodeIndex element, std::int64_t position,
                                                 std::int32_t& count) {
  count = 0;
  if (cdn::isDecision<T>(kernel, element)) {
    count = 1;
    return true;
  }
  if (!cdn::valueTyped<T>(kernel, element)) return false;
  const NodeKind kd = kernel.kind[element];
  if (kd == kind::kProduct) {
    if (kernel.nbChildren(element) != 1 || !cdn::isDecision<T>(kernel, kernel.child(element, 0))) return false;
    count = 1;
    return true;
  }
  if (kd != kind::kSum && kd != kind::kScalarSum) return false;
  for (const NodeIndex op : kernel.childrenOf(element)) {
    if (cdn::isDecision<T>(kernel, op)) {
      ++count;
    } else if (kernel.kind[op] != kind::kAt || !cdn::valueTyped<T>(kernel, op) ||
               !this->isFindConstantAt(kernel, op, position)) {
      return false;
    }
  }
  return count == 1;
}

// ---- three-term chains ----

template <class T>
bool RuleTerChainDetector<T>::detect(const KernelDag& kernel, NodeIndex node, RuleMatrixStore& store) {
  NodeIndex body = kNone;
  if (!cdn::readChainForm(*this, kernel, node, body)) return false;
  if (!this->decompose(kernel, body)) return false;
  for (int s = 0; s < 3; ++s) {
    // The second slot of a term of two-decision elements takes their second
    // decision; any other term is read from its first decision on, with
    // its element constants (a term after such a pair would otherwise lose
    // them).
    this->decisionChoice = (s > 0 && term[s] == term[s - 1]) ? 1 : 0;
    if (!this->extractList(kernel, term[s], coefficient[s], termDecisions[s], termConstants[s])) return false;
  }
  // The reordering must come before the positions are recorded: exchangeTerms leaves termPositions
  // alone, and the indices below are read from the terms in their final slots.
  if (!reorderTerms()) return false;
  // Slot 1 needs no test of its own, as reorderTerms has just ensured that it holds the same
  // decisions as slot 0.
  if (termDecisions[0].size() < this->capacity || termDecisions[2].size() < this->capacity) return false;
  if (!this->checkSizes(kernel)) return false;
  const NodeIndex indices[] = {kernel.child(term[0], 1), kernel.child(term[1], 1), kernel.child(term[2], 1)};
  std::vector<std::uint32_t>* const positions[] = {&termPositions[0], &termPositions[1], &termPositions[2]};
  if (!cdn::recordPositions<T>(*this, kernel, indices, positions)) return false;
  this->registerMatrix(store);
  return true;
}

// An array of two-decision elements fills two neighbouring slots with the same node and
// coefficient: with one slot taken, x + y goes to slots 1 and 2. detect recognises such a pair by
// its equal nodes and reads the second decision for the later slot.
template <class T>
bool RuleTerChainDetector<T>::matchAt(const KernelDag& kernel, NodeIndex node, double c, std::uint32_t depth) {
  const std::uint32_t found = this->foundDecisions_;
  const int n = cdn::classifyTerm(*this, kernel, node, c, depth, found, 3);
  if (n < 0) return false;
  if (n == 0) return true;
  if (n > 2) return false;
  for (std::uint32_t s = found; s < found + static_cast<std::uint32_t>(n); ++s) {
    term[s] = node;
    coefficient[s] = c;
  }
  this->foundDecisions_ += static_cast<std::uint32_t>(n);
  return true;
}

template <class T>
bool RuleTerChainDetector<T>::addDecision(const KernelDag&, NodeIndex, double) {
  return false;
}

// Two of the three terms may share an index node, as the two halves of a two-decision element do,
// but not all three: the chain would then read a single position.
template <class T>
bool RuleTerChainDetector<T>::validate(const KernelDag& kernel) {
  if (this->elementConstants.empty()) this->elementConstantIndexNode = kNone;
  const NodeIndex l0 = kernel.child(term[0], 1);
  return !(l0 == kernel.child(term[1], 1) && l0 == kernel.child(term[2], 1));
}

// The four arrays are parallel, one entry per slot, and have to move together.
template <class T>
void RuleTerChainDetector<T>::exchangeTerms(int a, int b) {
  std::swap(term[a], term[b]);
  std::swap(coefficient[a], coefficient[b]);
  std::swap(termDecisions[a], termDecisions[b]);
  std::swap(termConstants[a], termConstants[b]);
}

// Brings the two terms with equal decision arrays to slots 0 and 1 and the differing one to slot
// 2. Arrays (a, b, a) exchange slots 1 and 2, (a, b, b) exchange slots 0 and 2, and both end with
// the pair in front. Three equal or three different arrays are refused, since the rule is built
// from just two arrays, those of slots 0 and 2.
template <class T>
bool RuleTerChainDetector<T>::reorderTerms() {
  const bool same01 = termDecisions[0] == termDecisions[1];
  const bool same02 = termDecisions[0] == termDecisions[2];
  const bool same12 = termDecisions[1] == termDecisions[2];
  if (same01) return !same02;
  if (same02) {
    exchangeTerms(1, 2);
  } else if (same12) {
    exchangeTerms(0, 2);
  } else {
    return false;
  }
  return term[0] != term[1];
}

// All constants must end in one vector with one index node. Slots 0 and 1 may not both bring some;
// slot 2 may add its own to either when the index nodes agree, so {1, 0} and {2, 2} become {3, 2}.
template <class T>
bool RuleTerChainDetector<T>::merge(const KernelDag& kernel) {
  const bool nz0 = cdn::isNonZero(termConstants[0]);
  const bool nz1 = cdn::isNonZero(termConstants[1]);
  const bool nz2 = cdn::isNonZero(termConstants[2]);
  const NodeIndex l0 = kernel.child(term[0], 1);
  const NodeIndex l1 = kernel.child(term[1], 1);
  const NodeIndex l2 = kernel.child(term[2], 1);
  // While the shared constants are all zero, their index node binds nothing and any index is
  // accepted.
  const auto compatible = [this](NodeIndex l) {
    return !cdn::isNonZero(this->elementConstants) || this->elementConstantIndexNode == l;
  };
  std::vector<double>& constants = this->elementConstants;
  if (nz0 && nz1) return false;
  for (int s = 0; s < 2; ++s) {
    const NodeIndex l = s == 0 ? l0 : l1;
    if (!(s == 0 ? nz0 : nz1) || (nz2 && l2 != l) || !compatible(l)) continue;
    this->elementConstantIndexNode = l;
    cdn::addConstants(constants, termConstants[s]);
    if (nz2) cdn::addConstants(constants, termConstants[2]);
    return true;
  }
  // Reaching this point with constants in slot 0 or 1 means their index clashed with that of slot
  // 2 or of the shared constants.
  if (nz0 || nz1) return false;
  if (nz2) {
    if (!compatible(l2)) return false;
    this->elementConstantIndexNode = l2;
    cdn::addConstants(constants, termConstants[2]);
  } else if (!cdn::isNonZero(constants)) {
    constants.clear();
  }
  return true;
}

// Unlike the two-term form, a sum may hold one or two decisions and no constant operand. So x + y
// gives 2 and takes two slots, while x + y + z is refused.
template <class T>
bool RuleTerChainDetector<T>::analyseElement(const KernelDag& kernel, NodeIndex element, std::int64_t,
                                             std::int32_t& count) {
  count = 0;
  if (cdn::isDecision<T>(kernel, element)) {
    count = 1;
    return true;
  }
  if (!cdn::valueTyped<T>(kernel, element)) return false;
  const NodeKind kd = kernel.kind[element];
  const std::uint32_t n = kernel.nbChildren(element);
  if (kd == kind::kProduct) {
    if (n != 1 || !cdn::isDecision<T>(kernel, kernel.child(element, 0))) return false;
    count = 1;
    return true;
  }
  if ((kd != kind::kSum && kd != kind::kScalarSum) || n == 0 || n > 2) return false;
  for (const NodeIndex op : kernel.childrenOf(element)) {
    if (!cdn::isDecision<T>(kernel, op)) return false;
  }
  count = static_cast<std::int32_t>(n);
  return true;
}

// ---- detection functions ----

template <class T>
std::unique_ptr<Rule> detectRuleLeqChain(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  RuleLeqChainDetector<T> d;
  if (!d.detect(fixedFields.kernel(), node, fixedFields.matrices())) return nullptr;
  // One decision array is enough here: unifyArrays has made both terms read decisionsPrev and
  // emptied decisionsNext.
  return std::make_unique<RuleLeqChain<T>>(d.decisionsPrev, d.indicesPrev, d.indicesNext, d.chainList, d.capacity,
                                           d.elementConstants, d.matrixId, d.elementConstantPositions,
                                           d.matrixRowPositions, d.matrixColumnPositions, d.firstCoefficient,
                                           d.secondCoefficient, d.rightHandSide());
}

// Both decision arrays are handed over, so an element may have one decision as the previous term
// and another as the next.
template <class T>
std::unique_ptr<Rule> detectRuleLeqChainDuo(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  RuleLeqChainDuoDetector<T> d;
  if (!d.detect(fixedFields.kernel(), node, fixedFields.matrices())) return nullptr;
  return std::make_unique<RuleLeqChainDuo<T>>(d.decisionsPrev, d.decisionsNext, d.indicesPrev, d.indicesNext,
                                              d.chainList, d.capacity, d.elementConstants, d.matrixId,
                                              d.elementConstantPositions, d.matrixRowPositions,
                                              d.matrixColumnPositions, d.firstCoefficient, d.secondCoefficient,
                                              d.rightHandSide());
}

// The array of slot 1 equals that of slot 0 after reorderTerms and is not passed, but the three
// position vectors and coefficients are, in the reordered slots.
template <class T>
std::unique_ptr<Rule> detectRuleTerChain(RulesNetworkFixedFields& fixedFields, NodeIndex node) {
  RuleTerChainDetector<T> d;
  if (!d.detect(fixedFields.kernel(), node, fixedFields.matrices())) return nullptr;
  return std::make_unique<RuleTerChain<T>>(d.termDecisions[0], d.termDecisions[2], d.termPositions[0],
                                           d.termPositions[1], d.termPositions[2], d.chainList, d.capacity,
                                           d.elementConstants, d.matrixId, d.elementConstantPositions,
                                           d.matrixRowPositions, d.matrixColumnPositions, d.coefficient[0],
                                           d.coefficient[1], d.coefficient[2], d.rightHandSide());
}

// The templates are defined in this source file, so other units can link only to the value types
// instantiated here; a further type needs its own lines.
template class RuleLeqChainDetectorBase<long long>;
template class RuleLeqChainDetectorBase<double>;
template class RuleTerChainDetector<long long>;
template class RuleTerChainDetector<double>;
template std::unique_ptr<Rule> detectRuleLeqChain<long long>(RulesNetworkFixedFields&, NodeIndex);
template std::unique_ptr<Rule> detectRuleLeqChain<double>(RulesNetworkFixedFields&, NodeIndex);
template std::unique_ptr<Rule> detectRuleLeqChainDuo<long long>(RulesNetworkFixedFields&, NodeIndex);
template std::unique_ptr<Rule> detectRuleLeqChainDuo<double>(RulesNetworkFixedFields&, NodeIndex);
template std::unique_ptr<Rule> detectRuleTerChain<long long>(RulesNetworkFixedFields&, NodeIndex);
template std::unique_ptr<Rule> detectRuleTerChain<double>(RulesNetworkFixedFields&, NodeIndex);

}  // namespace vorlan
