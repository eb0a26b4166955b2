/*
 * Turns a matched precedence between list elements into a chain rule and appends it to the
 * detected rules. A handler works in a fixed order: readChain resets the detector and fills list,
 * intervals and offset, analyseChain derives positions and the setup or matrix from them,
 * registerMatrix trades the matrix for an id, and the rule then takes the vectors by move. The
 * state between these steps lives in the detector's fields, so one detector works on one match at
 * a time. The tests that can drop a match come before registerMatrix, so a dropped match adds
 * neither matrix nor rule.
 */
#include "localsearch/rules/intervals/RuleIntervalChainDetection.h"

#include <cmath>
#include <memory>
#include <utility>

#include "core/NumericHelpers.h"
#include "localsearch/rules/scalar/RuleChainRule.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/intervals/RuleIntervalLeqChain.h"
#include "model/NodeKinds.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Pattern.h"

namespace vorlan {

namespace interval_chain_detection {

bool isStrictComparison(NodeKind k) {
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

// The fields every interval chain rule takes from the detector.
RuleChainFields chainFields(RuleIntervalChainDetectorBase& d) {
  // Moves the vectors out of the detector, so it can serve one rule per match, and copies
  // matrixId, which registerMatrix must have set before.
  return RuleChainFields{d.listId,
                         d.domainSize,
                         std::move(d.elementConstants),
                         d.matrixId,
                         std::move(d.elementConstantPositions),
                         std::move(d.matrixRowPositions),
                         std::move(d.matrixColumnPositions)};
}

}  // namespace interval_chain_detection

// Also brings vectors that a previous rule took by move back to a known empty state. The chain and
// offsetValue are not cleared here: readChain overwrites them, the offset as its last step, so
// analyseChain may follow only a readChain that returned true.
void RuleIntervalChainDetectorBase::resetMatch() {
  indicesPrev.clear();
  indicesNext.clear();
  decisions.clear();
  elementConstants.clear();
  elementConstantPositions.clear();
  matrixRowPositions.clear();
  matrixColumnPositions.clear();
  matrix.reset();
  matrixId = kNone;
  setup = 0;
}

// Reached through the virtual call in readChain. Without it a match that has no batch part would
// hand the keys of an earlier one to its rule, as a moved-from optional still counts as filled.
void RuleIntervalLeqOrEqChainDetector::resetMatch() {
  RuleIntervalChainDetectorBase::resetMatch();
  keys.reset();
}

bool RuleIntervalChainDetectorBase::readChain(const PMatcherContext& match, const IntervalChainMatchReader& reader) {
  resetMatch();
  chain = reader.readChain(match);
  if (!chain) return false;
  matchedNodes = *chain;
  prevType = chain->prevType;
  nextType = chain->nextType;
  const PNode list = chain->list;
  if (list.isEmpty() || list.type() != kind::kList) return false;
  listId = list.index;
  const std::int64_t capacity = collectionDomainSizeOf(list);
  // The largest capacity accepted is 2^32 - 2, so the cast below loses nothing.
  if (capacity < 0 || capacity > std::int64_t{~std::uint32_t{0} - 1}) return false;
  domainSize = static_cast<std::uint32_t>(capacity);
  for (const PNode& element : chain->elements) {
    if (element.isEmpty() || element.type() != kind::kInterval) return false;
    decisions.push_back(element.index);
  }
  // More intervals than the capacity are accepted; fewer would leave some list value without an
  // interval.
  if (decisions.size() < domainSize) return false;
  offsetValue = reader.readOffset(match);
  return offsetValue.has_value();
}

// Evaluates the expression recursively, starting from the node's own value, which is the constant
// term of a sum and the factor of a product. At v = 3, a sum with value 1 over the argument gives
// 4, a scalar sum with value 1 and coefficient 2 gives 7, and a product with value 2 gives 6.
std::optional<std::int64_t> RuleIntervalChainDetectorBase::indexValue(PNode expression, std::int64_t v,
                                                                      std::uint32_t depth) {
  if (depth > kMaxIndexDepth) return std::nullopt;
  switch (expression.type()) {
    case kind::kFunArg:
      return v;
    case kind::kConstant:
      return expression.getIntValue();
    case kind::kSum: case kind::kScalarSum: case kind::kProduct: {
      const NodeKind k = expression.type();
      // Accumulated in doubles and saturated once: an index that does not
      // fit is refused by the caller like a negative one.
      double total = expression.value();
      for (std::uint32_t i = 0; i < expression.operandCount(); ++i) {
        const std::optional<std::int64_t> x = indexValue(expression.operand(i), v, depth + 1);
        if (!x) return std::nullopt;
        const auto xd = static_cast<double>(*x);
        if (k == kind::kSum) {
          total += xd;
        } else if (k == kind::kScalarSum) {
          total += (i < expression.coefficientCount() ? expression.coefficient(i) : 1.0) * xd;
        } else {
          total *= xd;
        }
      }
      return toInt64Saturated(total);
    }
    default:
      return 0;
  }
}

// Entry k of the output belongs to argument lo + k, which keeps the position vectors parallel. An
// empty range appends nothing and succeeds; a failure can leave a partly filled vector.
bool RuleIntervalChainDetectorBase::appendPositions(PNode expression, std::int64_t lo, std::int64_t hi,
                                                    std::vector<std::uint32_t>& out) {
  for (std::int64_t v = lo; v < hi; ++v) {
    std::int64_t x = 0;
    if (!expression.isEmpty()) {
      const std::optional<std::int64_t> value = indexValue(expression, v);
      if (!value) return false;
      x = *value;
    }
    if (x < 0 || x > std::int64_t{~std::uint32_t{0}}) return false;
    out.push_back(static_cast<std::uint32_t>(x));
  }
  return true;
}

bool RuleIntervalChainDetectorBase::analyseChain(const PMatcherContext& match, const IntervalChainMatchReader& reader,
                                                 bool allowShortcut) {
  using namespace interval_chain_slots;
  if (!chain || !offsetValue || !match.isBound(kRangeStart) || !match.isBound(kRangeEnd)) return false;
  const std::int64_t lo = toInt64Saturated(match.capture(kRangeStart).value());
  const PNode end = match.capture(kRangeEnd);
  const double u = end.upper();
  const double l = end.lower();
  // The upper bound is taken so that a range whose end is not fixed is covered in full. Crossed or
  // NaN bounds give -1, hence no positions when the start is 0 or more.
  const std::int64_t hi = u >= l ? toInt64Saturated(u) : -1;
  // A chain has at most one term per pair of list positions: a range much
  // wider than the list is no chain over it, and would only make the
  // position vectors grow without bound.
  if (hi > lo && static_cast<double>(hi) - static_cast<double>(lo) > 2.0 * domainSize) return false;
  // The width test above must come first, as these calls grow the vectors. It subtracts in doubles
  // because saturated 64-bit bounds could overflow. With a capacity of 5, a width of 10 passes and
  // 11 is refused.
  if (!appendPositions(matchedNodes.prevIndex, lo, hi, indicesPrev)) return false;
  if (!appendPositions(matchedNodes.nextIndex, lo, hi, indicesNext)) return false;
  matrix = reader.readSetupMatrix(match, matchedNodes, *offsetValue);
  if (!matrix) return false;
  // A single row starting with the offset is the reader's way of saying there is no matrix term.
  // The offset then moves to the setup with its sign changed, 3 becoming -3; with a real matrix
  // the setup stays 0.
  if (matrix->rows.size() == 1 && !matrix->rows[0].empty() && matrix->rows[0][0] == *offsetValue) {
    matrix.reset();
    setup = -*offsetValue;
    if (allowShortcut) return true;
  } else {
    matrix->computeHash();
  }
  return appendPositions(matrixRowIndex(match), lo, hi, matrixRowPositions) &&
         appendPositions(matrixColumnIndex(match), lo, hi, matrixColumnPositions);
}

PNode RuleIntervalChainDetectorBase::matrixRowIndex(const PMatcherContext& match) const {
  if (!matchedNodes.matrixRowIndex.isEmpty()) return matchedNodes.matrixRowIndex;
  return match.capture(interval_chain_slots::kMatrixRow);
}

PNode RuleIntervalChainDetectorBase::matrixColumnIndex(const PMatcherContext& match) const {
  if (!matchedNodes.matrixColumnIndex.isEmpty()) return matchedNodes.matrixColumnIndex;
  return match.capture(interval_chain_slots::kMatrixColumn);
}

// Only an equality can be turned round, as swapping the sides of an inequality changes its
// meaning. The first argument decides: prev {1, 2} and next {0, 1} are swapped, and a setup of -3
// becomes 3. The matrix is negated, not transposed, so its row and column positions stay as they
// are, but its hash must be computed again.
void RuleIntervalChainDetectorBase::orient(const PMatcherContext& match) {
  const PNode comparison = match.capture(interval_chain_slots::kComparison);
  if (comparison.isEmpty() || comparison.type() != kind::kEq) return;
  if (indicesPrev.empty() || indicesNext.empty() || indicesNext[0] >= indicesPrev[0]) return;
  setup = -setup;
  std::swap(prevType, nextType);
  std::swap(indicesPrev, indicesNext);
  if (matrix) {
    matrix->negate();
    matrix->computeHash();
  }
}

std::uint32_t RuleIntervalChainDetectorBase::registerMatrix(std::optional<ConstantMatrix>& matrix,
                                                            DetectedRules& detected) {
  const std::int32_t id = detected.matrices->add(std::move(matrix));
  // Moving from an optional leaves it engaged, so it is emptied explicitly.
  matrix.reset();
  return id < 0 ? kNone : static_cast<std::uint32_t>(id);
}

bool RuleIntervalLeqChainDetector::handle(const PMatcherContext& match, const IntervalChainMatchReader& reader,
                                          DetectedRules& detected) {
  if (!readChain(match, reader) || !analyseChain(match, reader, true)) return false;
  orient(match);
  // Must follow orient, which may still negate the matrix, and precede chainFields, which reads
  // the id.
  matrixId = registerMatrix(matrix, detected);
  detected.rules.push_back(std::make_unique<RuleIntervalLeqChain>(
      std::move(decisions), std::move(indicesPrev), std::move(indicesNext), prevType, nextType,
      interval_chain_detection::chainFields(*this), static_cast<double>(setup), true));
  return true;
}

bool RuleIntervalLeqSuspendedChainDetector::handle(const PMatcherContext& match,
                                                   const IntervalChainMatchReader& reader, DetectedRules& detected) {
  using namespace interval_chain_slots;
  if (!readChain(match, reader)) return false;
  const PNode constant = match.capture(kSuspensionConstant);
  const bool hasConstant = !constant.isEmpty() && constant.type() == kind::kConstant;
  const std::int64_t b = hasConstant ? toInt64Saturated(constant.value()) : 0;
  const PNode comparison = match.capture(kSuspensionComparison);
  const std::int64_t strict =
      !comparison.isEmpty() && interval_chain_detection::isStrictComparison(comparison.type()) ? 1 : 0;
  // A precedence with its own setup term keeps it: the same term is then
  // the suspension's delay.
  useOffsets = match.isBound(kOffsetTerm) || (chain && chain->precedenceSetup);
  // On integers a strict comparison equals the non-strict one with 1 added to the delay. A
  // constant of -1 is thus accepted when strict, giving 0, while -2 is refused.
  if ((hasConstant && useOffsets) || b + strict < 0) return false;
  // Replaces the offset from readChain before analyseChain passes it to the matrix reader and
  // compares it with the single entry.
  offsetValue = b + strict;
  if (!analyseChain(match, reader, true)) return false;
  // Without its step function the delay could never be read: every term
  // would fail.
  const PNode suspension = match.capture(kSuspension);
  if (suspension.isEmpty() || suspension.type() != kind::kCompactArraySum) return false;
  compactArray = suspension.index;
  orient(match);
  matrixId = registerMatrix(matrix, detected);
  detected.rules.push_back(std::make_unique<RuleIntervalLeqSuspendedChain>(
      std::move(decisions), std::move(indicesPrev), std::move(indicesNext), prevType, nextType,
      interval_chain_detection::chainFields(*this), static_cast<double>(setup), compactArray, useOffsets));
  return true;
}

bool RuleIntervalLeqOrEqChainDetector::handle(const PMatcherContext& match, const IntervalChainMatchReader& reader,
                                              DetectedRules& detected) {
  using namespace interval_chain_slots;
  if (!readChain(match, reader)) return false;
  const bool batched = match.isBound(kBatch);
  if (batched) {
    keys = reader.readBatchData(match, match.capture(kBatch), matchedNodes);
    if (!keys) return false;
  }
  // The shortcut is off for a batch because the keys need row and column positions even when the
  // matrix collapses into the setup.
  if (!analyseChain(match, reader, !batched)) return false;
  // The keys are compared at the matrix positions; without a matrix term
  // they are the term's own two positions.
  if (batched && matrixRowIndex(match).isEmpty()) matrixRowPositions = indicesPrev;
  // Replaces the zeros analyseChain wrote for an empty expression. This has to be a copy made
  // before the rule is built, since the rule takes the index vectors by move.
  if (batched && matrixColumnIndex(match).isEmpty()) matrixColumnPositions = indicesNext;
  matrixId = registerMatrix(matrix, detected);
  detected.rules.push_back(std::make_unique<RuleIntervalLeqOrEqChain>(
      std::move(decisions), std::move(indicesPrev), std::move(indicesNext), prevType, nextType,
      interval_chain_detection::chainFields(*this), static_cast<double>(setup), std::move(keys)));
  return true;
}

}  // namespace vorlan
